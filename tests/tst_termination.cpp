#include "fixtures.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString describe(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("exited with %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by %1").arg(QString::fromLocal8Bit(::sigabbrev_np(WTERMSIG(status))));
    return QStringLiteral("wait status %1").arg(status);
}

bool exitedNormally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program as terminationchild runs it, in a process of its own.
struct Child
{
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            ::close(output);
    }

    // Starts it on the file in the mode given (see terminationchild.cpp)
    // and waits until it is ready; false, and what went wrong in failure,
    // when it is not.
    bool start(const QString &file, const QByteArrayList &mode = {"keys"}, int ignoredSignal = 0)
    {
        failure = startFailure(file, mode, ignoredSignal);
        return failure.isEmpty();
    }

    // Sends the signal and waits for the end: the wait status, and in
    // failure what it means, or nothing when it has not ended within the
    // time.
    std::optional<int> end(int signal, int milliseconds = 20000)
    {
        if (::kill(pid, signal) != 0) {
            failure = qt_error_string(errno);
            return std::nullopt;
        }
        for (int waited = 0; waited <= milliseconds; waited += 10) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                failure = describe(status);
                return status;
            }
            QThread::msleep(10);
        }
        failure = QStringLiteral("still running %1 ms after %2")
                          .arg(milliseconds)
                          .arg(QString::fromLocal8Bit(::sigabbrev_np(signal)));
        return std::nullopt;
    }

    pid_t pid = -1;
    int output = -1;
    QString failure;

private:
    QString startFailure(const QString &file, const QByteArrayList &mode, int ignoredSignal)
    {
        const QByteArrayList arguments = QByteArrayList{TERMINATION_CHILD, QFile::encodeName(file)} + mode;
        std::vector<char *> argv;
        for (const QByteArray &argument : arguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        argv.push_back(nullptr);
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return qt_error_string(errno);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            // Started as from a desktop or a shell in the foreground:
            // whatever this test was started with, these signals neither
            // ignored nor blocked, but for the one the caller asks to ignore.
            for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
                ::signal(signal, signal == ignoredSignal ? SIG_IGN : SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // SIGQUIT is sent on purpose: no core files.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        output = pipeEnds[0];
        if (pid < 0)
            return qt_error_string(errno);

        QByteArray said;
        char bytes[64];
        while (!said.contains('\n')) {
            pollfd ready{output, POLLIN, 0};
            if (::poll(&ready, 1, 30000) <= 0)
                return QStringLiteral("not ready within 30 s");
            const ssize_t got = ::read(output, bytes, sizeof bytes);
            if (got <= 0)
                return QStringLiteral("ended before it was ready");
            said.append(bytes, got);
        }
        return said == "ready\n" ? QString() : QStringLiteral("said: ") + QString::fromLocal8Bit(said);
    }
};

// Waits until the file's size moves away from what it is now: a save has
// reserved the room for its key and is writing, or has just written. False
// when that did not happen within the time.
bool waitForASave(const QString &file, int milliseconds)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    const off_t before = st.st_size;
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (::stat(path.constData(), &st) == 0 && st.st_size != before)
            return true;
    }
    return false;
}

// Empty when the file holds the old text or the text after some number of
// the child's keys: each typed at the start, so the latest comes first.
QString mixIn(const QByteArray &file, const QByteArray &old)
{
    const qsizetype typed = file.size() - old.size();
    if (typed < 0 || !file.endsWith(old))
        return QStringLiteral("%1 bytes, not ending in the old text").arg(file.size());
    for (qsizetype i = 0; i < typed; ++i) {
        const char expected = char('a' + (typed - 1 - i) % 26);
        if (file.at(i) != expected)
            return QStringLiteral("%1 bytes, byte %2 is %3, not %4 of a new text")
                    .arg(file.size())
                    .arg(i)
                    .arg(int(file.at(i)))
                    .arg(int(expected));
    }
    return QString();
}

} // namespace

// A program asked to end while it saves leaves the file whole, and ends the
// way the signal asks.
class tst_Termination : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileIsOldOrNewAfterEverySignal_data();
    void fileIsOldOrNewAfterEverySignal();
    void unwrittenEditAtTermination_data();
    void unwrittenEditAtTermination();
    void hangupIgnoredAtStartStaysIgnored();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Termination::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Termination::fileIsOldOrNewAfterEverySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("endsCleanly");

    // SIGTERM, SIGHUP and SIGINT close the window and exit normally. SIGQUIT
    // keeps its own action, ending the program at once: only holding it off
    // keeps that out of the middle of a save.
    QTest::newRow("SIGTERM") << SIGTERM << true;
    QTest::newRow("SIGHUP") << SIGHUP << true;
    QTest::newRow("SIGINT") << SIGINT << true;
    QTest::newRow("SIGQUIT") << SIGQUIT << false;
}

void tst_Termination::fileIsOldOrNewAfterEverySignal()
{
    QFETCH(int, signal);
    QFETCH(bool, endsCleanly);

    const QString file = path("log.txt");
    // A few megabytes, so that a save of the whole file takes long enough
    // to be hit in the middle; long lines, so that the box takes it fast.
    QByteArray old;
    for (int line = 0; old.size() < 2500 * 1024; ++line)
        old += QByteArray("line ") + QByteArray::number(line).rightJustified(7, '0')
                + QByteArray(" of the text as it was before the keys, with enough words after it"
                             " to fill a line of a log\n");

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    constexpr int rounds = 8;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(writeFile(file, old));
        Child child;
        QVERIFY2(child.start(file), qPrintable(child.failure));
        // Anywhere from the first key to a dozen keys later; every other
        // round, when the next save has begun to change the file.
        QThread::msleep(random.bounded(200));
        if (round % 2 == 1)
            QVERIFY2(waitForASave(file, 10000), "no key was saved within 10 s");
        const std::optional<int> status = child.end(signal);
        QVERIFY2(status, qPrintable(child.failure));

        const bool endedRight =
                endsCleanly ? exitedNormally(*status) : WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
        if (!endedRight)
            failures << QStringLiteral("round %1: %2").arg(round).arg(child.failure);
        const QString mix = mixIn(readFile(file), old);
        if (!mix.isEmpty())
            failures << QStringLiteral("round %1: a mix of old and new, %2").arg(round).arg(mix);
    }
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 rounds went wrong (random seed %3):\n  %4")
                                .arg(failures.size())
                                .arg(rounds)
                                .arg(seed)
                                .arg(failures.join(QStringLiteral("\n  ")))));
}

void tst_Termination::unwrittenEditAtTermination_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArrayList>("mode");
    QTest::addColumn<QByteArray>("fileAfter");

    const QByteArrayList freed{"unwritten", "freed"};
    const QByteArray written("unwritten text\n");
    QTest::newRow("SIGTERM: written once the disk has room") << SIGTERM << freed << written;
    QTest::newRow("SIGHUP: written once the disk has room") << SIGHUP << freed << written;
    QTest::newRow("SIGINT: written once the disk has room") << SIGINT << freed << written;
    // Nobody is there to answer the question a closing window asks.
    QTest::newRow("SIGTERM: dropped without a question while the disk is full")
            << SIGTERM << QByteArrayList{"unwritten"} << QByteArray("text\n");
}

// An edit the file does not hold yet, and that nothing has tried to save
// since: ending the program is its last chance, and nobody is there to ask.
void tst_Termination::unwrittenEditAtTermination()
{
    QFETCH(int, signal);
    QFETCH(QByteArrayList, mode);
    QFETCH(QByteArray, fileAfter);

    QVERIFY(writeFile(path("f.txt"), "text\n"));
    Child child;
    QVERIFY2(child.start(path("f.txt"), mode), qPrintable(child.failure));
    QCOMPARE(readFile(path("f.txt")), QByteArray("text\n"));

    const std::optional<int> status = child.end(signal);
    QVERIFY2(status && exitedNormally(*status), qPrintable(child.failure));
    QCOMPARE(readFile(path("f.txt")), fileAfter);
}

// Started with SIGHUP ignored, as nohup starts a program, it outlives the
// terminal it was started from.
void tst_Termination::hangupIgnoredAtStartStaysIgnored()
{
    QVERIFY(writeFile(path("f.txt"), "text\n"));
    Child child;
    QVERIFY2(child.start(path("f.txt"), {"keys"}, SIGHUP), qPrintable(child.failure));

    QVERIFY2(!child.end(SIGHUP, 500), qPrintable(child.failure));
    QVERIFY2(waitForASave(path("f.txt"), 10000), "stopped typing after SIGHUP");

    const std::optional<int> status = child.end(SIGTERM);
    QVERIFY2(status && exitedNormally(*status), qPrintable(child.failure));
}

QTEST_GUILESS_MAIN(tst_Termination)
#include "tst_termination.moc"
