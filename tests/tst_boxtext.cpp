#include "platform/boxtext.h"

#include <QPlainTextEdit>
#include <QTest>

// Text goes into a real text box and comes out unchanged, whatever the box
// would otherwise do to line ends and special characters.
class tst_BoxText : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughBox_data();
    void roundTripThroughBox();
    void dominantLineEnd_data();
    void dominantLineEnd();
    void uniformLineEndsShowAsPlainLines();
    void typedNewLineTakesTheFilesLineEnd();
};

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
    QTest::newRow("byte escapes") << QStringLiteral("a") + QChar(0xDC80) + QChar(0xDCFF) + QStringLiteral("\n");
    QTest::newRow("astral") << QStringLiteral("\U0001F600\n\U0001F600");
    QTest::newRow("tab and form feed") << QStringLiteral("\t\f\v");
}

void tst_BoxText::roundTripThroughBox()
{
    QFETCH(QString, text);
    QPlainTextEdit box;
    box.setPlainText(QStringLiteral("something else\nentirely"));
    const LineEnd lineEnd = ::dominantLineEnd(text);

    replaceInBox(box, 0, int(boxForm(box).size()), toBoxForm(text, lineEnd));

    QCOMPARE(fromBoxForm(boxForm(box), lineEnd), text);
}

void tst_BoxText::dominantLineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineEnd>("expected");
    QTest::newRow("none") << QStringLiteral("abc") << LineEnd::Lf;
    QTest::newRow("LF") << QStringLiteral("a\nb\n") << LineEnd::Lf;
    QTest::newRow("CRLF") << QStringLiteral("a\r\nb\r\n") << LineEnd::CrLf;
    QTest::newRow("CR") << QStringLiteral("a\rb\r") << LineEnd::Cr;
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
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, QStringLiteral("x"));
    QCOMPARE(fromBoxForm(boxForm(box), lineEnd), QStringLiteral("one\r\ntwo\r\nx"));
}

QTEST_MAIN(tst_BoxText)
#include "tst_boxtext.moc"
