#include "fixtures.h"
#include "formsettle.h"
#include "mirrorharness.h"
#include "platform/box/inputhold.h"
#include "platform/bytes/packedbytes.h"
#include "platform/system/fileslot.h"
#include "platform/system/regionwrite.h"
#include "platform/system/systemcalls.h"
#include "window/formmain.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Keys go in at the caret, and loading a text need not leave it at the end. Moving it first makes
// the expected file simply the old bytes plus the typed ones.
void typeAtEnd(QPlainTextEdit &box, const QString &text)
{
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, text);
}

// Writes a few bytes, then fails once, as a disk with a bad sector would.
int pwriteCalls = 0;
// The first call writes at most 3 bytes, the second fails with EIO, and later ones work again in
// steps of 3, so old bytes can still be put back after the failure. A caller has to go on after
// each short count. Set pwriteCalls to 0 before swapping this in, or the failure has already been
// used up.
ssize_t pwriteThenFail(int fd, const void *buffer, size_t count, off_t offset)
{
    if (++pwriteCalls == 2) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, buffer, std::min<size_t>(count, 3), offset);
}

// Another program that appends a line just before each of the save's next
// reservations that grow the file: the save finds the file grown every
// time it is about to write, and tries again.
QByteArray appendingTo;
int appendsLeft = 0;
int linesAppended = 0;
// Whether the appends end no line, or end every other one, as a logger
// that writes a line in two pieces.
enum class Appends { Lines, Unended, InTwoPieces };
Appends appendsAre = Appends::Lines;
QByteArray appendedLine(int n)
{
    if (appendsAre == Appends::InTwoPieces)
        return n % 2 == 1 ? "appended " + QByteArray::number(n) : QByteArray(" done\n");
    return "appended " + QByteArray::number(n) + (appendsAre == Appends::Unended ? "" : "\n");
}
bool appendALine()
{
    if (appendsLeft == 0)
        return true;
    --appendsLeft;
    const int other = ::open(appendingTo.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const QByteArray line = appendedLine(++linesAppended);
    const bool appended = other >= 0 && ::write(other, line.constData(), size_t(line.size())) == line.size();
    if (other >= 0)
        ::close(other);
    if (!appended)
        errno = EIO;
    return appended;
}
ssize_t appendThenPwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return appendALine() ? ::pwrite(fd, buffer, count, offset) : -1;
}
// The same before a write at the file's end.
ssize_t appendThenWrite(int fd, const void *buffer, size_t count)
{
    return appendALine() ? ::write(fd, buffer, count) : -1;
}

} // namespace

// Every edit rewrites the file, and no failure leaves it damaged.
class tst_Save : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createdOnFirstEditAndLoadedBack();
    void reloadNeverWrites();
    void otherTextOfTheSavedSizeIsLoaded();
    void sameSizeWriteBetweenKeysIsMerged_data();
    void sameSizeWriteBetweenKeysIsMerged();
    void anotherFileAtThePathWaitsToBeShown_data();
    void anotherFileAtThePathWaitsToBeShown();
    void newPathTakesTheBoxText_data();
    void newPathTakesTheBoxText();
    void missingCharacterComesBackAsSubstitute();
    void untouchedBytesStayExact_data();
    void untouchedBytesStayExact();
    void refusedTargets_data();
    void refusedTargets();
    void linksStayLinked_data();
    void linksStayLinked();
    void fullDiskLeavesFileAsItWas();
    void fullTmpfsLeavesFileAsItWas();
    void sizeLimitLeavesFileAsItWas();
    void failedWritePutsBackOldBytes();
    void appendsDuringTheSaveAreKeptOnce_data();
    void appendsDuringTheSaveAreKeptOnce();
    void typingInTheWindow();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before each test function and again for each data row, so no row sees files
// left by another. Assigning m_dir destroys the previous directory object, which removes its
// files.
void tst_Save::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Save::createdOnFirstEditAndLoadedBack()
{
    MirrorHarness mirror(path("new.txt"), "UTF-8");
    QTest::keyClicks(&mirror.box, QStringLiteral("hi"));
    QCOMPARE(readFile(path("new.txt")), QByteArray("hi"));
    // A new file should get 0666 less the umask, for example 0644 under a umask of 022. The umask
    // can only be read by setting it, so the lambda sets 0 and puts the old value straight back.
    QCOMPARE(
            statOf(path("new.txt")).st_mode & 0777, 0666 & ~[] {
                mode_t m = ::umask(0);
                ::umask(m);
                return m;
            }());

    mirror.tick();
    QCOMPARE(mirror.loadedLength(), 2);
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("hi"));
}

void tst_Save::reloadNeverWrites()
{
    QVERIFY(writeFile(path("a.txt"), "one\r\ntwo\r\n"));
    // A time far in the past shows up even a write of identical bytes, which comparing contents
    // would miss: any write would move the modification time to the present.
    struct utimbuf old = {1000000000, 1000000000};
    QCOMPARE(::utime(QFile::encodeName(path("a.txt")).constData(), &old), 0);
    MirrorHarness mirror(path("a.txt"), "UTF-8");
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one\ntwo\n"));
    QCOMPARE(statOf(path("a.txt")).st_mtime, time_t(1000000000));
}

void tst_Save::otherTextOfTheSavedSizeIsLoaded()
{
    // The tick after a save usually finds the box's own bytes in the file;
    // a size that matches them is not enough to take it for that.
    QVERIFY(writeFile(path("a.txt"), "one"));
    MirrorHarness mirror(path("a.txt"), "UTF-8");
    mirror.tick();
    typeAtEnd(mirror.box, QStringLiteral("!"));
    QCOMPARE(readFile(path("a.txt")), QByteArray("one!"));

    // The same start: the other program changed the user's unfinished
    // line itself, which it keeps (a text that starts otherwise takes the
    // line at its end, tst_Merge::usersLastLineInTheBox).
    QVERIFY(writeFile(path("a.txt"), "one?"));
    mirror.tick();
    QCOMPARE(mirror.loadedLength(), 4);
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one?"));
    QCOMPARE(readFile(path("a.txt")), QByteArray("one?"));
}

void tst_Save::sameSizeWriteBetweenKeysIsMerged_data()
{
    QTest::addColumn<bool>("timePutBack");
    QTest::newRow("in place") << false;
    // Only the inode's change time tells then.
    QTest::newRow("in place, modification time put back") << true;
}

void tst_Save::sameSizeWriteBetweenKeysIsMerged()
{
    // A key writes only what follows the user's change while the file is as
    // the program left it. Another program's write in the same instant,
    // keeping the size and the inode, must not pass for that: the box does
    // not show it yet, and writing the box's bytes would take it back.
    QFETCH(bool, timePutBack);
    QVERIFY(writeFile(path("a.txt"), "first line\nsecond line\n"));
    MirrorHarness mirror(path("a.txt"), "UTF-8");
    mirror.tick();
    typeAtEnd(mirror.box, QStringLiteral("!"));
    QCOMPARE(readFile(path("a.txt")), QByteArray("first line\nsecond line\n!"));
    const struct stat before = statOf(path("a.txt"));

    const int fd = ::open(QFile::encodeName(path("a.txt")).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, "FIRST", 5, 0), ssize_t(5));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(!timePutBack || ::futimens(fd, times) == 0);
    ::close(fd);
    QCOMPARE(statOf(path("a.txt")).st_ino, before.st_ino);
    QCOMPARE(statOf(path("a.txt")).st_size, before.st_size);

    QTest::keyClicks(&mirror.box, QStringLiteral("?"));
    QCOMPARE(readFile(path("a.txt")), QByteArray("FIRST line\nsecond line\n!?"));
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("FIRST line\nsecond line\n!?"));
}

void tst_Save::anotherFileAtThePathWaitsToBeShown_data()
{
    // What stands at the path after the file shown: "other" is another
    // file of the same size, moved or linked there; "made anew" is the one
    // a tool that puts a file back makes after deleting it; "missing" is
    // nothing at all.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("afterTick");
    QTest::addColumn<QByteArray>("afterTwoTicks");
    QTest::newRow("moved over the path") << QStringLiteral("moved") << QByteArray("other\n!") << QByteArray();
    QTest::newRow("link pointed at another file")
            << QStringLiteral("linked") << QByteArray("other\n!") << QByteArray();
    QTest::newRow("deleted and made anew")
            << QStringLiteral("made anew") << QByteArray("other\n!") << QByteArray();
    // Made anew from the box once it has stayed missing for a whole tick.
    QTest::newRow("deleted") << QStringLiteral("missing") << QByteArray("<unreadable>")
                             << QByteArray("first\n!");
}

void tst_Save::anotherFileAtThePathWaitsToBeShown()
{
    // A key in the moment between another program's change and the next
    // tick writes into no file the box has not shown, and makes no file the
    // box showed anew: the edit waits, and joins the text the tick shows.
    QFETCH(QString, how);
    QFETCH(QByteArray, afterTick);
    QFETCH(QByteArray, afterTwoTicks);
    QVERIFY(writeFile(path("a.txt"), "first\n"));
    QVERIFY(writeFile(path("b.txt"), "other\n"));
    const QByteArray a = QFile::encodeName(path("a.txt"));
    const QByteArray b = QFile::encodeName(path("b.txt"));
    const QByteArray link = QFile::encodeName(path("link.txt"));
    QVERIFY(::symlink("a.txt", link.constData()) == 0);
    MirrorHarness mirror(how == u"linked" ? path("link.txt") : path("a.txt"), "UTF-8");
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("first\n"));

    if (how == u"linked")
        QVERIFY(::unlink(link.constData()) == 0 && ::symlink("b.txt", link.constData()) == 0);
    else if (how == u"moved")
        QVERIFY(::rename(b.constData(), a.constData()) == 0);
    else
        QVERIFY(::unlink(a.constData()) == 0);
    typeAtEnd(mirror.box, QStringLiteral("!"));
    const bool deleted = how == u"made anew" || how == u"missing";
    QCOMPARE(readFile(mirror.path), deleted ? QByteArray("<unreadable>") : QByteArray("other\n"));
    if (how == u"linked")
        QCOMPARE(readFile(path("a.txt")), QByteArray("first\n"));
    if (how == u"made anew")
        QVERIFY(::rename(b.constData(), a.constData()) == 0);
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("first\n!"));
    QVERIFY(!mirror.mirror.saveFailures().empty());

    mirror.tick();
    QCOMPARE(readFile(mirror.path), afterTick);
    if (!afterTwoTicks.isEmpty()) {
        mirror.tick();
        QCOMPARE(readFile(mirror.path), afterTwoTicks);
    }
    const QByteArray shown = afterTwoTicks.isEmpty() ? afterTick : afterTwoTicks;
    QCOMPARE(mirror.box.toPlainText(), QString::fromLatin1(shown));
    QVERIFY(mirror.mirror.saveFailures().empty());
}

void tst_Save::newPathTakesTheBoxText_data()
{
    QTest::addColumn<QByteArray>("newFile"); // "-" for none
    // Both "after" columns describe the files once a single "!" has been typed, before any tick.
    // The later "?" is added to the first of them in the test.
    QTest::addColumn<QByteArray>("newFileAfter");
    QTest::addColumn<QByteArray>("oldFileAfter");
    QTest::newRow("no file yet: made from the box")
            << QByteArray("-") << QByteArray("from a!") << QByteArray("from a");
    QTest::newRow("an empty file: filled from the box")
            << QByteArray() << QByteArray("from a!") << QByteArray("from a");
    // Its text was never shown: the key belongs to the file the box shows.
    QTest::newRow("another file's text: left alone")
            << QByteArray("b's own text") << QByteArray("b's own text") << QByteArray("from a!");
}

void tst_Save::newPathTakesTheBoxText()
{
    QFETCH(QByteArray, newFile);
    QFETCH(QByteArray, newFileAfter);
    QFETCH(QByteArray, oldFileAfter);
    QVERIFY(writeFile(path("a.txt"), "from a"));
    if (newFile != "-")
        QVERIFY(writeFile(path("b.txt"), newFile));
    MirrorHarness mirror(path("a.txt"), "UTF-8");
    mirror.tick();
    // The path changes without a tick, so the key arrives while the box still shows the text of
    // a.txt. That gap is what the three rows are about.
    mirror.path = path("b.txt");
    typeAtEnd(mirror.box, QStringLiteral("!"));
    QCOMPARE(readFile(path("b.txt")), newFileAfter);
    QCOMPARE(readFile(path("a.txt")), oldFileAfter);

    // The next tick shows the named file, and the next key writes there.
    mirror.tick();
    // In the third row this is where the box changes over to "b's own text". The "?" then goes to
    // b.txt, while a.txt keeps the "!" it received earlier.
    QCOMPARE(mirror.box.plainText(), QString::fromUtf8(newFileAfter));
    typeAtEnd(mirror.box, QStringLiteral("?"));
    QCOMPARE(readFile(path("b.txt")), newFileAfter + "?");
    QCOMPARE(readFile(path("a.txt")), oldFileAfter);
}

void tst_Save::missingCharacterComesBackAsSubstitute()
{
    QVERIFY(writeFile(path("w.txt"), "caf\xE9"));
    MirrorHarness mirror(path("w.txt"), "CP1252");
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("café"));
    mirror.box.moveCursor(QTextCursor::End);
    // keyClicks() takes Latin-1 only; a key event carries any text.
    QTest::sendKeyEvent(QTest::Click, &mirror.box, Qt::Key_unknown, QStringLiteral("你"), Qt::NoModifier);
    // CP1252 has no byte for the character, so a single "?" is stored in its place. The tick then
    // brings the box into line with what the file really holds.
    QCOMPARE(readFile(path("w.txt")), QByteArray("caf\xE9?"));
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("café?"));
}

void tst_Save::untouchedBytesStayExact_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    struct Case
    {
        const char *name;
        QString text;
    };
    const Case texts[] = {
            {"LF", QStringLiteral("one\ntwo\n")},
            {"CRLF", QStringLiteral("one\r\ntwo\r\n")},
            {"lone CR", QStringLiteral("one\rtwo")},
            {"mixed", QStringLiteral("a\r\nb\nc\rd\r\n")},
            {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
            {"no-break space", QStringLiteral("a\u00A0b\n")},
            {"line and paragraph separators", QStringLiteral("a\u2028b\u2029c")},
            {"byte-order mark", QStringLiteral("\uFEFFtext\n")},
            {"Chinese", QStringLiteral("你好\n世界")},
            {"Japanese", QStringLiteral("日本語のテキスト\r\n")},
            // Lines the box holds in pieces.
            {"10 KB line", QStringLiteral("ten kilobytes 你好 ").repeated(600)},
            {"100 KB line between CRLF lines",
             QStringLiteral("a\r\n") + QStringLiteral("one hundred ").repeated(8600)
                     + QStringLiteral("\r\nb\r\n")},
            {"1 MB line between CR lines",
             QStringLiteral("a\rb\r") + QStringLiteral("megabyte ").repeated(117000) + u'\r'},
            {"long lines, mixed line ends",
             QStringLiteral("x \u00A0 ").repeated(3000) + QStringLiteral("\r\n")
                     + QStringLiteral("y日本 ").repeated(3000) + QStringLiteral("\n\r")},
    };
    const QByteArray raw[] = {
            QByteArray("bad \x80\xFF bytes\n"),
            QByteArray("truncated at end \x81"),
            QByteArray("lead before newline \x81\n\x82"),
            QByteArray("long line of bad bytes \x80\xFF\x81 ").repeated(1000),
    };
    // Each text is encoded by the code page under test, even where that page lacks some of its
    // characters. This does no harm, as the test compares bytes with bytes and never asks for the
    // original text back. Fourteen texts and four raw strings under four code pages make 72 rows.
    for (const QByteArray codePage : {"UTF-8", "CP1252", "GBK", "SHIFT_JIS"}) {
        const CodePage cp(codePage);
        for (const Case &c : texts)
            QTest::addRow("%s %s", codePage.constData(), c.name) << codePage << cp.encode(c.text);
        for (const QByteArray &bytes : raw)
            QTest::addRow("%s raw %s", codePage.constData(), bytes.left(12).constData()) << codePage << bytes;
    }
}

void tst_Save::untouchedBytesStayExact()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path("f.txt"), bytes));
    MirrorHarness mirror(path("f.txt"), codePage);
    mirror.tick();
    // A text of a megabyte and more goes into the box in slices.
    QTRY_VERIFY_WITH_TIMEOUT(!InputHold::holds(mirror.box), 30000);

    typeAtEnd(mirror.box, QStringLiteral("x"));
    QCOMPARE(readFile(path("f.txt")), bytes + "x");
    QTest::keyClick(&mirror.box, Qt::Key_Backspace);
    QCOMPARE(readFile(path("f.txt")), bytes);
}

void tst_Save::refusedTargets_data()
{
    QTest::addColumn<QString>("target");
    for (const NotOrdinaryFile &file : notOrdinaryFiles)
        QTest::newRow(file.row) << QString::fromLatin1(file.name);
    QTest::newRow("through a regular file") << QStringLiteral("plain.txt/child");
    QTest::newRow("missing directory") << QStringLiteral("nowhere/new.txt");
    QTest::newRow("device") << QStringLiteral("/dev/null");
    QTest::newRow("empty") << QString();
    QTest::newRow("directory with a trailing separator") << QStringLiteral("folder/");
}

void tst_Save::refusedTargets()
{
    QFETCH(QString, target);
    QVERIFY(makeNotOrdinaryFiles(m_dir->path()));
    QVERIFY(writeFile(path("plain.txt"), "plain"));
    // Absolute targets such as /dev/null are used as they stand, and the empty one must stay
    // empty; joining either to the temporary directory would test a different path.
    const QString full = target.isEmpty() || target.startsWith(u'/') ? target : m_dir->filePath(target);

    MirrorHarness mirror(full, "UTF-8");
    QTest::keyClicks(&mirror.box, QStringLiteral("text")); // must not hang on the FIFO

    // The refusal concerns only the file: the typed text stays in the box. The checks below show
    // that existing neighbours keep their contents and kinds, and that no missing parent directory
    // is made.
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("text"));
    QCOMPARE(readFile(path("plain.txt")), QByteArray("plain"));
    QCOMPARE(readFile(path(".hidden")), hiddenText);
    QVERIFY(S_ISFIFO(statOf(path("fifo")).st_mode));
    QVERIFY(S_ISDIR(statOf(path("folder")).st_mode));
    QVERIFY(!QFile::exists(path("nowhere")));
}

void tst_Save::linksStayLinked_data()
{
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("hard link") << false;
    QTest::newRow("symbolic link") << true;
}

void tst_Save::linksStayLinked()
{
    QFETCH(bool, symbolic);
    QVERIFY(writeFile(path("target.txt"), "middle length"));
    // With the common umask of 022 a newly created file would have 0644, so 0640 also reveals a
    // save that makes a new file in place of the old one.
    QCOMPARE(::chmod(QFile::encodeName(path("target.txt")).constData(), 0640), 0);
    const QByteArray target = QFile::encodeName(path("target.txt"));
    const QByteArray link = QFile::encodeName(path("link.txt"));
    QVERIFY((symbolic ? ::symlink(target.constData(), link.constData())
                      : ::link(target.constData(), link.constData()))
            == 0);
    const ino_t inode = statOf(path("target.txt")).st_ino;

    MirrorHarness mirror(path("link.txt"), "UTF-8");
    mirror.tick();
    // The text first grows from 13 to 24 bytes and then shrinks to 1, so both extending and
    // cutting the file have to work through the link.
    typeAtEnd(mirror.box, QStringLiteral(" and longer"));
    QCOMPARE(readFile(path("target.txt")), QByteArray("middle length and longer"));
    mirror.box.selectAll();
    QTest::keyClicks(&mirror.box, QStringLiteral("s"));
    QCOMPARE(readFile(path("target.txt")), QByteArray("s"));

    // Writing a new file and renaming it over the path would change the inode, split the hard link
    // or replace the symbolic one. A symbolic link does not count in st_nlink, so 1 is expected
    // there and 2 for the hard link.
    QCOMPARE(statOf(path("target.txt")).st_ino, inode);
    QCOMPARE(statOf(path("target.txt")).st_mode & 0777, mode_t(0640));
    QCOMPARE(statOf(path("target.txt")).st_nlink, nlink_t(symbolic ? 1 : 2));
    QCOMPARE(S_ISLNK(statOf(path("link.txt")).st_mode), symbolic);
}

void tst_Save::fullDiskLeavesFileAsItWas()
{
    QVERIFY(writeFile(path("f.txt"), "short"));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    // Swapped in only after the load, so that just the saves meet it. Each of the twelve keys
    // makes the text longer than the file, so each save needs space it cannot get, and the box
    // runs ahead of the file.
    CallSwap swap(systemCalls().fallocate, &failingFallocate);
    typeAtEnd(mirror.box, QStringLiteral(" and growing"));
    QCOMPARE(readFile(path("f.txt")), QByteArray("short"));
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("short and growing"));
}

void tst_Save::fullTmpfsLeavesFileAsItWas()
{
    const SmallDisk disk(m_dir->path(), QStringLiteral("small"));
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString file = disk.filePath(QStringLiteral("f.txt"));
    // The file fits at 40 KB, but the edit doubles it to 80 KB. One insertion makes this a single
    // large edit instead of thousands of keys.
    const QByteArray original(40 * 1024, 'a');
    QVERIFY(writeFile(file, original));
    MirrorHarness mirror(file, "UTF-8");
    mirror.tick();
    // Growing past what the file system has room for.
    mirror.box.moveCursor(QTextCursor::End);
    mirror.box.insertPlainText(QString(40 * 1024, u'b'));
    QCOMPARE(readFile(file), original);
    // A line this long is held in several blocks, and toPlainText() would count the breaks between
    // them. plainText() gives the 81920 characters of the text itself.
    QCOMPARE(mirror.box.plainText().size(), 80 * 1024);
}

void tst_Save::sizeLimitLeavesFileAsItWas()
{
    QVERIFY(writeFile(path("f.txt"), QByteArray(1000, 'a')));
    // The limit covers the whole process, and an unprivileged process cannot raise a lowered hard
    // limit again, so it is set in a child. The child reports by exit status alone: a failed
    // QVERIFY would merely return, and the child would go on to run the remaining tests.
    const pid_t child = ::fork();
    QCOMPARE_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit lies between the 1000 bytes present and the 2000 to be written, so the file
        // can be opened and partly grown but not finished. With SIGXFSZ ignored, going past the
        // limit is an error from the call instead of the end of the process.
        const rlimit limit{1500, 1500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileSlot slot;
        const bool opened = slot.openForOutput(path("f.txt"));
        RegionWriter writer;
        const std::atomic_bool stop = false;
        // The && matters: slot.state() is dereferenced only when the slot was opened.
        const bool written = opened
                && writer.replaceFrom(slot, PackedBytes(QByteArray(2000, 'b')), 0, *slot.state(), stop)
                                .outcome
                        == RegionWriteResult::Outcome::Written;
        writer.endPeriod();
        ::_exit(opened && !written ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read. Status 0 means that the file was
    // opened and the write then refused; a failed open gives 1, so it cannot pass for a refusal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readFile(path("f.txt")), QByteArray(1000, 'a'));
}

void tst_Save::failedWritePutsBackOldBytes()
{
    // Grown by the edit, so the failed write leaves reserved space behind too.
    const QByteArray original("the text as it was loaded\n");
    QVERIFY(writeFile(path("f.txt"), original));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    {
        pwriteCalls = 0;
        CallSwap swap(systemCalls().pwrite, &pwriteThenFail);
        // A key at the very start shifts all 26 old bytes, leaving 27 to write. At 3 bytes a call
        // that takes more than one call, so the failing second one is sure to be reached.
        mirror.box.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&mirror.box, QStringLiteral("X"));
    }
    QCOMPARE(readFile(path("f.txt")), original);
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("Xthe text as it was loaded\n"));
    // The next tick finds the same size and leaves the user's text alone.
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("Xthe text as it was loaded\n"));
}

void tst_Save::appendsDuringTheSaveAreKeptOnce_data()
{
    QTest::addColumn<int>("appends");
    // Typed as a new last line: the appended lines go before it.
    QTest::addColumn<bool>("atTheEnd");
    // Appended without a line end: it stays after a new last line, where
    // the system put it.
    QTest::addColumn<Appends>("kind");
    QTest::newRow("one append") << 1 << false << Appends::Lines;
    QTest::newRow("an append before each of several writes") << 5 << false << Appends::Lines;
    // More than a save that started over would ever try.
    QTest::newRow("an append before every write") << 100 << false << Appends::Lines;
    QTest::newRow("a new last line, one append") << 1 << true << Appends::Lines;
    QTest::newRow("a new last line, an append before each of several writes") << 5 << true << Appends::Lines;
    QTest::newRow("a new last line, one append without a line end") << 1 << true << Appends::Unended;
    // The line's start seen by one write, its end by the next: the user's
    // line goes after it once it is ended.
    QTest::newRow("a new last line, a line appended in two pieces") << 2 << true << Appends::InTwoPieces;
}

void tst_Save::appendsDuringTheSaveAreKeptOnce()
{
    // An edit in the middle rewrites the lines after it while another
    // program appends before each of the save's writes: the save takes
    // them in after its own bytes instead of starting over.
    QFETCH(int, appends);
    QFETCH(bool, atTheEnd);
    QFETCH(Appends, kind);
    const bool unended = kind == Appends::Unended;
    QVERIFY(writeFile(path("f.log"), "one\ntwo\nthree\n"));
    MirrorHarness mirror(path("f.log"), "UTF-8");
    mirror.tick();
    appendingTo = QFile::encodeName(path("f.log"));
    appendsLeft = appends;
    linesAppended = 0;
    appendsAre = kind;
    const auto endsAppends = qScopeGuard([] { appendsAre = Appends::Lines; });
    {
        CallSwap swap(systemCalls().pwrite, &appendThenPwrite);
        CallSwap swapAtEnd(systemCalls().write, &appendThenWrite);
        QTextCursor cursor(mirror.box.document()->findBlockByNumber(atTheEnd ? 3 : 1));
        mirror.box.setTextCursor(cursor);
        QTest::keyClicks(&mirror.box, QStringLiteral("X"));
        for (int tick = 0; tick < 3 && (appendsLeft > 0 || mirror.content.hasUnwrittenEdit()); ++tick)
            mirror.tick();
    }
    QVERIFY(linesAppended > 0);
    QVERIFY(linesAppended <= appends);
    QByteArray expected(atTheEnd ? "one\ntwo\nthree\n" : "one\nXtwo\nthree\n");
    if (atTheEnd && unended)
        expected += "X";
    for (int n = 1; n <= linesAppended; ++n)
        expected += appendedLine(n);
    if (atTheEnd && !unended)
        expected += "X";
    QCOMPARE(readFile(path("f.log")), expected);
    QCOMPARE(mirror.box.toPlainText(), QString::fromUtf8(expected));
    QVERIFY(!mirror.content.hasUnwrittenEdit());
    // The caret stays right after the key.
    QCOMPARE(mirror.box.textCursor().position(), atTheEnd ? (unended ? 15 : expected.size()) : 5);
}

void tst_Save::typingInTheWindow()
{
    QVERIFY(writeFile(path("notes.txt"), "first line\n"));
    FormMain form;
    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Text1->setText(path("notes.txt"));
    tickAndSettle(form);

    form.Text2->setFocus();
    QTRY_VERIFY(form.Text2->hasFocus());
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("second"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("first line\nsecond"));
    const int caret = form.Text2->textCursor().position();

    tickAndSettle(form); // the file holds what the box shows: nothing is set
    // "first line\n" is 11 bytes and "second" is 6. The tick must accept these 17 as the box's
    // own, since setting the text again could move the caret or break up the undo step checked
    // below.
    QCOMPARE(form.loadedLength(), 17);
    QVERIFY(form.Text2->hasFocus());
    QCOMPARE(form.Text2->textCursor().position(), caret);

    // Typed after a tick, yet the single undo() below has to remove it together with "second".
    // This fails if the tick touches the document in between.
    QTest::keyClicks(form.Text2, QStringLiteral("!"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("first line\nsecond!"));
    tickAndSettle(form);
    // Typing merges into one undo step; undoing it saves what is left.
    form.Text2->undo();
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("first line\n"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("first line\n"));
    // Undo and redo are edits like any other and each one saves: the file goes back to 11 bytes,
    // then forward to 18.
    form.Text2->redo();
    QCOMPARE(readFile(path("notes.txt")), QByteArray("first line\nsecond!"));
}

QTEST_MAIN(tst_Save)
#include "tst_save.moc"
