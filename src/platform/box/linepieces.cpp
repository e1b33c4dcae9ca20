#include "platform/box/linepieces.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int continuesLineProperty = QTextFormat::UserProperty + 1;

// How far before the piece's length a space is looked for.
constexpr qsizetype spaceReach = pieceLength / 8;

// Where the piece that starts at `from` ends, in a paragraph that goes on for
// more than pieceLength units from there.
qsizetype pieceEnd(QStringView box, qsizetype from)
{
    const qsizetype longest = from + pieceLength;
    for (qsizetype i = longest; i > longest - spaceReach; --i) {
        if (box[i - 1] == u' ')
            return i;
    }
    // No space: never part a surrogate pair, nor a mark from its letter.
    qsizetype cut = longest;
    while (cut > from + 1
           && ((box[cut].isLowSurrogate() && box[cut - 1].isHighSurrogate()) || box[cut].isMark()))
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

void setContinuesLine(const QTextBlock &block, bool continues)
{
    if (continuesLine(block) == continues)
        return;
    QTextCursor cursor(block);
    cursor.setBlockFormat(withContinuesLine(block.blockFormat(), continues));
}

bool mayHoldPieces(const QTextDocument &document)
{
    const QList<QTextFormat> formats = document.allFormats();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [](const QTextFormat &f) { return f.boolProperty(continuesLineProperty); });
}

void removeSelection(QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return;
    const QTextBlock first = cursor.document()->findBlock(cursor.selectionStart());
    const bool fromStart = cursor.selectionStart() == first.position();
    const bool kind = continuesLine(first);
    cursor.removeSelectedText();
    if (fromStart)
        setContinuesLine(cursor.block(), kind);
}

void insertBoxForm(QTextCursor &cursor, QStringView boxText)
{
    // New paragraphs take the format of the one typed into: where that is
    // the start of a line and no piece comes in, every kind comes out right.
    if (!continuesLine(cursor.block()) && !boxText.contains(pieceJoin)) {
        cursor.insertText(boxText.toString());
        return;
    }
    // The toolkit gives each new paragraph a format of its own choosing:
    // the one it is typed into, or, at a paragraph's start, that paragraph's
    // format for the empty one it puts before it, which changes the kind of
    // the break before the cursor. Each kind is set afterwards as the text
    // says, and the break before the cursor kept as it was.
    const int start = cursor.position();
    const bool atStart = cursor.atBlockStart();
    const bool kindBefore = continuesLine(cursor.block());
    QString paragraphs = boxText.toString();
    paragraphs.replace(pieceJoin, paragraphBreak);
    cursor.insertText(paragraphs);
    const QTextDocument &document = *cursor.document();
    if (atStart)
        setContinuesLine(document.findBlock(start), kindBefore);
    for (qsizetype i = 0; i < boxText.size(); ++i) {
        if (isBreak(boxText[i]))
            setContinuesLine(document.findBlock(start + int(i) + 1), boxText[i] == pieceJoin);
    }
}

void insertLineEnd(QTextCursor &cursor)
{
    cursor.beginEditBlock();
    removeSelection(cursor);
    QTextBlock next = cursor.block().next();
    if (cursor.atBlockEnd() && next.isValid() && continuesLine(next))
        cursor.movePosition(QTextCursor::NextBlock);
    if (cursor.atBlockStart() && continuesLine(cursor.block())) {
        // The join, which the line end replaces; the piece before it may be
        // empty.
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        removeSelection(cursor);
    }
    insertBoxForm(cursor, QStringView(&paragraphBreak, 1));
    cursor.endEditBlock();
}
