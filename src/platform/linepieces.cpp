#include "platform/linepieces.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr QChar paragraphBreak(0x2029);
constexpr int continuesLineProperty = QTextFormat::UserProperty + 1;

// How far before the piece's length a space is looked for.
constexpr qsizetype spaceReach = pieceLength / 8;

// Where the piece that starts at `from` ends, in a paragraph ending at `end`.
qsizetype pieceEnd(QStringView box, qsizetype from)
{
    const qsizetype longest = from + pieceLength;
    for (qsizetype i = longest; i > longest - spaceReach; --i) {
        if (box[i - 1] == u' ')
            return i;
    }
    // No space: never part a surrogate pair, nor a mark from its letter.
    qsizetype cut = longest;
    while (cut > from + 1 && ((box[cut].isLowSurrogate() && box[cut - 1].isHighSurrogate()) || box[cut].isMark()))
        --cut;
    return cut;
}

QTextBlockFormat withContinuesLine(QTextBlockFormat format, bool continues)
{
    if (continues)
        format.setProperty(continuesLineProperty, true);
    else
        format.clearProperty(continuesLineProperty);
    return format;
}

bool isBreak(QChar c)
{
    return c == paragraphBreak || c == pieceJoin;
}

} // namespace

QString withPieces(QStringView box)
{
    QString out;
    out.reserve(box.size() + 2 * (box.size() / pieceLength + 1));
    qsizetype start = 0;
    const qsizetype n = box.size();
    while (start <= n) {
        qsizetype end = box.indexOf(paragraphBreak, start);
        if (end < 0)
            end = n;
        qsizetype from = start;
        while (end - from > pieceLength) {
            const qsizetype cut = pieceEnd(box, from);
            out.append(box.sliced(from, cut - from));
            out.append(pieceJoin);
            from = cut;
        }
        out.append(box.sliced(from, end - from));
        if (end < n)
            out.append(paragraphBreak);
        start = end + 1;
    }
    return out;
}

bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(continuesLineProperty);
}

void markContinuesLine(const QTextBlock &block)
{
    QTextCursor cursor(block);
    cursor.setBlockFormat(withContinuesLine(block.blockFormat(), true));
}

bool mayHoldPieces(const QTextDocument &document)
{
    const QList<QTextFormat> formats = document.allFormats();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [](const QTextFormat &f) { return f.boolProperty(continuesLineProperty); });
}

void insertBoxForm(QTextCursor &cursor, QStringView boxText)
{
    // The toolkit's own insertion gives every new paragraph the format of
    // the one it is typed into, which would make a new line a piece.
    const bool plain = !continuesLine(cursor.block()) && !boxText.contains(pieceJoin);
    if (plain) {
        cursor.insertText(boxText.toString());
        return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < boxText.size(); ++i) {
        if (!isBreak(boxText[i]))
            continue;
        if (i > start)
            cursor.insertText(boxText.sliced(start, i - start).toString());
        cursor.insertBlock(withContinuesLine(cursor.blockFormat(), boxText[i] == pieceJoin));
        start = i + 1;
    }
    if (start < boxText.size())
        cursor.insertText(boxText.sliced(start).toString());
}

void insertLineEnd(QTextCursor &cursor)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QTextBlock next = cursor.block().next();
    if (cursor.atBlockEnd() && next.isValid() && continuesLine(next))
        cursor.movePosition(QTextCursor::NextBlock);
    if (cursor.atBlockStart() && continuesLine(cursor.block()))
        cursor.deletePreviousChar(); // the join, which the line end replaces
    cursor.insertBlock(withContinuesLine(cursor.blockFormat(), false));
    cursor.endEditBlock();
}
