// The writer's thread: keys typed while a write is in flight are gathered
// into the next one, and every one of them reaches the file in order,
// whatever became of the write in flight.

#include "fixtures.h"

#include "mirror/mirroredbox.h"
#include "mirror/filemirror.h"
#include "platform/box/contentbox.h"
#include "platform/codepage/codepage.h"
#include "platform/system/systemcalls.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <functional>
#include <ctime>

namespace {

// Holds the writer's first reservation of room until the test lets it go,
// so that keys are typed while that write is in flight; it then succeeds or
// finds the disk full, as the test chose. Later ones go through.
struct HeldWrite
{
    static inline QSemaphore entered{0};
    static inline QSemaphore released{0};
    static inline std::atomic_int calls = 0;
    static inline std::atomic_bool fails = false;
    static inline decltype(SystemCalls::fallocate) real = nullptr;

    static int fallocate(int fd, int mode, off_t offset, off_t length)
    {
        if (calls++ == 0) {
            entered.release();
            released.acquire();
            if (fails)
                return ENOSPC;
        }
        return real(fd, mode, offset, length);
    }
};

// Counts the writes that change the file.
std::atomic_int pwrites = 0;
decltype(SystemCalls::pwrite) realPwrite = nullptr;
ssize_t countedPwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    ++pwrites;
    return realPwrite(fd, buffer, count, offset);
}

// Runs `append` once, as the first queued call reaches the object it
// watches, before that call runs.
struct AppendBeforeQueuedCall : QObject
{
    explicit AppendBeforeQueuedCall(std::function<bool()> appendBytes) : append(std::move(appendBytes)) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && !std::exchange(done, true))
            appended = append();
        return QObject::eventFilter(watched, event);
    }

    std::function<bool()> append;
    bool done = false;
    bool appended = false;
};

void typeAtEnd(ContentBox &box, const QString &keys)
{
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, keys);
}

} // namespace

class tst_Writer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keysTypedWhileAWriteIsInFlight_data();
    void keysTypedWhileAWriteIsInFlight();
    void keysThatChangeNothingLeaveTheWriterReady();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void tst_Writer::init()
{
    QVERIFY(m_dir.isValid());
    HeldWrite::calls = 0;
    HeldWrite::fails = false;
    HeldWrite::entered.acquire(HeldWrite::entered.available());
    HeldWrite::released.acquire(HeldWrite::released.available());
    pwrites = 0;
}

void tst_Writer::keysTypedWhileAWriteIsInFlight_data()
{
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QByteArray>("appendedAfter");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QByteArray>("expected");
    // The first key's write goes through; the later keys follow it.
    QTest::newRow("written") << QByteArray() << QByteArray() << false << QByteArray("a\nXYZ");
    // Another program appended before the first key's write, which merges:
    // the box, typed into since, keeps its text until the next write has
    // merged that too.
    QTest::newRow("merged") << QByteArray("L\n") << QByteArray() << false << QByteArray("a\nL\nXYZ");
    // It appends again once the merged write is done and before the keys
    // behind it go: its line lands after the "X" the file holds, and the
    // user's line still ends the file once, whole.
    QTest::newRow("merged, then appended")
            << QByteArray("L\n") << QByteArray("M\n") << false << QByteArray("a\nL\nM\nXYZ");
    // The first key's write finds the disk full: the keys after it still
    // carry it.
    QTest::newRow("refused") << QByteArray() << QByteArray() << true << QByteArray("a\nXYZ");
}

void tst_Writer::keysTypedWhileAWriteIsInFlight()
{
    QFETCH(QByteArray, appended);
    QFETCH(QByteArray, appendedAfter);
    QFETCH(bool, diskFull);
    QFETCH(QByteArray, expected);
    const QString file = path(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".txt"));
    QVERIFY(writeFile(file, "a\n"));

    ContentBox box;
    FileMirror mirror(&box, CodePage("UTF-8"));
    box.setLineEndSource([&] { return mirror.content().lineEnd(); });
    QObject::connect(&box, &QPlainTextEdit::textChanged, &mirror, [&] { mirror.edit(file); });
    mirror.tick(file);
    mirror.settle();
    QCOMPARE(box.toPlainText(), QStringLiteral("a\n"));

    HeldWrite::real = systemCalls().fallocate;
    HeldWrite::fails = diskFull;
    const CallSwap heldFallocate(systemCalls().fallocate, &HeldWrite::fallocate);
    realPwrite = systemCalls().pwrite;
    const CallSwap counted(systemCalls().pwrite, &countedPwrite);
    const auto append = [&](const QByteArray &bytes) {
        QFile log(file);
        return log.open(QIODevice::Append) && log.write(bytes) == bytes.size();
    };
    if (!appended.isEmpty())
        QVERIFY(append(appended));

    typeAtEnd(box, QStringLiteral("X"));
    QVERIFY(HeldWrite::entered.tryAcquire(1, 5000));
    // The window goes on taking keys while the writer waits.
    typeAtEnd(box, QStringLiteral("YZ"));
    QCOMPARE(box.toPlainText(), QStringLiteral("a\nXYZ"));
    HeldWrite::released.release();
    if (!appendedAfter.isEmpty()) {
        // The writer tells the window that it is done through a queued
        // call; the other program appends just before the window takes it
        // and hands over the keys typed meanwhile.
        AppendBeforeQueuedCall appender([&] { return append(appendedAfter); });
        mirror.installEventFilter(&appender);
        QTRY_VERIFY_WITH_TIMEOUT(appender.done, 5000);
        QVERIFY(appender.appended);
    }
    mirror.settle();

    QCOMPARE(readFile(file), expected);
    QCOMPARE(box.toPlainText(), QString::fromLatin1(expected));
    QVERIFY(mirror.saveFailures().empty());
    // "YZ" went as one write, not two: at most one for the held write and
    // one for the keys gathered behind it. Lines appended after the user's
    // take more, to move them.
    if (appendedAfter.isEmpty())
        QVERIFY2(pwrites <= 2, QByteArray::number(pwrites.load()).constData());
}

void tst_Writer::keysThatChangeNothingLeaveTheWriterReady()
{
    // A key with text wakes the writer for the job it should bring; keys
    // into a read-only box bring none, and the writer, awake for nothing,
    // goes back to sleep until the key that does.
    const QString file = path(QStringLiteral("woken.txt"));
    QVERIFY(writeFile(file, "a\n"));
    ContentBox box;
    FileMirror mirror(&box, CodePage("UTF-8"));
    QObject::connect(&box, &QPlainTextEdit::textChanged, &mirror, [&] { mirror.edit(file); });
    mirror.tick(file);
    mirror.settle();

    box.setReadOnly(true);
    typeAtEnd(box, QStringLiteral("QQQ"));
    QTest::qWait(20);
    // Asleep, the writer costs nothing; awake, it would cost all of the
    // time waited on a core of its own.
    const auto cpu = [] {
        timespec t = {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double before = cpu();
    QThread::msleep(300);
    const double spent = cpu() - before;
    QVERIFY2(spent < 100, qPrintable(QStringLiteral("%1 ms of CPU in 300 ms asleep").arg(spent)));

    box.setReadOnly(false);
    typeAtEnd(box, QStringLiteral("Z"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(file), QByteArray("a\nZ"), 5000);
    QVERIFY(mirror.saveFailures().empty());
}

QTEST_MAIN(tst_Writer)
#include "tst_writer.moc"
