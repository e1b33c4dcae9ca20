#include "fixtures.h"
#include "platform/codepage/codepage.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"
#include "platform/system/nativepath.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

// The window's thread and the writer's thread turn paths into the file
// system's bytes at the same time: each must get its own path's bytes,
// whatever the other converts meanwhile. The tsan preset runs these, where a
// conversion that shares state between threads is reported even when no
// answer came out wrong.
class tst_NativePath : public QObject
{
    Q_OBJECT

private slots:
    void pathsOnTwoThreads_data();
    void pathsOnTwoThreads();
    void writerOpensWhileTheWindowLooksUp();
    void namesAsTheFileSystemHoldsThem_data();
    void namesAsTheFileSystemHoldsThem();
};

namespace {

// Enough conversions that the two threads' calls interleave many times
// over, and few enough for a run under ThreadSanitizer.
constexpr int conversions = 4000;

// Whether nativePath gives `native` for `path` every time; a null `native`
// for a path that names no file.
bool convertsAlike(const QString &path, const QByteArray &native)
{
    for (int i = 0; i < conversions; ++i) {
        const std::optional<QByteArray> got = nativePath(path);
        if (native.isNull() ? got.has_value() : got != native)
            return false;
    }
    return true;
}

} // namespace

void tst_NativePath::pathsOnTwoThreads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("otherPath");
    QTest::addColumn<QByteArray>("otherNative");

    QTest::newRow("two files") << QStringLiteral("/tmp/notes.txt") << QByteArray("/tmp/notes.txt")
                               << QStringLiteral("/var/log/syslog") << QByteArray("/var/log/syslog");
    QTest::newRow("a path and a longer one it starts")
            << QStringLiteral("/srv/app.log") << QByteArray("/srv/app.log")
            << QStringLiteral("/srv/app.log.1") << QByteArray("/srv/app.log.1");
    QTest::newRow("a file and a path with a NUL, which names none")
            << QStringLiteral("/tmp/notes.txt") << QByteArray("/tmp/notes.txt")
            << QStringLiteral("/tmp/no").append(QChar(0)).append(u"te") << QByteArray();
}

// A thread started as the program starts its own against the test's thread.
void tst_NativePath::pathsOnTwoThreads()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, native);
    QFETCH(QString, otherPath);
    QFETCH(QByteArray, otherNative);

    std::atomic<bool> otherAlike = false;
    const std::unique_ptr<QThread> other(
            QThread::create([&] { otherAlike = convertsAlike(otherPath, otherNative); }));
    other->start();
    const bool alike = convertsAlike(path, native);
    QVERIFY(other->wait(QDeadlineTimer(60000)));
    QVERIFY2(alike, qPrintable(path));
    QVERIFY2(otherAlike, qPrintable(otherPath));
}

// What the program does as the user types: the writer's thread opens the
// files it writes while the window's thread looks at the shown file.
void tst_NativePath::writerOpensWhileTheWindowLooksUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList written;
    for (int i = 0; i < 4; ++i) {
        written.append(dir.filePath(QStringLiteral("written%1.txt").arg(i)));
        QVERIFY(writeFile(written.last(), QByteArray(i + 1, 'w')));
    }
    const QString shown = dir.filePath(QStringLiteral("shown.txt"));
    const QByteArray shownBytes(100, 's');
    QVERIFY(writeFile(shown, shownBytes));

    std::atomic<bool> opened = true;
    const std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int round = 0; round < 50; ++round) {
            for (const QString &file : written) {
                FileSlot slot;
                opened = opened && slot.openForOutput(file) && slot.size() == QFileInfo(file).size();
            }
        }
    }));
    writer->start();
    for (int look = 0; look < 1000; ++look) {
        const FileLookup found = lookupFile(shown);
        QVERIFY(found.ordinary);
        QCOMPARE(found.length, std::optional<qint32>(shownBytes.size()));
    }
    QVERIFY(writer->wait(QDeadlineTimer(60000)));
    QVERIFY(opened);
}

// A name is the file system's bytes, whatever the code page makes of them:
// read back as the program shows it, it names the same file. Text that
// writes other bytes than it shows names none.
void tst_NativePath::namesAsTheFileSystemHoldsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("native"); // null: names no file

    const CodePage codePage = CodePage::system();
    for (const QByteArray &bytes : {QByteArray("caf\xC3\xA9.txt"), QByteArray("caf\xE9.txt"),
                                    QByteArray("torn \xE4\xBD.txt"), QByteArray("\xFF\xFE")})
        QTest::newRow(bytes.toHex(' ').constData()) << codePage.decode(bytes) << bytes;
    QTest::newRow("escape of a byte that reads as a letter")
            << QStringLiteral("caf") + QChar(0xDC41) << QByteArray();
    QTest::newRow("lone high surrogate") << QStringLiteral("caf") + QChar(0xD800) << QByteArray();
}

void tst_NativePath::namesAsTheFileSystemHoldsThem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, native);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = CodePage::system().decode(QFile::encodeName(dir.path()));
    const std::optional<QByteArray> got = nativePath(folder + u'/' + name);
    if (native.isNull()) {
        QVERIFY(!got);
        return;
    }
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + native;
    QCOMPARE(got, std::optional<QByteArray>(path));
    // The folder cannot remove what the toolkit cannot name.
    const auto removed = qScopeGuard([&path] { std::remove(path.constData()); });

    const QByteArray bytes("held under its own name\n");
    FILE *file = std::fopen(path.constData(), "wb");
    QVERIFY(file);
    QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
    QCOMPARE(std::fclose(file), 0);
    QVERIFY(lookupFile(folder + u'/' + name).ordinary);
    FileSlot slot;
    QVERIFY2(slot.openForBytes(folder + u'/' + name), qPrintable(slot.errorString()));
    QCOMPARE(slot.readBytes(qint32(bytes.size())), std::optional<QByteArray>(bytes));
}

QTEST_GUILESS_MAIN(tst_NativePath)
#include "tst_nativepath.moc"
