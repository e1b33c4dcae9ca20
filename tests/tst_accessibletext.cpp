#include "fixtures.h"
#include "mirrorharness.h"
#include "platform/box/lineoffsets.h"
#include "platform/box/linepieces.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTextBlock>

// The content box read and edited as a screen reader does, through its
// accessible text: a long line, which the box holds in pieces, is one line
// with the file's offsets, and what is entered through it reaches the file.
class tst_AccessibleText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsTheFilesText();
    void boundariesGoAcrossJoins_data();
    void boundariesGoAcrossJoins();
    void aRowEndedByAJoinReadsOnIntoTheNext();
    void caretAndSelectionAreOffsetsInTheLine();
    void editsReachTheFileAtTheirOffsets_data();
    void editsReachTheFileAtTheirOffsets();
    void changesAreToldInOffsets_data();
    void changesAreToldInOffsets();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("f.txt")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Numbered words, so that every stretch of the line reads differently: the
// box cuts the line after a space near each piece's length.
QString wordsLine()
{
    QString line;
    for (int i = 0; i < 250; ++i)
        line += QStringLiteral("w%1 ").arg(i, 3, 10, QLatin1Char('0'));
    return line;
}

// One word with no space in it, which the box cuts in the middle.
QString wordLine()
{
    return QStringLiteral("abcdefghij").repeated(70);
}

// A short line, the two long lines, a short line: the file's text.
QString fileText()
{
    return QStringLiteral("Short first line.\n") + wordsLine() + u'\n' + wordLine()
            + QStringLiteral("\nlast\n");
}

int wordsStart()
{
    return int(fileText().indexOf(wordsLine()));
}

int wordStart()
{
    return int(fileText().indexOf(wordLine()));
}

// The first join in the line of words, after the last space within a
// piece's length, and the first in the long word, a piece's length into it.
int wordsJoinAt()
{
    return wordsStart() + int(wordsLine().lastIndexOf(u' ', pieceLength - 1)) + 1;
}
int wordJoinAt()
{
    return wordStart() + int(pieceLength);
}

// The offsets of the joins in the file's text, from the box's pieces.
QList<int> joinOffsets(const QPlainTextEdit &box)
{
    QList<int> joins;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        if (continuesLine(block))
            joins.append(block.position() - 1 - int(joins.size()));
    }
    return joins;
}

QAccessibleTextInterface *textOf(QWidget &box)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    return accessible ? accessible->textInterface() : nullptr;
}

QAccessibleEditableTextInterface *editableTextOf(QWidget &box)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    return accessible ? accessible->editableTextInterface() : nullptr;
}

// The harness with the file loaded, the box shown so that it has rows.
struct Loaded
{
    explicit Loaded(const QString &path) : mirror(path, "UTF-8")
    {
        mirror.tick();
        mirror.box.resize(400, 300);
        mirror.box.show();
    }
    MirrorHarness mirror;
};

} // namespace

void tst_AccessibleText::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeFile(path(), fileText().toUtf8()));
}

void tst_AccessibleText::readsTheFilesText()
{
    Loaded loaded(path());
    ContentBox &box = loaded.mirror.box;
    // The fixture is what it is meant to be: each long line in pieces.
    const QList<int> joins = joinOffsets(box);
    QCOMPARE_GE(joins.size(), 3);
    QAccessibleTextInterface *text = textOf(box);
    QVERIFY(text);

    QCOMPARE(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Value), fileText());
    QCOMPARE(text->characterCount(), fileText().size());
    QCOMPARE(text->text(0, text->characterCount()), fileText());
    for (const int join : joins)
        QCOMPARE(text->text(join - 5, join + 5), fileText().mid(join - 5, 10));
    QCOMPARE(text->text(joins.last(), joins.last()), QString());
}

void tst_AccessibleText::boundariesGoAcrossJoins_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("which"); // -1 before, 0 at, 1 after the offset
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");

    const QString text = fileText();
    const int words = wordsStart();
    const int word = wordStart();
    const int wordsEnd = words + int(wordsLine().size());
    const int wordsJoin = wordsJoinAt();
    const int wordJoin = wordJoinAt();
    QTest::newRow("word after a join")
            << wordsJoin << int(QAccessible::WordBoundary) << 0 << text.mid(wordsJoin, 4) << wordsJoin;
    QTest::newRow("word before a join") << wordsJoin + 1 << int(QAccessible::WordBoundary) << -1
                                        << text.mid(wordsJoin - 5, 4) << wordsJoin - 5;
    QTest::newRow("word cut by a join, from before")
            << wordJoin - 1 << int(QAccessible::WordBoundary) << 0 << wordLine() << word;
    QTest::newRow("word cut by a join, from after")
            << wordJoin + 3 << int(QAccessible::WordBoundary) << 0 << wordLine() << word;
    QTest::newRow("character at a join")
            << wordJoin << int(QAccessible::CharBoundary) << 0 << text.mid(wordJoin, 1) << wordJoin;
    QTest::newRow("character before a join")
            << wordJoin << int(QAccessible::CharBoundary) << -1 << text.mid(wordJoin - 1, 1) << wordJoin - 1;
    QTest::newRow("line end after pieces")
            << wordsEnd << int(QAccessible::CharBoundary) << 0 << QStringLiteral("\n") << wordsEnd;
    QTest::newRow("paragraph in pieces")
            << wordsJoin << int(QAccessible::ParagraphBoundary) << 0 << wordsLine() << words;
    QTest::newRow("paragraph after one in pieces")
            << wordsJoin << int(QAccessible::ParagraphBoundary) << 1 << wordLine() << word;
    QTest::newRow("paragraph before one in pieces")
            << wordJoin << int(QAccessible::ParagraphBoundary) << -1 << wordsLine() << words;
    QTest::newRow("whole text") << wordJoin << int(QAccessible::NoBoundary) << 0 << text << 0;
}

void tst_AccessibleText::boundariesGoAcrossJoins()
{
    QFETCH(int, at);
    QFETCH(int, boundary);
    QFETCH(int, which);
    QFETCH(QString, text);
    QFETCH(int, start);

    Loaded loaded(path());
    QAccessibleTextInterface *accessible = textOf(loaded.mirror.box);
    QVERIFY(accessible);
    const auto type = QAccessible::TextBoundaryType(boundary);
    int foundStart = -1;
    int foundEnd = -1;
    const QString found = which < 0 ? accessible->textBeforeOffset(at, type, &foundStart, &foundEnd)
            : which > 0             ? accessible->textAfterOffset(at, type, &foundStart, &foundEnd)
                                    : accessible->textAtOffset(at, type, &foundStart, &foundEnd);
    QCOMPARE(found, text);
    QCOMPARE(foundStart, start);
    QCOMPARE(foundEnd, start + int(text.size()));
}

// The box wraps its rows, so that where a row ends depends on the font; a
// row that a join ends is read on into the row after it, and the line read
// around a join holds both sides of it.
void tst_AccessibleText::aRowEndedByAJoinReadsOnIntoTheNext()
{
    Loaded loaded(path());
    QAccessibleTextInterface *text = textOf(loaded.mirror.box);
    QVERIFY(text);
    for (const int join : joinOffsets(loaded.mirror.box)) {
        for (const int at : {join - 1, join}) {
            int start = -1;
            int end = -1;
            const QString row = text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
            QVERIFY2(start < join && join < end,
                     qPrintable(QStringLiteral("%1..%2 at %3").arg(start).arg(end).arg(at)));
            QCOMPARE(row, fileText().mid(start, end - start));
            QVERIFY(!row.contains(u'\n'));
        }
    }
    // Without wrapping, a row is the file's whole line.
    loaded.mirror.box.setLineWrapMode(QPlainTextEdit::NoWrap);
    const int join = joinOffsets(loaded.mirror.box).first();
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(join, QAccessible::LineBoundary, &start, &end), wordsLine());
    QCOMPARE(start, wordsStart());
}

void tst_AccessibleText::caretAndSelectionAreOffsetsInTheLine()
{
    Loaded loaded(path());
    ContentBox &box = loaded.mirror.box;
    QAccessibleTextInterface *text = textOf(box);
    QVERIFY(text);
    const int join = joinOffsets(box).last();

    // The caret on either side of a join has the join's offset.
    QTextBlock piece = box.document()->lastBlock();
    while (!continuesLine(piece))
        piece = piece.previous();
    for (const int position : {piece.position() - 1, piece.position()}) {
        QTextCursor caret(box.document());
        caret.setPosition(position);
        box.setTextCursor(caret);
        QCOMPARE(text->cursorPosition(), join);
    }

    // The caret put at an offset is where a key types.
    text->setCursorPosition(join + 2);
    QCOMPARE(text->cursorPosition(), join + 2);
    QTest::keyClicks(&box, QStringLiteral("|"));
    QCOMPARE(readFile(path()), QString(fileText()).insert(join + 2, u'|').toUtf8());

    // A selection across two joins, set and read.
    const int from = joinOffsets(box).at(1) - 3;
    const int to = join + 3;
    text->setSelection(0, from, to);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, from);
    QCOMPARE(end, to);
    QCOMPARE(box.textCursor().selectedText().remove(paragraphBreak),
             QString(fileText()).insert(join + 2, u'|').mid(from, to - from).remove(u'\n'));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
}

void tst_AccessibleText::editsReachTheFileAtTheirOffsets_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text");

    const int wordsJoin = wordsJoinAt();
    const int wordJoin = wordJoinAt();
    QTest::newRow("insert at a join") << wordsJoin << wordsJoin << QStringLiteral("NEW ");
    QTest::newRow("insert at a join in a word") << wordJoin << wordJoin << QStringLiteral("é|");
    QTest::newRow("insert lines at a join") << wordJoin << wordJoin << QStringLiteral("\nnew line\n");
    QTest::newRow("delete across a join") << wordJoin - 7 << wordJoin + 9 << QString();
    QTest::newRow("delete from a join to the line end") << wordJoin << wordStart() + 701 << QString();
    QTest::newRow("delete two whole pieces") << wordsStart() << wordsJoin + 510 << QString();
    QTest::newRow("replace across a join by lines")
            << wordsJoin - 2 << wordsJoin + 2 << QStringLiteral("a\nb");
    QTest::newRow("replace all") << 0 << int(fileText().size()) << QStringLiteral("short\n");
    QTest::newRow("insert at the end")
            << int(fileText().size()) << int(fileText().size()) << QStringLiteral("tail");
}

void tst_AccessibleText::editsReachTheFileAtTheirOffsets()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);

    Loaded loaded(path());
    QAccessibleEditableTextInterface *editable = editableTextOf(loaded.mirror.box);
    QVERIFY(editable);
    if (from == to)
        editable->insertText(from, text);
    else if (text.isEmpty())
        editable->deleteText(from, to);
    else
        editable->replaceText(from, to, text);

    const QString expected = QString(fileText()).replace(from, to - from, text);
    QCOMPARE(QString::fromUtf8(readFile(path())), expected);
    QCOMPARE(textOf(loaded.mirror.box)->text(0, int(expected.size())), expected);
    QCOMPARE(textOf(loaded.mirror.box)->characterCount(), expected.size());
}

void tst_AccessibleText::changesAreToldInOffsets_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("text");

    const int wordJoin = wordJoinAt();
    QTest::newRow("insert at a join") << wordJoin << wordJoin << QStringLiteral("ab");
    QTest::newRow("insert a line at a join") << wordJoin << wordJoin << QStringLiteral("a\nb");
    QTest::newRow("delete across a join") << wordJoin - 3 << wordJoin + 3 << QString();
    QTest::newRow("replace across a join") << wordJoin - 3 << wordJoin + 3 << QStringLiteral("xyz");
}

void tst_AccessibleText::changesAreToldInOffsets()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, text);

    Loaded loaded(path());
    ContentBox &box = loaded.mirror.box;
    QAccessibleEditableTextInterface *editable = editableTextOf(box);
    QVERIFY(editable);
    // What the box's accessible interface tells a screen reader's bridge of
    // each change; the toolkit sends it on only while a bridge is active,
    // which the offscreen platform never is.
    LineOffsets offsets(box.document(), [] { return true; });
    QCOMPARE(offsets.characterCount(), fileText().size());
    QSignalSpy told(&offsets, &LineOffsets::textChanged);

    editable->replaceText(from, to, text);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(), QVariantList({from, to - from, text}));

    // A key typed after the change is told at its offset.
    textOf(box)->setCursorPosition(from);
    told.clear();
    QTest::keyClicks(&box, QStringLiteral("k"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(), QVariantList({from, 0, QStringLiteral("k")}));
    QCOMPARE(offsets.characterCount(), fileText().size() - (to - from) + text.size() + 1);
}

QTEST_MAIN(tst_AccessibleText)
#include "tst_accessibletext.moc"
