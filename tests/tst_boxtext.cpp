#include "platform/box/boxtext.h"
#include "platform/box/linepieces.h"
#include "platform/codepage/codepage.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

// Text goes into a real text box and comes out unchanged, whatever the box
// would otherwise do to line ends and special characters.
class tst_BoxText : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughBox_data();
    void roundTripThroughBox();
    void escapedLineThroughBox_data();
    void escapedLineThroughBox();
    void dominantLineEnd_data();
    void dominantLineEnd();
    void uniformLineEndsShowAsPlainLines();
    void typedNewLineTakesTheFilesLineEnd();
    void longLinePiecesEndAfterASpace();
};

namespace {

// A line of ordinary words, `size` characters long.
QString wordsLine(qsizetype size)
{
    // The trailing space keeps words apart where one 56-character copy meets the next.
    static const QString words = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit ");
    QString line;
    line.reserve(size);
    while (line.size() < size)
        line += words;
    line.truncate(size);
    return line;
}

// The longest paragraph the box holds: what it must lay out for a key.
int longestParagraph(const QPlainTextEdit &box)
{
    int longest = 0;
    // A block's length counts its paragraph separator, so one is taken off and an empty paragraph
    // measures 0.
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// Whether a piece starts with the second half of a surrogate pair or with a
// mark that belongs to the letter before the join.
bool pieceSplitsACharacter(const QPlainTextEdit &box)
{
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QString before = block.previous().text();
        // Only joins inside a line count: a paragraph after a real line end may start with a mark.
        // A low surrogate counts only when its high half ends the piece before, so a lone one,
        // such as a byte escape, may start a piece. The empty checks guard text[0] and back(),
        // also for the first block, which has no previous one.
        if (continuesLine(block) && !text.isEmpty() && !before.isEmpty()
            && ((text[0].isLowSurrogate() && before.back().isHighSurrogate()) || text[0].isMark()))
            return true;
    }
    return false;
}

// Each byte as the code page's escape for it.
QString escapesOf(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes)
        text += QChar(0xDC00 + uchar(byte));
    return text;
}

} // namespace

void tst_BoxText::roundTripThroughBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("LF") << QStringLiteral("one\ntwo\n");
    QTest::newRow("CRLF") << QStringLiteral("one\r\ntwo\r\n");
    QTest::newRow("lone CR") << QStringLiteral("one\rtwo\r");
    QTest::newRow("mixed") << QStringLiteral("a\r\nb\nc\rd\r\n\r\n\n\r");
    QTest::newRow("CR before CRLF") << QStringLiteral("a\r\r\nb\r\n");
    QTest::newRow("no final line end") << QStringLiteral("last line");
    QTest::newRow("only line ends") << QStringLiteral("\n\n\n");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\n");
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b\n");
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFtext\r\n");
    QTest::newRow("frame markers") << QStringLiteral("\uFDD0x\uFDD1");
    QTest::newRow("the shown CR and LF symbols") << QStringLiteral("\u240D\u240A\r\n\n");
    QTest::newRow("byte escapes") << QStringLiteral("a") + QChar(0xDC80) + QChar(0xDCFF)
                    + QStringLiteral("\n");
    QTest::newRow("escapes of control bytes") << escapesOf("\x01\x02\x03\x04\x05\x06\x07\n") + u'\n';
    QTest::newRow("astral") << QStringLiteral("\U0001F600\n\U0001F600");
    // Their second halves have the values the box gives its own marks, now
    // (U+DD01..U+DD06) or before (U+DC01..U+DC06).
    const QString pairsLikeMarks = QStringLiteral(
            "\U0001F501\U0001F502\U0001F503\U0001F504\U0001F505\U0001F506"
            "\U0001F401\U0001F402\U0001F403\U0001F404\U0001F405\U0001F406\U0001F001\U0001F105");
    QTest::newRow("astral, second halves like the box's marks") << pairsLikeMarks + u'\n' + pairsLikeMarks;
    QTest::newRow("the same in a long line") << wordsLine(300) + pairsLikeMarks.repeated(100) + u'\n';
    QTest::newRow("tab and form feed") << QStringLiteral("\t\f\v");

    // Long lines, held by the box in pieces.
    QTest::newRow("10 KB line") << wordsLine(10 * 1024);
    QTest::newRow("100 KB line between CRLF lines")
            << QStringLiteral("first\r\n") + wordsLine(100 * 1024) + QStringLiteral("\r\nlast\r\n");
    QTest::newRow("1 MB line between CR lines, a stray LF in it")
            << QStringLiteral("a\rb\r") + wordsLine(512 * 1024) + u'\n' + wordsLine(512 * 1024) + u'\r';
    QTest::newRow("long lines, mixed line ends")
            << wordsLine(9000) + QStringLiteral("\r\n") + wordsLine(9000) + u'\n' + wordsLine(9000) + u'\r';
    QTest::newRow("long line without spaces, of pairs and marks") << QString(5001, u'x')
                    + QStringLiteral("\U0001F600").repeated(3000) + QStringLiteral("e\u0301").repeated(3000);
    QTest::newRow("long line of escapes and symbols")
            << (QStringLiteral("\u240D\u2029\uFDD0 ") + QChar(0xDC81)).repeated(3000)
                    + QStringLiteral("\n\n");
    QTest::newRow("long line of spaces") << QString(20000, u' ');
    QTest::newRow("long line of escapes of control bytes")
            << escapesOf(QByteArray("\x06 \x01\x02\x03\x04\x05").repeated(1000)) + u'\n';
}

void tst_BoxText::roundTripThroughBox()
{
    QFETCH(QString, text);
    QPlainTextEdit box;
    box.setPlainText(QStringLiteral("something else\nentirely"));
    const LineEnd lineEnd = ::dominantLineEnd(text);

    const QString form = toBoxForm(text, lineEnd);
    replaceInBox(box, 0, int(boxForm(box).size()), form);
    QCOMPARE(fromBoxForm(boxForm(box), lineEnd), text);
    QCOMPARE_LE(longestParagraph(box), pieceLength);
    QVERIFY(!pieceSplitsACharacter(box));
    // Lines short enough for one piece are one paragraph each.
    const QList<QStringView> lines = QStringView(form).split(paragraphBreak);
    if (std::all_of(lines.cbegin(), lines.cend(),
                    [](QStringView line) { return line.size() <= pieceLength; }))
        QCOMPARE(box.document()->blockCount(), lines.size());

    // The fast way in, for a text that replaces nearly all the box holds.
    resetBox(box, QStringLiteral("x"));
    resetBox(box, toBoxForm(text, lineEnd));
    QCOMPARE(fromBoxForm(boxForm(box), lineEnd), text);
    QCOMPARE_LE(longestParagraph(box), pieceLength);
}

void tst_BoxText::escapedLineThroughBox_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    // TSCII writes U+0BB8 and U+0BC1 side by side as 0x8A 0xA4: read as
    // they stand, the bytes would be written back otherwise, so the whole
    // line, control bytes and all, is held as escapes.
    const QByteArray line("\x01\x02\x03\x04\x05\x06\x85\xA4\n");
    QTest::newRow("TSCII line") << QByteArray("TSCII") << QByteArray("first\n") + line + "last\n";
    QTest::newRow("TSCII line in pieces")
            << QByteArray("TSCII") << line.repeated(100).replace('\n', ' ') + '\n';
}

// Text with a line the code page holds as escapes, selected, deleted and put
// back by undo, as the user would: the box then writes the same bytes.
void tst_BoxText::escapedLineThroughBox()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    const QString text = cp.decode(bytes);
    QVERIFY(text.contains(QChar(0xDC01)));
    const LineEnd lineEnd = ::dominantLineEnd(text);
    QPlainTextEdit box;
    resetBox(box, toBoxForm(text, lineEnd));

    QTextCursor cursor(box.document());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // One step for undo, as a key's edit is.
    cursor.beginEditBlock();
    removeSelection(cursor);
    cursor.endEditBlock();
    QVERIFY(box.document()->isEmpty());
    box.document()->undo();
    QCOMPARE(cp.encode(fromBoxForm(boxForm(box), lineEnd)).toHex(' '), bytes.toHex(' '));
}

void tst_BoxText::dominantLineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineEnd>("expected");
    QTest::newRow("none") << QStringLiteral("abc") << LineEnd::Lf;
    QTest::newRow("LF") << QStringLiteral("a\nb\n") << LineEnd::Lf;
    QTest::newRow("CRLF") << QStringLiteral("a\r\nb\r\n") << LineEnd::CrLf;
    QTest::newRow("CR") << QStringLiteral("a\rb\r") << LineEnd::Cr;
    // The LF within a CRLF must not count by itself: that would make three LF against two CRLF
    // here.
    QTest::newRow("mostly CRLF") << QStringLiteral("a\r\nb\r\nc\n") << LineEnd::CrLf;
    QTest::newRow("tie goes to LF") << QStringLiteral("a\r\nb\n") << LineEnd::Lf;
}

void tst_BoxText::dominantLineEnd()
{
    QFETCH(QString, text);
    QFETCH(LineEnd, expected);
    QCOMPARE(::dominantLineEnd(text), expected);
}

void tst_BoxText::uniformLineEndsShowAsPlainLines()
{
    QPlainTextEdit box;
    const QString text = QStringLiteral("one\r\ntwo\r\nthree");
    replaceInBox(box, 0, 0, toBoxForm(text, ::dominantLineEnd(text)));
    QCOMPARE(box.toPlainText(), QStringLiteral("one\ntwo\nthree"));
}

void tst_BoxText::typedNewLineTakesTheFilesLineEnd()
{
    QPlainTextEdit box;
    const QString text = QStringLiteral("one\r\ntwo");
    const LineEnd lineEnd = ::dominantLineEnd(text);
    replaceInBox(box, 0, 0, toBoxForm(text, lineEnd));
    box.moveCursor(QTextCursor::End);
    // The key adds a plain paragraph break, which fromBoxForm writes as CRLF because that is the
    // line end passed to it.
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, QStringLiteral("x"));
    QCOMPARE(fromBoxForm(boxForm(box), lineEnd), QStringLiteral("one\r\ntwo\r\nx"));
}

void tst_BoxText::longLinePiecesEndAfterASpace()
{
    // A join then shows as an ordinary wrap between two words.
    const QString line = wordsLine(100 * 1024);
    const QString box = toBoxForm(line, LineEnd::Lf);
    const QList<QStringView> pieces = QStringView(box).split(pieceJoin);
    QCOMPARE_GT(pieces.size(), 1);
    // The last piece is skipped: it stops where the line does, at any length and perhaps mid-word.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        QVERIFY2(pieces[i].endsWith(u' '), qPrintable(pieces[i].right(20).toString()));
        QCOMPARE_LE(pieces[i].size(), pieceLength);
        QCOMPARE_GT(pieces[i].size(), pieceLength * 7 / 8);
    }
    QCOMPARE(QString(box).remove(pieceJoin), line);

    // Pieces depend only on the text before them: text added to the line
    // keeps every whole piece as it was.
    const QString longer = toBoxForm(line + wordsLine(10000), LineEnd::Lf);
    const qsizetype lastJoin = box.lastIndexOf(pieceJoin);
    // The text after the last join is left out, as that piece may grow with the added words; the +
    // 1 keeps the join itself in the comparison.
    QCOMPARE(QStringView(longer).first(lastJoin + 1), QStringView(box).first(lastJoin + 1));
}

QTEST_MAIN(tst_BoxText)
#include "tst_boxtext.moc"
