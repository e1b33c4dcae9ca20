#include "fuzzsteps.h"
#include "mirror/mirroredbox.h"
#include "platform/box/linepieces.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

// The bytes kept from the box's change notices always equal a full encode of
// the box's text, whatever the edits; and the base kept beside them, the
// bytes last written, is always what was written.
class tst_MirroredBox : public QObject
{
    Q_OBJECT

private slots:
    void keptBytesEqualFullEncode_data();
    void keptBytesEqualFullEncode();
    void showsOnlyWhatDecodesToTheBox();
};

namespace {

QByteArray fullEncode(const QPlainTextEdit &box, const MirroredBox &content)
{
    return content.codePage().encode(fromBoxForm(boxForm(box), content.lineEnd()));
}

// Snippets that exercise the mapping and the encoder: line ends of every
// kind, characters the box or the code page treats specially, surrogate
// pairs and their lone halves, byte escapes and the box's stand-ins.
QString randomSnippet(QRandomGenerator &random)
{
    static const QString snippets[] = {
            QStringLiteral("a"),      QStringLiteral("word "),  QStringLiteral("\n"),
            QStringLiteral("\r\n"),   QStringLiteral("\r"),     QStringLiteral("你好"),
            QStringLiteral("é"),      QStringLiteral("\u00A0"), QStringLiteral("\u2028"),
            QStringLiteral("\u2029"), QStringLiteral("\u240D"), QStringLiteral("\U0001F600"),
            QString(QChar(0xD83D)),   QString(QChar(0xDE00)),   QString(QChar(0xDC81)),
            QString(QChar(0)),        QStringLiteral("\t"),     QStringLiteral("日本"),
            QString(QChar(0xDC01)),   QString(QChar(0xDC03)),   QStringLiteral("\u240A"),
            QStringLiteral("\uFEFF"),
    };
    QString snippet;
    const int count = random.bounded(1, 4);
    for (int i = 0; i < count; ++i)
        snippet += snippets[random.bounded(int(std::size(snippets)))];
    return snippet;
}

// Makes an edit; returns where it ends, or a random position after undo
// or redo.
int randomEdit(QPlainTextEdit &box, QRandomGenerator &random)
{
    QTextCursor cursor(box.document());
    const int length = box.document()->characterCount() - 1;
    int a = random.bounded(length + 1);
    if (random.bounded(3) == 0) {
        // Next to a paragraph break or a join between pieces of a line.
        const QTextBlock block =
                box.document()->findBlockByNumber(random.bounded(box.document()->blockCount()));
        a = std::clamp(block.position() + random.bounded(-3, 4), 0, length);
    }
    const int b = std::min(length, a + random.bounded(6));
    switch (random.bounded(7)) {
    case 0:
        box.undo();
        return std::min(a, box.document()->characterCount() - 1);
    case 1:
        box.redo();
        return std::min(a, box.document()->characterCount() - 1);
    case 2: // delete a stretch, maybe half a pair
        cursor.setPosition(a);
        cursor.setPosition(b, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return cursor.position();
    case 3: { // the program's own insertion, pieces of a line included
        const QString inserted = randomSnippet(random) + pieceJoin + randomSnippet(random);
        replaceInBox(box, a, random.bounded(2) ? a : b, inserted);
        return std::min(a + int(inserted.size()), box.document()->characterCount() - 1);
    }
    default: // insert or replace, as the program does or as the user enters it
        cursor.setPosition(a);
        if (random.bounded(2))
            cursor.setPosition(b, QTextCursor::KeepAnchor);
        cursor.insertText(random.bounded(2) ? randomSnippet(random)
                                            : enteredToBoxForm(randomSnippet(random)));
        return cursor.position();
    }
}

// Whether the position of byte offsets around `from` is found again: the
// first position whose offset reaches it. Checked at the end of an edit and
// a few lines either side, where a merge's start and the caret after it are
// sought.
bool offsetsFoundAgain(const QPlainTextEdit &box, const MirroredBox &content, int from)
{
    const int length = box.document()->characterCount() - 1;
    for (const int step : {-5000, -500, -60, -1, 0, 1, 2, 7, 60, 500, 5000}) {
        int p = std::clamp(from + step, 0, length);
        if (p > 0 && p < length) {
            const QString around = boxFormBetween(*box.document(), p - 1, p + 1);
            if (around[0].isHighSurrogate() && around[1].isLowSurrogate())
                ++p;
        }
        const qsizetype offset = content.byteOffset(p);
        const qsizetype found = content.positionAt(offset);
        if (found > p || content.byteOffset(found) != offset)
            return false;
    }
    return true;
}

} // namespace

void tst_MirroredBox::keptBytesEqualFullEncode_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("loaded");
    QTest::newRow("UTF-8, empty") << QByteArray("UTF-8") << QByteArray();
    QTest::newRow("UTF-8, CRLF file with escapes")
            << QByteArray("UTF-8") << QByteArray("one\r\ntwo \xFF\r\nthree\n\xE4\xBD\xA0");
    QTest::newRow("GBK, empty") << QByteArray("GBK") << QByteArray();
    QTest::newRow("GBK, mixed file") << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA\xC3\r\nab\r\x81\n");
    QTest::newRow("UTF-8, long CRLF lines") << QByteArray("UTF-8")
                                            << QByteArray("ab \xE4\xBD\xA0\r").repeated(5000) + "\r\n"
                    + QByteArray("x \xFF").repeated(9000) + "\r\n";
    QTest::newRow("GBK, long lines") << QByteArray("GBK")
                                     << QByteArray("\xC4\xE3 a\x81").repeated(6000) + "\n\r";
}

void tst_MirroredBox::keptBytesEqualFullEncode()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, loaded);
    QPlainTextEdit box;
    MirroredBox content(&box, CodePage(codePage));
    if (const auto edit = content.editToShow(loaded))
        content.apply(*edit, false);
    QCOMPARE(content.bytes().toByteArray(), loaded);

    // A long text, so that edits fall between remembered byte offsets.
    QTextCursor(box.document())
            .insertText(QString(20000, u'x') + QStringLiteral("\n你") + QString(9000, u'y'));
    // And a long line, which the box holds in pieces.
    const int end = box.document()->characterCount() - 1;
    replaceInBox(
            box, end, end,
            toBoxForm(QStringLiteral("\n") + QStringLiteral("long é line ").repeated(1500), LineEnd::Lf));
    QVERIFY(boxForm(box).contains(pieceJoin));
    QCOMPARE(content.bytes().toByteArray(), fullEncode(box, content));
    box.document()->clearUndoRedoStacks(); // undo takes back only the edits below
    content.setWritten();
    QByteArray written = content.bytes().toByteArray();

    QRandomGenerator random(20261213);
    for (int step = 0, steps = fuzzSteps(); step < steps; ++step) {
        // Now and then the caret moves, anywhere, and the window idles: the
        // bytes there are made ready for a key, and its offset known.
        if (random.bounded(4) == 0) {
            QTextCursor caret = box.textCursor();
            caret.setPosition(random.bounded(box.document()->characterCount()));
            box.setTextCursor(caret);
            QCoreApplication::processEvents();
        }
        const QString before = boxForm(box);
        const int edited = randomEdit(box, random);
        // Now and then: each look encodes a few thousand characters.
        if (step % 32 == 0 && !offsetsFoundAgain(box, content, edited))
            QFAIL(qPrintable(QStringLiteral("step %1: a byte offset after an edit at %2 leads elsewhere")
                                     .arg(step)
                                     .arg(edited)));
        if (content.bytes().toByteArray() != fullEncode(box, content)) {
            QFAIL(qPrintable(QStringLiteral("step %1: kept bytes differ after an edit of \"%2\" (%3 chars)")
                                     .arg(step)
                                     .arg(before.left(40))
                                     .arg(before.size())));
        }
        const ByteChange unwritten = content.unwrittenChange();
        const QByteArray rebuilt =
                written.left(unwritten.from) + unwritten.replacement + written.mid(unwritten.to);
        if (content.base() != written || content.baseSize() != written.size()
            || rebuilt != content.bytes().toByteArray())
            QFAIL(qPrintable(QStringLiteral("step %1: the base is no longer what was written").arg(step)));
        // Now and then a save goes through.
        if (random.bounded(8) == 0) {
            content.setWritten();
            written = content.bytes().toByteArray();
        }
    }
}

void tst_MirroredBox::showsOnlyWhatDecodesToTheBox()
{
    QPlainTextEdit box;
    MirroredBox content(&box, CodePage("GBK"));
    const QByteArray loaded("\xC4\xE3 \x81");
    if (const auto edit = content.editToShow(loaded))
        content.apply(*edit, false);
    QVERIFY(content.shows(loaded));

    // Deleting the space joins the escaped lead byte with the next one: the
    // bytes on disk would now decode to a different character.
    QTextCursor cursor(box.document());
    cursor.setPosition(1);
    cursor.deleteChar();
    QCOMPARE(content.bytes().toByteArray(), QByteArray("\xC4\xE3\x81"));
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("A"));
    QCOMPARE(content.bytes().toByteArray(),
             QByteArray("\xC4\xE3\x81"
                        "A"));
    QVERIFY(!content.shows(content.bytes().toByteArray()));
    const auto edit = content.editToShow(content.bytes().toByteArray());
    QVERIFY(edit.has_value());
    content.apply(*edit, false);
    QCOMPARE(boxForm(box),
             CodePage("GBK").decode("\xC4\xE3\x81"
                                    "A"));

    // Plain typing keeps every character exact: the reload has nothing to do.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("bc"));
    QVERIFY(content.shows(content.bytes().toByteArray()));
}

QTEST_MAIN(tst_MirroredBox)
#include "tst_mirroredbox.moc"
