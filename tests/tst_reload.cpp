#include "fixtures.h"
#include "formsettle.h"
#include "mirrorharness.h"
#include "platform/system/fileslot.h"
#include "platform/box/linepieces.h"
#include "window/formmain.h"

#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// The reload runs on the timer's tick: these tests call the tick directly.
class tst_Reload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstLoadThenOnlyOnSizeChange();
    void emptyFileAtStartIsNotLoaded();
    void sameSizeSwitchShowsTheSecondFile_data();
    void sameSizeSwitchShowsTheSecondFile();
    void notOrdinaryFilesMatchNothing_data();
    void notOrdinaryFilesMatchNothing();
    void fileEmptiedAfterLoadEmptiesBox();
    void tooLargeFileIsSaidAndLeftAlone();
    void unreadableFileIsSaidAtTheFirstTick_data();
    void unreadableFileIsSaidAtTheFirstTick();
    void shortReadFails();
    void boxStaysTheUsers();
    void wholeNewTextTakesTheCaretToItsStart();
    void backgroundWindowKeepsItsFocus();
    void anotherFilesTextCannotBeUndone();
    void timerTicksEverySecond();
    void longLineReloads_data();
    void longLineReloads();
    void caretStaysAsTypingMakesALongLine();
    void anotherProgramsAppend_data();
    void anotherProgramsAppend();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    void type(FormMain &form, const QString &path) { form.Text1->setText(path); }
    // Names each file in turn, each shown at a tick of its own.
    void showInTurn(FormMain &form, std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            type(form, path(name));
            tickAndSettle(form);
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Reload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Reload::firstLoadThenOnlyOnSizeChange()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(writeFile(path("notes.txt"), "hello"));
    type(form, path("notes.txt"));

    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("hello"));
    QCOMPARE(form.loadedLength(), 5);

    // Same size, new bytes: keyed on size alone, so the box keeps its text.
    QVERIFY(writeFile(path("notes.txt"), "HELLO"));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("hello"));

    QVERIFY(writeFile(path("notes.txt"), "hello, world"));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("hello, world"));
    QCOMPARE(form.loadedLength(), 12);
}

void tst_Reload::emptyFileAtStartIsNotLoaded()
{
    FormMain form;
    settleEachEdit(form);
    form.Text2->setPlainText(QStringLiteral("typed before"));
    QVERIFY(writeFile(path("empty.txt"), ""));
    type(form, path("empty.txt"));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("typed before"));
    QCOMPARE(form.loadedLength(), 0);
}

void tst_Reload::sameSizeSwitchShowsTheSecondFile_data()
{
    // How the path shown comes to name b.txt instead of a.txt.
    QTest::addColumn<QString>("how");
    QTest::newRow("another path typed") << QStringLiteral("typed");
    QTest::newRow("moved over the path") << QStringLiteral("moved");
    QTest::newRow("link pointed at another file") << QStringLiteral("linked");
}

void tst_Reload::sameSizeSwitchShowsTheSecondFile()
{
    // The size alone cannot tell another file from the one shown: the box
    // would show the first under the second's path, and a key would write
    // the first file's text over the second.
    QFETCH(QString, how);
    FormMain form;
    settleEachEdit(form);
    QVERIFY(writeFile(path("a.txt"), "first"));
    QVERIFY(writeFile(path("b.txt"), "other"));
    const QByteArray link = QFile::encodeName(path("link.txt"));
    QVERIFY(::symlink("a.txt", link.constData()) == 0);
    showInTurn(form, {how == u"linked" ? "link.txt" : "a.txt"});
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("first"));
    if (how == u"typed") {
        showInTurn(form, {"b.txt"});
    } else if (how == u"moved") {
        QVERIFY(::rename(QFile::encodeName(path("b.txt")).constData(),
                         QFile::encodeName(path("a.txt")).constData())
                == 0);
        tickAndSettle(form);
    } else {
        QVERIFY(::unlink(link.constData()) == 0 && ::symlink("b.txt", link.constData()) == 0);
        tickAndSettle(form);
    }
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("other"));
    QCOMPARE(form.loadedLength(), 5);
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("!"));
    QCOMPARE(readFile(how == u"moved" ? path("a.txt") : path("b.txt")), QByteArray("other!"));
    if (how != u"moved")
        QCOMPARE(readFile(path("a.txt")), QByteArray("first"));
}

void tst_Reload::notOrdinaryFilesMatchNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    for (const NotOrdinaryFile &file : notOrdinaryFiles)
        QTest::newRow(file.row) << QString::fromLatin1(file.name) << QString();
    QTest::newRow("trailing separator") << QStringLiteral("plain.txt") << QStringLiteral("/");
    QTest::newRow("leading space") << QStringLiteral("plain.txt") << QStringLiteral(" ");
    QTest::newRow("wildcard") << QStringLiteral("plain.txt") << QStringLiteral("*");
}

void tst_Reload::notOrdinaryFilesMatchNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QVERIFY(makeNotOrdinaryFiles(m_dir->path()));
    QVERIFY(writeFile(path("plain.txt"), "plain text"));

    FormMain form;

    settleEachEdit(form);
    form.Text2->setPlainText(QStringLiteral("unchanged"));
    QString typedPath = m_dir->filePath(name);
    if (typed == u' ')
        typedPath.prepend(typed);
    else if (typed == u'*')
        typedPath = m_dir->filePath(QStringLiteral("plain.*"));
    else
        typedPath += typed;
    type(form, typedPath);

    tickAndSettle(form); // a FIFO would hang a blocking open here
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("unchanged"));
    QCOMPARE(form.loadedLength(), 0);
}

void tst_Reload::fileEmptiedAfterLoadEmptiesBox()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(writeFile(path("log.txt"), "some lines\n"));
    type(form, path("log.txt"));
    tickAndSettle(form);
    QVERIFY(writeFile(path("log.txt"), ""));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QString());
    QCOMPARE(form.loadedLength(), 0);
}

void tst_Reload::tooLargeFileIsSaidAndLeftAlone()
{
    // A sparse file of 2.2 GiB: its size does not fit the length. Nothing
    // is read or remembered, the window says why with the size, and a key
    // still goes to the file the box shows.
    const QString big = path("big.bin");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const qint64 size = qint64(2200) * 1024 * 1024;
    if (!file.resize(size) || !file.flush())
        QSKIP("the file system here cannot hold a sparse 2.2 GiB file");
    file.close();
    const blkcnt_t blocks = statOf(big).st_blocks;

    FormMain form;

    settleEachEdit(form);
    QVERIFY(writeFile(path("small.txt"), "abc"));
    type(form, path("small.txt"));
    tickAndSettle(form);
    QCOMPARE(form.showFailure(), std::nullopt);
    type(form, big);
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(form.loadedLength(), 3);
    QVERIFY(form.Text2->isEnabled());
    const QString said = form.showFailure().value_or(QString());
    QVERIFY2(said.contains(QLocale().formattedDataSize(size)), qPrintable(said));
    QVERIFY2(form.Text2->toolTip().contains(said), qPrintable(form.Text2->toolTip()));

    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("!"));
    tickAndSettle(form);
    QCOMPARE(statOf(big).st_size, size);
    QCOMPARE(statOf(big).st_blocks, blocks);
    QCOMPARE(readFile(path("small.txt")), QByteArray("abc!"));
    QVERIFY(form.showFailure().has_value());

    // Naming a file it can show ends the word.
    type(form, path("small.txt"));
    tickAndSettle(form);
    QCOMPARE(form.showFailure(), std::nullopt);
    QVERIFY(form.Text2->toolTip().isEmpty());
}

void tst_Reload::unreadableFileIsSaidAtTheFirstTick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("permission denied") << QString() << qt_error_string(EACCES);
    // A size of 0 that reads as text, and refuses the writes a save makes.
    QTest::newRow("a file of the system's own") << QStringLiteral("/proc/self/status") << QString();
    QTest::newRow("a device") << QStringLiteral("/dev/zero") << QString();
}

void tst_Reload::unreadableFileIsSaidAtTheFirstTick()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString locked = path("locked.txt");
    QVERIFY(writeFile(locked, "nobody may read this"));
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const WithoutAccessOverride asOwner;
    if (name.isEmpty() && !asOwner && ::geteuid() == 0)
        QSKIP("root here cannot give up its right to read any file");

    FormMain form;
    settleEachEdit(form);
    type(form, name.isEmpty() ? locked : name);
    tickAndSettle(form);
    const QString said = form.showFailure().value_or(QString());
    QVERIFY2(!said.isEmpty(), "the first tick said nothing");
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(form.Text2->toolTip().contains(said), qPrintable(form.Text2->toolTip()));
    QCOMPARE(form.Text2->toPlainText(), QString());
    QCOMPARE(form.saveFailure(), std::nullopt);

    // It is said as long as the path names it, and goes with the path.
    tickAndSettle(form);
    QCOMPARE(form.showFailure(), said);
    QVERIFY(writeFile(path("readable.txt"), "text"));
    type(form, path("readable.txt"));
    tickAndSettle(form);
    QCOMPARE(form.showFailure(), std::nullopt);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("text"));
}

void tst_Reload::shortReadFails()
{
    QVERIFY(writeFile(path("short.txt"), "four"));
    FileSlot slot;
    QVERIFY(slot.openForBytes(path("short.txt")));
    QVERIFY(!slot.readBytes(5).has_value());
    QCOMPARE(slot.readBytes(4).value(), QByteArray("four"));
    QCOMPARE(slot.readBytes(0).value(), QByteArray());
}

void tst_Reload::boxStaysTheUsers()
{
    FormMain form;
    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(writeFile(path("doc.txt"), "alpha\nbeta\ngamma\n"));
    type(form, path("doc.txt"));
    tickAndSettle(form);

    form.Text2->setFocus();
    QTRY_VERIFY(form.Text2->hasFocus());
    QTextCursor cursor = form.Text2->textCursor();
    cursor.setPosition(6); // start of "beta"
    cursor.setPosition(10, QTextCursor::KeepAnchor); // "beta" selected
    form.Text2->setTextCursor(cursor);
    QVERIFY(!form.Text2->document()->isUndoAvailable()); // a first load is no user's edit

    // Another program rewrites the first line.
    QVERIFY(writeFile(path("doc.txt"), "ALPHA!\nbeta\ngamma\n"));
    tickAndSettle(form);

    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("ALPHA!\nbeta\ngamma\n"));
    QVERIFY(form.Text2->hasFocus());
    QCOMPARE(form.Text2->textCursor().selectedText(), QStringLiteral("beta"));
    QCOMPARE(form.Text1->selectedText(), QString());
    // The reload is one step the user can undo, not a reset of the history.
    form.Text2->undo();
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("alpha\nbeta\ngamma\n"));
    QVERIFY(!form.Text2->document()->isUndoAvailable());
}

void tst_Reload::wholeNewTextTakesTheCaretToItsStart()
{
    // Nothing of the user's is left to stand beside: the caret goes to the
    // edge of the new text rather than somewhere inside it.
    FormMain form;
    settleEachEdit(form);
    QVERIFY(writeFile(path("doc.txt"), "first version of the text\n"));
    type(form, path("doc.txt"));
    tickAndSettle(form);
    QTextCursor cursor = form.Text2->textCursor();
    cursor.setPosition(6);
    form.Text2->setTextCursor(cursor);

    QVERIFY(writeFile(path("doc.txt"), "ENTIRELY DIFFERENT\r\nCONTENT\r\n"));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("ENTIRELY DIFFERENT\nCONTENT\n"));
    QCOMPARE(form.Text2->textCursor().position(), 0);
}

void tst_Reload::backgroundWindowKeepsItsFocus()
{
    // Another program changes the file while the user works there: coming
    // back, the user finds the caret where it was.
    FormMain form; // never shown, so never the active window
    QVERIFY(writeFile(path("doc.txt"), "one"));
    type(form, path("doc.txt"));
    form.Text2->setFocus();
    QCOMPARE(form.focusWidget(), form.Text2);
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("one"));
    QCOMPARE(form.focusWidget(), form.Text2);
}

void tst_Reload::anotherFilesTextCannotBeUndone()
{
    // Undoing the load of b.txt would write a.txt's text over b.txt.
    FormMain form;
    settleEachEdit(form);
    QVERIFY(writeFile(path("a.txt"), "base\n"));
    QVERIFY(writeFile(path("b.txt"), "precious\n"));
    showInTurn(form, {"a.txt", "b.txt"});
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("precious\n"));
    QVERIFY(!form.Text2->document()->isUndoAvailable());
    form.Text2->undo();
    QCOMPARE(readFile(path("b.txt")), QByteArray("precious\n"));
}

void tst_Reload::timerTicksEverySecond()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1000);
    QVERIFY(writeFile(path("t.txt"), "ticked"));
    type(form, path("t.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(form.Text2->toPlainText(), QStringLiteral("ticked"), 3000);
}

void tst_Reload::longLineReloads_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Whether the box takes only the end of the text, or starts afresh.
    QTest::addColumn<bool>("onlyTheEnd");
    const QByteArray words = QByteArray("words of a long record, ").repeated(4000); // 96 KB
    const QByteArray gbk = QByteArray("\xC4\xE3\xBA\xC3 ab ").repeated(12000);
    QTest::newRow("UTF-8, appended to the long line")
            << QByteArray("UTF-8") << "head\n" + words << "head\n" + words + "and more" << true;
    QTest::newRow("UTF-8, a line end and a line appended")
            << QByteArray("UTF-8") << words << words + "\r\nnext" << true;
    QTest::newRow("GBK, appended to the long line") << QByteArray("GBK") << gbk << gbk + "\xCA\xC0" << true;
    QTest::newRow("UTF-8, replaced by another long line")
            << QByteArray("UTF-8") << words << QByteArray("other text, ").repeated(9000) << false;
}

void tst_Reload::longLineReloads()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, onlyTheEnd);

    QVERIFY(writeFile(path("log.txt"), before));
    MirrorHarness mirror(path("log.txt"), codePage);
    mirror.tick();
    QCOMPARE(mirror.content.bytes().toByteArray(), before);

    QVERIFY(writeFile(path("log.txt"), after));
    QSignalSpy changes(mirror.box.document(), &QTextDocument::contentsChange);
    mirror.tick();
    const CodePage cp(codePage);
    const QString text = cp.decode(after);
    QCOMPARE(fromBoxForm(boxForm(mirror.box), dominantLineEnd(text)), text);
    QCOMPARE(mirror.content.bytes().toByteArray(), after);
    QCOMPARE(readFile(path("log.txt")), after);
    for (QTextBlock block = mirror.box.document()->begin(); block.isValid(); block = block.next())
        QCOMPARE_LE(block.length() - 1, pieceLength);
    if (onlyTheEnd) {
        // The pieces before the last one stay: nothing lays them out again.
        QVERIFY(!changes.isEmpty());
        for (const QList<QVariant> &change : changes)
            QVERIFY2(change.at(0).toInt() >= before.size() / 2 - pieceLength,
                     qPrintable(change.at(0).toString()));
    }

    // Typing goes on at the end, in the same line.
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("!"));
    QCOMPARE(readFile(path("log.txt")), after + "!");
}

void tst_Reload::anotherProgramsAppend_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // A key typed at the end before the tick: the save merges.
    QTest::addColumn<bool>("keyFirst");
    // Whether the box takes only its last line and what follows, or more.
    QTest::addColumn<bool>("onlyTheEnd");
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines += "line " + QByteArray::number(i) + " of a log that another program writes\n";
    QByteArray crlf = lines;
    crlf.replace("\n", "\r\n");
    const QByteArray gbk = lines + "\xC4\xE3\xBA\xC3\n";
    const QByteArray half = lines + "a last line with";
    const QByteArray split = lines + "\xE4\xB8";
    const QByteArray longLine = QByteArray("words of a long record, ").repeated(400);

    for (const bool keyFirst : {false, true}) {
        const char *how = keyFirst ? ", a key typed first" : "";
        QTest::addRow("lines%s", how)
                << QByteArray("UTF-8") << lines << lines + "one MARK more\nand another\n"
                << keyFirst << true;
        QTest::addRow("the last line finished, another begun%s", how)
                << QByteArray("UTF-8") << half << half + " its MARK end\nnext" << keyFirst << true;
        QTest::addRow("CRLF lines%s", how) << QByteArray("UTF-8") << crlf << crlf + "more MARK\r\nlines\r\n"
                                           << keyFirst << true;
        QTest::addRow("GBK lines%s", how) << QByteArray("GBK") << gbk << gbk + "\xCA\xC0 MARK \xBD\xE7\n"
                                          << keyFirst << true;
        QTest::addRow("a character completed by the append%s", how)
                << QByteArray("UTF-8") << split << split + "\xAD MARK\n"
                << keyFirst << true;
        QTest::addRow("a long line's end%s", how)
                << QByteArray("UTF-8") << longLine << longLine + "and MARK more words" << keyFirst << true;
        QTest::addRow("a stray CR%s", how) << QByteArray("UTF-8") << lines << lines + "x\ry MARK\n"
                                           << keyFirst << true;
        // Every line changes its form: the whole text is shown again.
        QTest::addRow("CRLF now the commonest%s", how)
                << QByteArray("UTF-8") << QByteArray("a\nb\n") << QByteArray("a\nb\nc\r\nd\r\ne MARK\r\n")
                << keyFirst << false;
    }
    QTest::newRow("the last line rewritten") << QByteArray("UTF-8") << half << lines + "the MARK last line\n"
                                             << false << true;
    QTest::newRow("a line before the last one changed")
            << QByteArray("UTF-8") << half << QByteArray(half).replace("line 2999", "line MARK 2999") << false
            << false;
}

void tst_Reload::anotherProgramsAppend()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, keyFirst);
    QFETCH(bool, onlyTheEnd);
    const CodePage cp(codePage);
    QVERIFY(writeFile(path("log.txt"), before));
    MirrorHarness mirror(path("log.txt"), codePage);
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    const int lastLine = mirror.box.document()->lastBlock().position();
    QSignalSpy changes(mirror.box.document(), &QTextDocument::contentsChange);

    // Written in place, as a program that appends or rewrites a log does.
    QFile file(path("log.txt"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(after), after.size());
    QVERIFY(file.resize(after.size()));
    file.close();
    QByteArray expected = after;
    if (keyFirst) {
        QTest::keyClicks(&mirror.box, QStringLiteral("k"));
        expected += "k";
    }
    mirror.tick();
    const QString text = cp.decode(expected);
    QCOMPARE(mirror.content.lineEnd(), dominantLineEnd(text));
    const QString shown = fromBoxForm(boxForm(mirror.box), mirror.content.lineEnd());
    QVERIFY2(shown == text, firstDifference(shown, text));
    QVERIFY2(mirror.content.bytes().toByteArray() == expected,
             firstDifference(mirror.content.bytes().toByteArray(), expected));
    QVERIFY2(readFile(path("log.txt")) == expected, firstDifference(readFile(path("log.txt")), expected));
    if (onlyTheEnd) {
        // The lines before the box's last one stay: nothing decodes or lays
        // them out again.
        QVERIFY(!changes.isEmpty());
        for (const QList<QVariant> &change : changes)
            QVERIFY2(change.at(0).toInt() >= lastLine,
                     qPrintable(QStringLiteral("%1 < %2").arg(change.at(0).toInt()).arg(lastLine)));
    }
    // One step the user can undo, unless every line changed its form.
    if (mirror.content.lineEnd() == dominantLineEnd(cp.decode(before)))
        QVERIFY(mirror.box.document()->isUndoAvailable());

    // Keys land where they are typed: in the new text, at the end and at
    // the start.
    mirror.box.moveCursor(QTextCursor::Start);
    QVERIFY(mirror.box.find(QStringLiteral("MARK")));
    QTextCursor cursor = mirror.box.textCursor();
    cursor.setPosition(cursor.selectionStart());
    mirror.box.setTextCursor(cursor);
    QTest::keyClicks(&mirror.box, QStringLiteral("m"));
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("e"));
    mirror.box.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&mirror.box, QStringLiteral("s"));
    const QByteArray saved = "s" + expected.replace("MARK", "mMARK") + "e";
    QVERIFY2(readFile(path("log.txt")) == saved, firstDifference(readFile(path("log.txt")), saved));
}

void tst_Reload::caretStaysAsTypingMakesALongLine()
{
    // The user types a line longer than a piece while another program
    // appends: each reload holds the line in pieces anew, and the caret
    // stays between the same characters.
    QVERIFY(writeFile(path("log.txt"), "start\n"));
    MirrorHarness mirror(path("log.txt"), "UTF-8");
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::Start);
    QByteArray typed, appended;
    for (int i = 0; i < 3 * pieceLength; ++i) {
        const char c = char('a' + i % 26);
        QTest::keyClick(&mirror.box, c);
        typed += c;
        if (i % 50 == 49) {
            const QByteArray line = "appended " + QByteArray::number(i) + "\n";
            appended += line;
            QVERIFY(writeFile(path("log.txt"), readFile(path("log.txt")) + line));
            mirror.tick();
        }
    }
    QCOMPARE(readFile(path("log.txt")), typed + "start\n" + appended);
    QCOMPARE(mirror.box.plainText(), QString::fromLatin1(typed + "start\n" + appended));
}

QTEST_MAIN(tst_Reload)
#include "tst_reload.moc"
