#include "fixtures.h"
#include "mirror/merge.h"
#include "mirrorharness.h"
#include "platform/systemcalls.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Another program writes the file while the user edits the box: both
// changes reach the file, and the box shows what the file then holds.
class tst_Merge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void changes_data();
    void changes();
    void bothSidesChanged_data();
    void bothSidesChanged();
    void replacedByRenameIsMergedAndUndoKept();
    void unwrittenEditSurvivesTheReload();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Merge::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The merge on its own: base, their change, our change -> bytes.
void tst_Merge::changes_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("merged");

    QTest::newRow("both insert at the end: theirs first")
            << QByteArray("a\n") << QByteArray("a\nlog\n") << QByteArray("a\nX") << QByteArray("a\nlog\nX");
    QTest::newRow("theirs at the end, ours at the start")
            << QByteArray("a\n") << QByteArray("a\nlog\n") << QByteArray("Xa\n") << QByteArray("Xa\nlog\n");
    QTest::newRow("theirs at the start, ours at the end")
            << QByteArray("a\nb\n") << QByteArray("0\na\nb\n") << QByteArray("a\nb\nX") << QByteArray("0\na\nb\nX");
    QTest::newRow("emptied by them, ours at the end")
            << QByteArray("old\nlines\n") << QByteArray() << QByteArray("old\nlines\nX") << QByteArray("X");
    QTest::newRow("emptied by them, ours inside: their deletion of the rest stands")
            << QByteArray("old\nlines\n") << QByteArray() << QByteArray("old\nXlines\n") << QByteArray("Xlines\n");
    QTest::newRow("same bytes changed: ours wins")
            << QByteArray("colour: red\n") << QByteArray("colour: blue\n") << QByteArray("colour: green\n")
            << QByteArray("colour: green\n");
    // One word, which could be one character in some code page: a clash.
    QTest::newRow("ours deletes right before their insertion: ours wins")
            << QByteArray("abcdef") << QByteArray("abcdXYZef") << QByteArray("abef") << QByteArray("abef");
    QTest::newRow("their insertion inside our deletion: ours wins")
            << QByteArray("abcdef") << QByteArray("abcXYZdef") << QByteArray("abef") << QByteArray("abef");
    QTest::newRow("neither changed anything")
            << QByteArray("same") << QByteArray("same") << QByteArray("same") << QByteArray("same");
    // A change inside a double-byte character on their side (GBK 你 C4E3
    // -> 呢 C4D8) and ours after it.
    QTest::newRow("their change inside a character")
            << QByteArray("\xC4\xE3") << QByteArray("\xC4\xD8") << QByteArray("\xC4\xE3!") << QByteArray("\xC4\xD8!");
}

void tst_Merge::changes()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, merged);
    QCOMPARE(mergeThreeWay(base, theirs, ours).bytes, merged);
}

// The same through the box: the user's keys after another program's write.
void tst_Merge::bothSidesChanged_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("byOther");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("append, typing at the end")
            << QByteArray("UTF-8") << QByteArray("log 1\n") << QByteArray("log 1\nlog 2\n") << 6 << 6
            << QStringLiteral("note") << QByteArray("log 1\nlog 2\nnote");
    QTest::newRow("append, typing at the start")
            << QByteArray("UTF-8") << QByteArray("log 1\n") << QByteArray("log 1\nlog 2\n") << 0 << 0
            << QStringLiteral(">> ") << QByteArray(">> log 1\nlog 2\n");
    QTest::newRow("rotated to empty, typing at the end")
            << QByteArray("UTF-8") << QByteArray("log 1\nlog 2\n") << QByteArray() << 12 << 12
            << QStringLiteral("new") << QByteArray("new");
    QTest::newRow("insertion in the middle, typing elsewhere")
            << QByteArray("UTF-8") << QByteArray("one\ntwo\nthree\n") << QByteArray("one\n1.5\ntwo\nthree\n")
            << 13 << 13 << QStringLiteral("!") << QByteArray("one\n1.5\ntwo\nthree!\n");
    QTest::newRow("same bytes changed: the box wins")
            << QByteArray("UTF-8") << QByteArray("colour: red\n") << QByteArray("colour: blue\n") << 8 << 11
            << QStringLiteral("green") << QByteArray("colour: green\n");
    QTest::newRow("same-size rewrite is not seen")
            << QByteArray("UTF-8") << QByteArray("aaaa") << QByteArray("bbbb") << 4 << 4
            << QStringLiteral("!") << QByteArray("aaaa!");
    QTest::newRow("GBK append, typing at the start, CRLF")
            << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA\xC3\r\n")
            << QByteArray("\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7\r\n") << 0 << 0 << QStringLiteral("ab")
            << QByteArray("ab\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7\r\n");
}

void tst_Merge::bothSidesChanged()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, byOther);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);

    QVERIFY(writeFile(path("f.txt"), original));
    MirrorHarness mirror(path("f.txt"), codePage);
    mirror.tick();
    QTextCursor cursor = mirror.box.textCursor();
    cursor.setPosition(selectFrom);
    cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
    mirror.box.setTextCursor(cursor);

    QVERIFY(writeFile(path("f.txt"), byOther));
    QTest::keyClicks(&mirror.box, typed);
    QCOMPARE(readFile(path("f.txt")), expected);
    const QString shown = CodePage(codePage).decode(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(mirror.box.toPlainText(), shown);
    // The caret stays behind what the user typed.
    QCOMPARE(mirror.box.textCursor().position(), shown.indexOf(typed) + typed.size());
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), shown);
    QCOMPARE(readFile(path("f.txt")), expected);
}

void tst_Merge::replacedByRenameIsMergedAndUndoKept()
{
    // Editors and configuration tools save by writing a new file and
    // renaming it over the old one: a new inode, the same document.
    QVERIFY(writeFile(path("notes.txt"), "one\n"));
    MirrorHarness mirror(path("notes.txt"), "UTF-8");
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("A"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\nA"));

    QVERIFY(writeFile(path("new.tmp"), "zero\none\nA"));
    QVERIFY(std::rename(QFile::encodeName(path("new.tmp")).constData(),
                        QFile::encodeName(path("notes.txt")).constData()) == 0);
    QTest::keyClicks(&mirror.box, QStringLiteral("B"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("zero\none\nAB"));
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("zero\none\nAB"));

    // The other program's change is one step of its own, and undoing it
    // is an edit like any other.
    mirror.box.undo();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one\nAB"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\nAB"));
    mirror.box.undo();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one\n"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\n"));
}

void tst_Merge::unwrittenEditSurvivesTheReload()
{
    // The user's edit could not be written; meanwhile another program
    // appends. The tick shows both, and the file still lacks the edit.
    QVERIFY(writeFile(path("log.txt"), "start\n"));
    MirrorHarness mirror(path("log.txt"), "UTF-8");
    mirror.tick();
    {
        CallSwap noRoom(systemCalls().fallocate, &failingFallocate);
        mirror.box.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&mirror.box, QStringLiteral("# "));
        QCOMPARE(readFile(path("log.txt")), QByteArray("start\n"));
        QVERIFY(mirror.content.hasUnwrittenEdit());

        QVERIFY(writeFile(path("log.txt"), "start\nmore\n"));
        mirror.tick();
        QCOMPARE(mirror.box.toPlainText(), QStringLiteral("# start\nmore\n"));
        QCOMPARE(readFile(path("log.txt")), QByteArray("start\nmore\n"));
        QVERIFY(mirror.content.hasUnwrittenEdit());
    }
    // Once there is room, the next save writes both.
    QTest::keyClicks(&mirror.box, QStringLiteral("!"));
    QCOMPARE(readFile(path("log.txt")), QByteArray("# !start\nmore\n"));
}

QTEST_MAIN(tst_Merge)
#include "tst_merge.moc"
