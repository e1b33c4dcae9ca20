#include "fixtures.h"
#include "unconfirmeddisk.h"

#include "platform/bytes/packedbytes.h"
#include "platform/system/fileidentity.h"
#include "platform/system/fileslot.h"
#include "platform/system/journalfolder.h"
#include "platform/system/journalrecord.h"
#include "platform/system/journalrecovery.h"
#include "platform/system/regionrewrite.h"
#include "platform/system/regionwrite.h"
#include "platform/system/systemcalls.h"
#include "platform/system/wholeio.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// The region write, its rollback journal and the recovery, on real files.
// The program's death is played through the system-call seam: from some
// call on, no call that changes the file or the journal happens any more,
// and a recovery then runs as the next start's would.

namespace {

using Outcome = RegionWriteResult::Outcome;

QByteArray oldText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i) + " of the text as it was\n";
    return text;
}

QByteArray theirLine(int n)
{
    return "appended by another program " + QByteArray::number(n) + '\n';
}

// Appends as a logger does: its own descriptor, in append mode.
bool appendAsOther(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// How many of the lines another program appended the text holds, each once
// and in order from the first; -1 - n where line n is missing or doubled.
int theirLinesInOrder(const QByteArray &text)
{
    const QByteArray mark = "appended by another program ";
    int next = 0;
    for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1)) {
        const qsizetype from = at + mark.size();
        const qsizetype end = text.indexOf('\n', from);
        // A line that crosses a page shows its first part before its end: the
        // file was read in the middle of its append.
        if (end < 0)
            break;
        if (text.mid(from, end - from).toInt() != next)
            return -1 - next;
        ++next;
    }
    return next;
}

std::optional<FileState> stateOf(const QString &path)
{
    FileSlot slot;
    return slot.openForBytes(path) ? slot.state() : std::nullopt;
}

// The program's death after a given number of calls that change a file:
// the calls before it happen, every later one fails without effect. Another
// program may append a line just before one of them. A death inside a
// write leaves the pages the kernel had copied when the kill came: the
// write's bytes up to its last page boundary.
struct Death
{
    static inline SystemCalls real;
    static inline int allowed = 0;
    static inline int made = 0;
    static inline int appendBefore = -1;
    static inline QByteArray appendPath;
    static inline QByteArray appended;
    static inline bool refused = false;
    static inline bool insideWrite = false;

    // Whether the call happens.
    static bool lives(bool cuts = false)
    {
        if (made >= allowed) {
            refused = true;
            return false;
        }
        ++made;
        // Not before a cut: that is the one window no writer that keeps the
        // inode can close (regionrewrite.cpp).
        if (made == appendBefore && !cuts && !appendPath.isEmpty()) {
            appended += theirLine(made);
            appendAsOther(appendPath, theirLine(made));
        }
        return true;
    }
    static bool died() { return refused; }

    static ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
    {
        const bool first = !refused;
        if (lives())
            return real.pwrite(fd, buffer, count, offset);
        const off_t pageEnd = (offset + off_t(count) - 1) / 4096 * 4096;
        if (first && insideWrite && pageEnd > offset)
            real.pwrite(fd, buffer, size_t(pageEnd - offset), offset);
        errno = EIO;
        return -1;
    }
    static ssize_t write(int fd, const void *buffer, size_t count)
    {
        return lives() ? real.write(fd, buffer, count) : (errno = EIO, -1);
    }
    static int fallocate(int fd, int mode, off_t offset, off_t length)
    {
        return lives() ? real.fallocate(fd, mode, offset, length) : EIO;
    }
    static int ftruncate(int fd, off_t length)
    {
        return lives(true) ? real.ftruncate(fd, length) : (errno = EIO, -1);
    }
    static int fdatasync(int fd) { return lives() ? real.fdatasync(fd) : (errno = EIO, -1); }
    static int fsync(int fd) { return lives() ? real.fsync(fd) : (errno = EIO, -1); }
    static int unlink(const char *path) { return lives() ? real.unlink(path) : (errno = EIO, -1); }
    static int rename(const char *from, const char *to)
    {
        return lives() ? real.rename(from, to) : (errno = EIO, -1);
    }
    // A dead program's descriptors close all the same.
    static int close(int fd)
    {
        const int closed = real.close(fd);
        return lives() ? closed : (errno = EIO, -1);
    }
};

// The seam cut after `allowed` calls for the life of the scope.
class DeathAfter
{
public:
    DeathAfter(int allowed, const QByteArray &appendPath = {}, int appendBefore = -1,
               bool insideWrite = false)
    {
        Death::real = systemCalls();
        Death::allowed = allowed;
        Death::insideWrite = insideWrite;
        Death::made = 0;
        Death::appendBefore = appendBefore;
        Death::appendPath = appendPath;
        Death::appended.clear();
        Death::refused = false;
        systemCalls() = SystemCalls{Death::pwrite,    Death::write,     Death::fallocate,
                                    Death::ftruncate, Death::fdatasync, Death::fsync,
                                    Death::unlink,    Death::rename,    Death::close};
    }
    ~DeathAfter() { systemCalls() = Death::real; }
    DeathAfter(const DeathAfter &) = delete;
    DeathAfter &operator=(const DeathAfter &) = delete;
};

} // namespace

class tst_RegionWrite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyCrashPointLeavesOldOrNew_data();
    void everyCrashPointLeavesOldOrNew();
    void laterWriteOfThePeriodCutLeavesAWholeText_data();
    void laterWriteOfThePeriodCutLeavesAWholeText();
    void recoveryCutShortIsTakenUp_data();
    void recoveryCutShortIsTakenUp();
    void appenderEveryMillisecondKeepsEveryLineOnce();
    void stopLeavesOldOrNewPromptly_data();
    void stopLeavesOldOrNewPromptly();
    void journalIsPrivateAndLastsOnePeriod();
    void journalHoldsOnlyWhatIsOverwritten_data();
    void journalHoldsOnlyWhatIsOverwritten();
    void journalWithoutProofLeavesFileAlone_data();
    void journalWithoutProofLeavesFileAlone();
    void failedWriteLeavesFileAsItWas_data();
    void failedWriteLeavesFileAsItWas();
    void afterRestartOldBytesComeBack_data();
    void afterRestartOldBytesComeBack();
    void startUpRecoversEveryJournal();
    void nextWriteRecoversFirst();
    void newFileKeepsWhatWasWritten();
    void unconfirmedPeriodIsWrittenAgain_data();
    void unconfirmedPeriodIsWrittenAgain();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QByteArray journalFolderPath() const
    {
        return QFile::encodeName(m_dir->filePath(QStringLiteral("state/sablewick")));
    }
    QStringList journalFiles() const
    {
        return QDir(QFile::decodeName(journalFolderPath())).entryList(QDir::Files | QDir::Hidden);
    }
    // Writes `ours` from `from` over the file as `old` left it, in a writer
    // that ends its period as it goes away.
    RegionWriteResult writeOver(const QString &file, const QByteArray &ours, qint64 from);
    RecoveryResult recover(const QString &file);
    // Recovers the file after a death `allowed` calls in; why it is not
    // whole then (the journal set aside, or the recovery failed), or empty.
    QString recoveryTrouble(const QString &file, int allowed);
    // Writes until a death leaves the file torn, and returns how it left it.
    QByteArray dieTorn(const QString &file, const QByteArray &old, const QByteArray &ours, qint64 from);

    std::optional<QTemporaryDir> m_dir;
};

void tst_RegionWrite::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("state"))));
}

void tst_RegionWrite::cleanup()
{
    m_dir.reset();
}

RegionWriteResult tst_RegionWrite::writeOver(const QString &file, const QByteArray &ours, qint64 from)
{
    const std::optional<FileState> seen = stateOf(file);
    if (!seen)
        return {};
    FileSlot slot;
    if (!slot.openForOutput(file))
        return {};
    RegionWriter writer;
    const std::atomic_bool stop = false;
    return writer.replaceFrom(slot, PackedBytes(ours), from, *seen, stop);
}

RecoveryResult tst_RegionWrite::recover(const QString &file)
{
    FileSlot slot;
    if (!slot.openForBytes(file))
        return {RecoveryResult::Outcome::Failed, errno};
    return recoverFile(slot);
}

QString tst_RegionWrite::recoveryTrouble(const QString &file, int allowed)
{
    const RecoveryResult recovered = recover(file);
    if (recovered.outcome != RecoveryResult::Outcome::SetAside
        && recovered.outcome != RecoveryResult::Outcome::Failed)
        return {};
    return QStringLiteral("recovery after %1 calls: %2").arg(allowed).arg(int(recovered.outcome));
}

QByteArray tst_RegionWrite::dieTorn(const QString &file, const QByteArray &old, const QByteArray &ours,
                                    qint64 from)
{
    for (int allowed = 1; allowed < 500; ++allowed) {
        if (!writeFile(file, old))
            return {};
        {
            const DeathAfter death(allowed);
            writeOver(file, ours, from);
        }
        const QByteArray torn = readFile(file);
        if (torn != old && torn != ours)
            return torn;
        if (recover(file).outcome == RecoveryResult::Outcome::Failed)
            return {};
    }
    return {};
}

namespace {

struct Change
{
    const char *row;
    QByteArray old;
    QByteArray ours;
    qint64 from;
    // Whether some cut leaves the file torn: a write of one system call
    // leaves it old or new without a recovery.
    bool tears;
};

std::vector<Change> changes()
{
    const QByteArray old = oldText(400);
    const qint64 middle = old.size() / 2;
    const QByteArray large = oldText(150'000); // more than one part
    return {
            {"key at the start", old, "x" + old, 0, true},
            {"deletion mid-file", old, old.left(middle) + old.mid(middle + 30), middle, true},
            {"shrink to a short end", old, old.left(200) + "and a short end\n", 150, true},
            {"growth mid-file", old, old.left(middle) + oldText(300) + old.mid(middle), middle, true},
            {"same length mid-file", old, old.left(middle) + "XXXXXXXX" + old.mid(middle + 8), 100, false},
            {"key at the start of a file of several parts", large, "x" + large, 0, true},
    };
}

} // namespace

void tst_RegionWrite::everyCrashPointLeavesOldOrNew_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("tears");
    QTest::addColumn<bool>("appends");
    QTest::addColumn<bool>("insideWrite");
    for (const Change &change : changes()) {
        QTest::addRow("%s", change.row)
                << change.old << change.ours << change.from << change.tears << false << false;
        QTest::addRow("%s, another program appending", change.row)
                << change.old << change.ours << change.from << change.tears << true << false;
        // A kill inside a large write's part: the part is new up to a page
        // boundary, which may fall within the few kilobytes that prove it.
        if (change.old.size() > RegionRewrite::smallestPart)
            QTest::addRow("%s, killed inside a write", change.row)
                    << change.old << change.ours << change.from << change.tears << false << true;
    }
    // Parts that start within a page, as a key past the first line makes.
    const QByteArray large = oldText(150'000);
    qint64 sixth = 0;
    for (int line = 1; line < 6; ++line)
        sixth = large.indexOf('\n', sixth) + 1;
    QTest::newRow("key on line 6 of a file of several parts, killed inside a write")
            << large << large.left(sixth) + "x" + large.mid(sixth) << sixth << true << false << true;
}

void tst_RegionWrite::everyCrashPointLeavesOldOrNew()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, ours);
    QFETCH(qint64, from);
    QFETCH(bool, tears);
    QFETCH(bool, appends);
    QFETCH(bool, insideWrite);
    const QString file = path(QStringLiteral("f.txt"));
    const QByteArray native = QFile::encodeName(file);
    bool tornSeen = false;
    bool completed = false;
    for (int allowed = 0; !completed; ++allowed) {
        QVERIFY2(allowed < 500, "the write never completes");
        QVERIFY(writeFile(file, old));
        QByteArray theirs;
        {
            const DeathAfter death(allowed, appends ? native : QByteArray(), allowed, insideWrite);
            writeOver(file, ours, from);
            completed = !Death::died();
            theirs = Death::appended;
        }
        // Another program goes on appending after the death, too.
        if (appends) {
            theirs += theirLine(-1);
            QVERIFY(appendAsOther(native, theirLine(-1)));
        }
        const QByteArray before = readFile(file);
        const bool torn = before != old + theirs && before != ours + theirs;
        tornSeen = tornSeen || torn;

        const QString unrecovered = recoveryTrouble(file, allowed);
        QVERIFY2(unrecovered.isEmpty(), qPrintable(unrecovered));
        const QByteArray after = readFile(file);
        const QByteArray expected = completed ? ours + theirs
                : after == ours + theirs      ? ours + theirs
                                              : old + theirs;
        QVERIFY2(after == expected,
                 qPrintable(QStringLiteral("after %1 calls, %2 before recovery: %3")
                                    .arg(allowed)
                                    .arg(torn ? "torn" : "whole")
                                    .arg(QString::fromLatin1(firstDifference(after, expected)))));
        QVERIFY2(journalFiles().isEmpty(), qPrintable(journalFiles().join(u' ')));
    }
    // Else the cuts never fell where the file is half written, and nothing
    // above needed the journal.
    QCOMPARE(tornSeen, tears);
}

void tst_RegionWrite::laterWriteOfThePeriodCutLeavesAWholeText_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<qint64>("firstFrom");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<qint64>("secondFrom");
    const QByteArray old = oldText(400);
    const qint64 line2 = old.indexOf('\n') + 1;
    const qint64 middle = old.size() / 2;
    const QByteArray first = "x" + old;
    QTest::newRow("a key on the next line")
            << old << first << qint64(0) << first.left(line2 + 1) + "y" + first.mid(line2 + 1) << line2 + 1;
    QTest::newRow("a key on the line before") << old << old.left(line2) + "y" + old.mid(line2) << line2
                                              << "x" + old.left(line2) + "y" + old.mid(line2) << qint64(0);
    const QByteArray cut = old.left(middle) + old.mid(middle + 300);
    QTest::newRow("a deletion, then a key at the start") << old << cut << middle << "x" + cut << qint64(0);
}

// Keys a tick apart share one period, and so one journal: a write cut in
// the middle leaves a text that is whole, the period's first or one that a
// write of it made.
void tst_RegionWrite::laterWriteOfThePeriodCutLeavesAWholeText()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, first);
    QFETCH(qint64, firstFrom);
    QFETCH(QByteArray, second);
    QFETCH(qint64, secondFrom);
    const QString file = path(QStringLiteral("f.txt"));
    bool completed = false;
    for (int allowed = 0; !completed; ++allowed) {
        QVERIFY2(allowed < 500, "the write never completes");
        QVERIFY(writeFile(file, old));
        {
            FileSlot slot;
            QVERIFY(slot.openForOutput(file));
            RegionWriter writer;
            const std::atomic_bool stop = false;
            const RegionWriteResult one =
                    writer.replaceFrom(slot, PackedBytes(first), firstFrom, *slot.state(), stop);
            QCOMPARE(one.outcome, Outcome::Written);
            const DeathAfter death(allowed);
            writer.replaceFrom(slot, PackedBytes(second), secondFrom, *one.state, stop);
            completed = !Death::died();
        }
        const QString unrecovered = recoveryTrouble(file, allowed);
        QVERIFY2(unrecovered.isEmpty(), qPrintable(unrecovered));
        const QByteArray after = readFile(file);
        QVERIFY2(after == old || after == first || after == second,
                 qPrintable(QStringLiteral("after %1 calls: %2 against the second")
                                    .arg(allowed)
                                    .arg(QString::fromLatin1(firstDifference(after, second)))));
        if (completed)
            QVERIFY(after == second);
        QVERIFY2(journalFiles().isEmpty(), qPrintable(journalFiles().join(u' ')));
    }
}

namespace {

// The changes whose write can be cut where the file is half written.
void addTearingRows()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<qint64>("from");
    for (const Change &change : changes()) {
        if (change.tears)
            QTest::addRow("%s", change.row) << change.old << change.ours << change.from;
    }
}

} // namespace

void tst_RegionWrite::recoveryCutShortIsTakenUp_data()
{
    addTearingRows();
}

void tst_RegionWrite::recoveryCutShortIsTakenUp()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, ours);
    QFETCH(qint64, from);
    const QString file = path(QStringLiteral("f.txt"));
    const QByteArray native = QFile::encodeName(file);
    // The first cut that leaves the file torn, with another program's line
    // appended in the middle of the write.
    QByteArray theirs;
    int writeCalls = 0;
    for (;; ++writeCalls) {
        QVERIFY2(writeCalls < 500, "no cut leaves the file torn");
        QVERIFY(writeFile(file, old));
        const DeathAfter death(writeCalls, native, writeCalls / 2);
        writeOver(file, ours, from);
        QVERIFY(Death::died());
        theirs = Death::appended;
        const QByteArray before = readFile(file);
        if (before != old + theirs && before != ours + theirs)
            break;
        systemCalls() = Death::real;
        QVERIFY(recover(file).outcome != RecoveryResult::Outcome::Failed);
    }
    const QByteArray journal = journalFolderPath() + '/' + QFile::encodeName(journalFiles().value(0));
    QFile saved(QFile::decodeName(journal));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray journalBytes = saved.readAll();
    saved.close();
    const QByteArray torn = readFile(file);

    bool completed = false;
    for (int allowed = 0; !completed; ++allowed) {
        QVERIFY2(allowed < 500, "the recovery never completes");
        QVERIFY(writeFile(file, torn));
        QVERIFY(writeFile(QFile::decodeName(journal), journalBytes));
        {
            const DeathAfter death(allowed);
            recover(file);
            completed = !Death::died();
        }
        // Cut after the journal went, the next finds none.
        const RecoveryResult::Outcome next = recover(file).outcome;
        QVERIFY2(next != RecoveryResult::Outcome::SetAside && next != RecoveryResult::Outcome::Failed
                         && (!completed || next == RecoveryResult::Outcome::NoJournal),
                 qPrintable(
                         QStringLiteral("recovery cut after %1 calls, then %2").arg(allowed).arg(int(next))));
        const QByteArray after = readFile(file);
        QVERIFY2(after == old + theirs,
                 qPrintable(QStringLiteral("recovery cut after %1 calls: %2")
                                    .arg(allowed)
                                    .arg(QString::fromLatin1(firstDifference(after, old + theirs)))));
    }
}

void tst_RegionWrite::appenderEveryMillisecondKeepsEveryLineOnce()
{
    const QString file = path(QStringLiteral("log.txt"));
    const QByteArray native = QFile::encodeName(file);
    const QByteArray body = oldText(100'000); // some 3.8 MB
    QVERIFY(writeFile(file, body));
    FileSlot slot;
    QVERIFY(slot.openForOutput(file));
    // What the writer takes the file to hold up to its end, before any line.
    std::optional<FileState> seen = slot.state();
    QVERIFY(seen);

    std::atomic_bool appending = true;
    std::atomic_int lines = 0;
    std::thread appender([&] {
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (int n = 0; appending.load(); ++n) {
            const QByteArray line = theirLine(n);
            if (::write(fd, line.constData(), size_t(line.size())) != line.size())
                break;
            lines.store(n + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
    });

    RegionWriter writer;
    const std::atomic_bool stop = false;
    QByteArray text = body;
    QByteArray lastOurs;
    QElapsedTimer timer;
    qint64 slowestMs = 0;
    constexpr int writes = 60;
    for (int i = 0; i < writes; ++i) {
        // A first line that grows or keeps its length. Not one that shrinks:
        // the cut that ends a shrink can lose what another program appends
        // in the instant after the last look before it, which no write in
        // place can close (regionrewrite.cpp); a slow build, as under the
        // thread checker, widens that instant enough to hit it here. The
        // crash-point rows take shrinks.
        const QByteArray first = QByteArray(3 + i / 2, char('a' + i % 26)) + '\n';
        const QByteArray ours = first + text.mid(text.indexOf('\n') + 1);
        timer.start();
        const RegionWriteResult result = writer.replaceFrom(slot, PackedBytes(ours), 0, *seen, stop);
        slowestMs = qMax(slowestMs, timer.elapsed());
        QVERIFY2(result.outcome == Outcome::Written,
                 qPrintable(QStringLiteral("write %1: %2, %3")
                                    .arg(i)
                                    .arg(int(result.outcome))
                                    .arg(result.errorString())));
        QVERIFY(result.state);
        text = ours + result.appended;
        lastOurs = ours;
        seen = result.state;
        // Nothing of theirs is lost or doubled by any one write.
        const int inOrder = theirLinesInOrder(readFile(file));
        QVERIFY2(inOrder >= 0,
                 qPrintable(QStringLiteral("write %1 lost or doubled line %2").arg(i).arg(-1 - inOrder)));
        if (i % 10 == 9)
            QVERIFY(writer.endPeriod()); // a tick
    }
    QVERIFY(writer.endPeriod());
    appending = false;
    appender.join();
    qInfo("%d writes of %lld bytes against %d appended lines, the slowest %lld ms", writes,
          qint64(body.size()), lines.load(), slowestMs);
    QVERIFY2(lines.load() > writes, "the appender did not run alongside the writes");

    // The text last written, which holds the lines the writes found, then
    // the rest; every line once, in order, after the text of the file's own.
    const QByteArray after = readFile(file);
    QVERIFY(after.startsWith(lastOurs));
    const qsizetype theirsStart = after.indexOf(theirLine(0));
    QVERIFY(theirsStart > 0);
    QByteArray expected;
    for (int n = 0; n < lines.load(); ++n)
        expected += theirLine(n);
    QVERIFY2(after.mid(theirsStart) == expected,
             firstDifference(after.mid(theirsStart), expected).constData());
    QVERIFY(journalFiles().isEmpty());
}

void tst_RegionWrite::stopLeavesOldOrNewPromptly_data()
{
    QTest::addColumn<qreal>("stopAt");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("secondInPeriod");
    // Stopped early it puts the old bytes back, late it finishes.
    QTest::newRow("while the journal is synced") << -1.0 << false << false;
    QTest::newRow("after the first part") << 0.0 << false << false;
    QTest::newRow("before half") << 0.4 << false << false;
    QTest::newRow("past half") << 0.6 << true << false;
    QTest::newRow("before the last part") << 0.95 << true << false;
    // The bytes it puts back are those of the write before it, not the
    // period's first.
    QTest::newRow("before half, after another write") << 0.4 << false << true;
    QTest::newRow("past half, after another write") << 0.6 << true << true;
}

namespace {

// Sets the stop flag as the file's n-th part is written, or as the journal
// is synced, and notes when.
struct StopAtPart
{
    static inline SystemCalls real;
    static inline std::atomic_bool stop = false;
    static inline int fileFd = -1;
    static inline int partsLeft = 0;
    static inline QElapsedTimer since;

    static void stopNow()
    {
        stop = true;
        since.start();
    }
    static ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
    {
        if (fd == fileFd && count >= 1024 * 1024 && --partsLeft == 0)
            stopNow();
        return real.pwrite(fd, buffer, count, offset);
    }
    static int fdatasync(int fd)
    {
        if (fd != fileFd && partsLeft < 0 && !stop)
            stopNow();
        return real.fdatasync(fd);
    }
};

} // namespace

void tst_RegionWrite::stopLeavesOldOrNewPromptly()
{
    QFETCH(qreal, stopAt);
    QFETCH(bool, finishes);
    QFETCH(bool, secondInPeriod);
    const QString file = path(QStringLiteral("big.txt"));
#ifdef SABLEWICK_SANITIZED
    // A sanitizer looks at memory, not time: a file of several parts will
    // do, where 100 MB would cost minutes of CI.
    const QByteArray first = oldText(600'000);
#else
    const QByteArray first = oldText(3'200'000); // some 100 MB
#endif
    QVERIFY(writeFile(file, first));
    FileSlot slot;
    QVERIFY(slot.openForOutput(file));
    std::optional<FileState> seen = slot.state();
    QVERIFY(seen);
    RegionWriter writer;
    QByteArray old = first;
    if (secondInPeriod) {
        old = "the first key\n" + first;
        const std::atomic_bool noStop = false;
        const RegionWriteResult before = writer.replaceFrom(slot, PackedBytes(old), 0, *seen, noStop);
        QCOMPARE(before.outcome, Outcome::Written);
        seen = before.state;
    }
    const qint64 parts = (old.size() + RegionRewrite::smallestPart - 1) / RegionRewrite::smallestPart;
    const QByteArray ours = "a key at the start\n" + old;
    const PackedBytes packed(ours);

    StopAtPart::real = systemCalls();
    StopAtPart::stop = false;
    StopAtPart::fileFd = slot.descriptor();
    StopAtPart::partsLeft = stopAt < 0 ? -1 : qMax(1, int(stopAt * parts));
    RegionWriteResult result;
    QElapsedTimer call;
    call.start();
    {
        CallSwap swapWrite(systemCalls().pwrite, &StopAtPart::pwrite);
        CallSwap swapSync(systemCalls().fdatasync, &StopAtPart::fdatasync);
        result = writer.replaceFrom(slot, packed, 0, *seen, StopAtPart::stop);
    }
    const qint64 stoppedMs = StopAtPart::since.elapsed();
    QVERIFY(StopAtPart::stop);
    qInfo("%lld bytes: returned %lld ms after the stop, %lld ms after the call", qint64(old.size()),
          stoppedMs, call.elapsed());
    QVERIFY2(stoppedMs < 500, qPrintable(QString::number(stoppedMs)));
    QCOMPARE(result.outcome, finishes ? Outcome::Written : Outcome::Stopped);
    QVERIFY(writer.endPeriod());
    slot.closeAll();
    const QByteArray after = readFile(file);
    QVERIFY2(after == (finishes ? ours : old), firstDifference(after, finishes ? ours : old).constData());
    QVERIFY(journalFiles().isEmpty());
}

void tst_RegionWrite::journalIsPrivateAndLastsOnePeriod()
{
    const QString file = path(QStringLiteral("f.txt"));
    const QByteArray old = oldText(1000);
    QVERIFY(writeFile(file, old));
    FileSlot slot;
    QVERIFY(slot.openForOutput(file));
    RegionWriter writer;
    const std::atomic_bool stop = false;
    std::optional<FileState> seen = slot.state();
    QByteArray ours = "a" + old;
    RegionWriteResult result = writer.replaceFrom(slot, PackedBytes(ours), 0, *seen, stop);
    QCOMPARE(result.outcome, Outcome::Written);

    QCOMPARE(journalFiles().size(), 1);
    const QByteArray journal = journalFolderPath() + '/' + QFile::encodeName(journalFiles().first());
    QCOMPARE(statOf(QFile::decodeName(journalFolderPath())).st_mode & 0777, mode_t(0700));
    QCOMPARE(statOf(QFile::decodeName(journal)).st_mode & 0777, mode_t(0600));
    const struct stat fileStat = statOf(file);
    QCOMPARE(journalFiles().first().toLatin1(), journalName(fileStat.st_dev, fileStat.st_ino));
    const off_t journalSize = statOf(QFile::decodeName(journal)).st_size;
    QVERIFY(journalSize >= old.size());

    // More keys over the same bytes in the same period add nothing to it.
    for (const char *key : {"b", "c", "de"}) {
        seen = result.state;
        ours = key + ours;
        result = writer.replaceFrom(slot, PackedBytes(ours), 0, *seen, stop);
        QCOMPARE(result.outcome, Outcome::Written);
        QCOMPARE(statOf(QFile::decodeName(journal)).st_size, journalSize);
    }
    QVERIFY(writer.endPeriod());
    QVERIFY(journalFiles().isEmpty());
    QCOMPARE(readFile(file), ours);
}

void tst_RegionWrite::journalHoldsOnlyWhatIsOverwritten_data()
{
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<qint64>("overwritten");
    const QByteArray old = oldText(100'000);
    const qint64 middle = old.size() / 2;
    QTest::newRow("an append") << old + "more at the end\n" << qint64(0);
    QTest::newRow("a change of the same length mid-file")
            << old.left(middle) + "XYZ" + old.mid(middle + 3) << qint64(3);
    QTest::newRow("a key at the end's last line") << old.left(old.size() - 1) + "x\n" << qint64(1);
}

void tst_RegionWrite::journalHoldsOnlyWhatIsOverwritten()
{
    QFETCH(QByteArray, ours);
    QFETCH(qint64, overwritten);
    const QString file = path(QStringLiteral("f.txt"));
    QVERIFY(writeFile(file, oldText(100'000)));
    FileSlot slot;
    QVERIFY(slot.openForOutput(file));
    RegionWriter writer;
    const std::atomic_bool stop = false;
    QCOMPARE(writer.replaceFrom(slot, PackedBytes(ours), 0, *slot.state(), stop).outcome, Outcome::Written);
    if (overwritten == 0) {
        QVERIFY(journalFiles().isEmpty());
    } else {
        QCOMPARE(journalFiles().size(), 1);
        const off_t size = statOf(QFile::decodeName(journalFolderPath() + '/'
                                                    + QFile::encodeName(journalFiles().first())))
                                   .st_size;
        // The header, two status slots and one record of rollback bytes.
        QVERIFY2(size <= 2 * statusSlotSize + 4 * kib + overwritten, qPrintable(QString::number(size)));
    }
    QVERIFY(writer.endPeriod());
    QCOMPARE(readFile(file), ours);
}

void tst_RegionWrite::journalWithoutProofLeavesFileAlone_data()
{
    QTest::addColumn<QByteArray>("otherProgramWrites");
    QTest::addColumn<bool>("cutsShorter");
    QTest::newRow("rewritten in place by another program")
            << QByteArray("another program's text\n").repeated(800) << false;
    QTest::newRow("cut shorter by another program") << QByteArray("short\n") << true;
}

void tst_RegionWrite::journalWithoutProofLeavesFileAlone()
{
    QFETCH(QByteArray, otherProgramWrites);
    QFETCH(bool, cutsShorter);
    const QString file = path(QStringLiteral("f.txt"));
    const QByteArray old = oldText(400);
    const QByteArray ours = old.left(100) + oldText(50) + old.mid(100);
    QVERIFY(!dieTorn(file, old, ours, 0).isEmpty());
    // Another program then writes the file in place, as `cat > file` does.
    {
        QFile other(file);
        QVERIFY(other.open(QIODevice::ReadWrite
                           | (cutsShorter ? QIODevice::Truncate : QIODevice::OpenMode())));
        QCOMPARE(other.write(otherProgramWrites), otherProgramWrites.size());
    }
    const QByteArray theirs = readFile(file);
    QCOMPARE(recover(file).outcome, RecoveryResult::Outcome::SetAside);
    QCOMPARE(readFile(file), theirs);
    QCOMPARE(journalFiles().size(), 1);
    QVERIFY(journalFiles().first().endsWith(QLatin1String(setAsideSuffix)));
    // Never applied again.
    QCOMPARE(recover(file).outcome, RecoveryResult::Outcome::NoJournal);
    QCOMPARE(readFile(file), theirs);
}

namespace {

// A disk that fills up, or fails one write to the file, or every one from
// then on.
struct FailingDisk
{
    static inline SystemCalls real;
    static inline int fileFd = -1;
    static inline int writesLeft = 0;
    static inline bool staysBroken = false;

    static int noRoom(int, int, off_t, off_t) { return ENOSPC; }
    static ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
    {
        if (fd == fileFd && (writesLeft-- == 0 || (staysBroken && writesLeft < 0))) {
            errno = EIO;
            return -1;
        }
        return real.pwrite(fd, buffer, count, offset);
    }
};

} // namespace

void tst_RegionWrite::failedWriteLeavesFileAsItWas_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<bool>("noRoom");
    QTest::addColumn<int>("fileWritesThatWork");
    QTest::addColumn<bool>("staysBroken");
    const QByteArray old = oldText(400);
    const QByteArray large = oldText(150'000);
    QTest::newRow("no room to grow") << old << old.left(100) + oldText(100) + old.mid(100) << true << 0
                                     << false;
    QTest::newRow("an error on the first write") << old << "x" + old << false << 0 << false;
    QTest::newRow("an error on a shrink's first write")
            << old << old.left(100) + old.mid(300) << false << 0 << false;
    QTest::newRow("an error after a part of several") << large << "x" + large << false << 1 << false;
    // The undo fails as well: the journal stays for the next recovery.
    QTest::newRow("errors from the second write on") << large << "x" + large << false << 1 << true;
}

void tst_RegionWrite::failedWriteLeavesFileAsItWas()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, ours);
    QFETCH(bool, noRoom);
    QFETCH(int, fileWritesThatWork);
    QFETCH(bool, staysBroken);
    const QString file = path(QStringLiteral("f.txt"));
    QVERIFY(writeFile(file, old));
    const ino_t inode = statOf(file).st_ino;
    {
        FileSlot slot;
        QVERIFY(slot.openForOutput(file));
        RegionWriter writer;
        const std::atomic_bool stop = false;
        FailingDisk::real = systemCalls();
        FailingDisk::fileFd = slot.descriptor();
        FailingDisk::writesLeft = fileWritesThatWork;
        FailingDisk::staysBroken = staysBroken;
        RegionWriteResult result;
        {
            CallSwap swapWrite(systemCalls().pwrite,
                               noRoom ? FailingDisk::real.pwrite : &FailingDisk::pwrite);
            CallSwap swapRoom(systemCalls().fallocate,
                              noRoom ? &FailingDisk::noRoom : FailingDisk::real.fallocate);
            result = writer.replaceFrom(slot, PackedBytes(ours), 0, *slot.state(), stop);
        }
        QCOMPARE(result.outcome, Outcome::Failed);
        QCOMPARE(result.error, noRoom ? ENOSPC : EIO);
        QCOMPARE(readFile(file) == old, !staysBroken);
        QCOMPARE(writer.endPeriod(), !staysBroken);
    }
    QCOMPARE(recover(file).outcome,
             staysBroken ? RecoveryResult::Outcome::RolledBack : RecoveryResult::Outcome::NoJournal);
    QVERIFY(readFile(file) == old);
    QCOMPARE(statOf(file).st_ino, inode);
    QVERIFY(journalFiles().isEmpty());
}

void tst_RegionWrite::afterRestartOldBytesComeBack_data()
{
    addTearingRows();
}

void tst_RegionWrite::afterRestartOldBytesComeBack()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, ours);
    QFETCH(qint64, from);
    const QString file = path(QStringLiteral("f.txt"));
    QVERIFY(!dieTorn(file, old, ours, from).isEmpty());
    // The journal written under another boot: the same header but for its id.
    QCOMPARE(journalFiles().size(), 1);
    const QString journal = QFile::decodeName(journalFolderPath()) + u'/' + journalFiles().first();
    QFile header(journal);
    QVERIFY(header.open(QIODevice::ReadWrite));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const std::optional<FileIdentity> identity = identityOf(fd);
    ::close(fd);
    QVERIFY(identity);
    const QByteArray otherBoot = QByteArray("00000000-0000-4000-8000-000000000000");
    QCOMPARE(otherBoot.size(), currentBootId().size());
    QVERIFY(header.write(record(JournalRecord::Header,
                                headerPayload(*identity, otherBoot, QFile::encodeName(file)), 0))
            > 0);
    header.close();

    QCOMPARE(recover(file).outcome, RecoveryResult::Outcome::RolledBack);
    const QByteArray after = readFile(file);
    QVERIFY2(after == old, firstDifference(after, old).constData());
    QVERIFY(journalFiles().isEmpty());
}

void tst_RegionWrite::startUpRecoversEveryJournal()
{
    const QByteArray old = oldText(400);
    const QByteArray ours = "x" + old;
    QStringList files;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        files += path(name);
        QVERIFY(!dieTorn(files.last(), old, ours, 0).isEmpty());
    }
    // One that another program has changed since, which stays as it is.
    const QString changed = path(QStringLiteral("c.txt"));
    QVERIFY(!dieTorn(changed, old, ours, 0).isEmpty());
    QVERIFY(writeFile(changed, "another program's text\n"));
    QCOMPARE(journalFiles().size(), 3);

    std::vector<QByteArray> rolledBack = recoverAllJournals();
    std::sort(rolledBack.begin(), rolledBack.end());
    QCOMPARE(rolledBack, (std::vector<QByteArray>{QFile::encodeName(files[0]), QFile::encodeName(files[1])}));
    for (const QString &file : files)
        QCOMPARE(readFile(file), old);
    QCOMPARE(readFile(changed), QByteArray("another program's text\n"));
    QCOMPARE(journalFiles().size(), 1);
    QVERIFY(journalFiles().first().endsWith(QLatin1String(setAsideSuffix)));
}

void tst_RegionWrite::nextWriteRecoversFirst()
{
    const QString file = path(QStringLiteral("f.txt"));
    const QByteArray old = oldText(400);
    QVERIFY(!dieTorn(file, old, "x" + old, 0).isEmpty());
    // The writer of the next start, told the file is as the torn write left
    // it, finds the journal first: the file is old again, and it says so.
    FileSlot slot;
    QVERIFY(slot.openForOutput(file));
    RegionWriter writer;
    const std::atomic_bool stop = false;
    const RegionWriteResult changed =
            writer.replaceFrom(slot, PackedBytes("y" + old), 0, *slot.state(), stop);
    QCOMPARE(changed.outcome, Outcome::Changed);
    QVERIFY(readFile(file) == old);
    QVERIFY(changed.state);
    QCOMPARE(changed.state->size, qint64(old.size()));
    // Told again, it writes.
    QCOMPARE(writer.replaceFrom(slot, PackedBytes("y" + old), 0, *changed.state, stop).outcome,
             Outcome::Written);
    QVERIFY(writer.endPeriod());
    QVERIFY(readFile(file) == "y" + old);
    QVERIFY(journalFiles().isEmpty());
}

void tst_RegionWrite::newFileKeepsWhatWasWritten()
{
    const QString file = path(QStringLiteral("new.txt"));
    {
        FileSlot slot;
        QVERIFY(slot.openForOutput(file));
        QVERIFY(slot.createdFile());
        RegionWriter writer;
        const std::atomic_bool stop = false;
        QCOMPARE(writer.replaceFrom(slot, PackedBytes("first line\n"), 0, *slot.state(), stop).outcome,
                 Outcome::Written);
    }
    QCOMPARE(readFile(file), QByteArray("first line\n"));
}

void tst_RegionWrite::unconfirmedPeriodIsWrittenAgain_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("atClose");
    QTest::addColumn<bool>("pagesLost");
    const QByteArray old = oldText(400);
    const QByteArray large = oldText(150'000);
    const qint64 middle = old.size() / 2;
    QByteArray bothEnds = large;
    bothEnds[0] = 'X';
    bothEnds[bothEnds.size() - 1] = 'Y';
    for (const bool atClose : {false, true}) {
        const char *failing = atClose ? "close" : "sync";
        QTest::addRow("key at the start, %s fails", failing)
                << old << "x" + old << qint64(0) << atClose << false;
        QTest::addRow("deletion mid-file, %s fails", failing)
                << old << old.left(middle) + old.mid(middle + 30) << middle << atClose << false;
        QTest::addRow("key at the start of a file of several parts, %s fails", failing)
                << large << "x" + large << qint64(0) << atClose << false;
        // The kernel dropped the pages it could not write, and the file
        // reads as the disk holds it: old. The rewrite is a write like any,
        // and a death inside one of its parts tears it.
        QTest::addRow("both ends of a file of several parts, %s fails, its pages lost", failing)
                << large << bothEnds << qint64(0) << atClose << true;
    }
}

// A period whose sync or close failed is not over: its journal stays, and
// the next end of the period writes its bytes again before it syncs, which
// a death at any call of leaves the file old or new.
void tst_RegionWrite::unconfirmedPeriodIsWrittenAgain()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, ours);
    QFETCH(qint64, from);
    QFETCH(bool, atClose);
    QFETCH(bool, pagesLost);
    const QString file = path(QStringLiteral("f.txt"));
    bool completed = false;
    bool tornSeen = false;
    for (int allowed = 0; !completed; ++allowed) {
        QVERIFY2(allowed < 500, "the rewrite never completes");
        QVERIFY(writeFile(file, old));
        const UnconfirmedDiskIn disk(file, atClose);
        {
            // Dead before the writer goes, which would end its period.
            std::optional<DeathAfter> death;
            FileSlot slot;
            QVERIFY(slot.openForOutput(file));
            RegionWriter writer;
            const std::atomic_bool stop = false;
            QCOMPARE(writer.replaceFrom(slot, PackedBytes(ours), from, *slot.state(), stop).outcome,
                     Outcome::Written);
            UnconfirmedDisk::failures = 1;
            QVERIFY(!writer.endPeriod());
            QCOMPARE(writer.error(), EIO);
            QVERIFY(writer.inPeriod());
            QCOMPARE(journalFiles().size(), 1);
            if (pagesLost)
                QVERIFY(writeFileAt(slot.descriptor(), old.constData(), old.size(), 0));
            UnconfirmedDisk::written = 0;
            death.emplace(allowed, QByteArray(), -1, pagesLost);
            const bool ended = writer.endPeriod();
            completed = !Death::died();
            if (completed) {
                QVERIFY(ended && !writer.inPeriod());
                // Its pages written again, not just synced a second time.
                QVERIFY2(UnconfirmedDisk::written >= ours.size() - from,
                         qPrintable(QStringLiteral("%1 of %2 bytes written again")
                                            .arg(UnconfirmedDisk::written.load())
                                            .arg(ours.size() - from)));
            }
        }
        const QByteArray before = readFile(file);
        tornSeen = tornSeen || (before != old && before != ours);
        const QString unrecovered = recoveryTrouble(file, allowed);
        QVERIFY2(unrecovered.isEmpty(), qPrintable(unrecovered));
        const QByteArray after = readFile(file);
        QVERIFY2(after == ours || (!completed && after == old),
                 qPrintable(QStringLiteral("after %1 calls: %2")
                                    .arg(allowed)
                                    .arg(QString::fromLatin1(firstDifference(after, ours)))));
        QVERIFY2(journalFiles().isEmpty(), qPrintable(journalFiles().join(u' ')));
    }
    QCOMPARE(tornSeen, pagesLost);
}

QTEST_GUILESS_MAIN(tst_RegionWrite)
#include "tst_regionwrite.moc"
