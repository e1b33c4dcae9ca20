#include "platform/box/boxtext.h"

#include "platform/box/linepieces.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr QChar shownCr(0x240D);
constexpr QChar shownLf(0x240A);

// Characters the box cannot hold as themselves, and the lone surrogate that
// stands for each: past the code page's escapes, U+DC00..U+DCFF, so that no
// byte is taken for one.
struct Escape
{
    char16_t character;
    char16_t standIn;
};
constexpr Escape escapes[] = {
        {0x240D, 0xDD01}, {0x240A, 0xDD02}, {0x2029, 0xDD03}, {0xFDD0, 0xDD04}, {0xFDD1, 0xDD05},
};

QChar escaped(QChar c)
{
    for (const Escape &e : escapes) {
        if (c.unicode() == e.character)
            return QChar(e.standIn);
    }
    return c;
}

QChar unescaped(QChar c)
{
    for (const Escape &e : escapes) {
        if (c.unicode() == e.standIn)
            return QChar(e.character);
    }
    return c;
}

QLatin1StringView lineEndText(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return QLatin1StringView("\r\n");
    case LineEnd::Cr:
        return QLatin1StringView("\r");
    case LineEnd::Lf:
        break;
    }
    return QLatin1StringView("\n");
}

void replaceLoneSurrogates(QString &text, QChar by)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = by;
    }
}

} // namespace

namespace {

template<typename View>
LineEndCounts countLineEndsIn(View text)
{
    LineEndCounts counts;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = text[i];
        if (c == '\n') {
            ++counts.lf;
        } else if (c == '\r') {
            if (i + 1 < n && text[i + 1] == '\n') {
                ++counts.crlf;
                ++i;
            } else {
                ++counts.cr;
            }
        }
    }
    return counts;
}

} // namespace

LineEndCounts &LineEndCounts::operator+=(const LineEndCounts &other)
{
    lf += other.lf;
    crlf += other.crlf;
    cr += other.cr;
    return *this;
}

LineEnd LineEndCounts::dominant() const
{
    // Ties go to LF, this system's own line end.
    if (lf >= crlf && lf >= cr)
        return LineEnd::Lf;
    return crlf >= cr ? LineEnd::CrLf : LineEnd::Cr;
}

LineEndCounts countLineEnds(QStringView text)
{
    return countLineEndsIn(text);
}

LineEndCounts countLineEnds(QByteArrayView bytes)
{
    return countLineEndsIn(bytes);
}

LineEnd dominantLineEnd(QStringView text)
{
    return countLineEnds(text).dominant();
}

QString toBoxForm(QString text, LineEnd lineEnd)
{
    // In place: every character maps to one unit, but for CRLF, which maps
    // two to one, so what is written never overtakes what is read. A large
    // file's text is not copied again.
    const qsizetype n = text.size();
    char16_t *unit = reinterpret_cast<char16_t *>(text.data());
    qsizetype out = 0;
    qsizetype longestLine = 0;
    qsizetype lineStart = 0;
    const auto lineBreak = [&] {
        longestLine = std::max(longestLine, out - lineStart);
        lineStart = out + 1;
        unit[out++] = paragraphBreak.unicode();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = unit[i];
        if (c >= 0x20 && c < 0x2029) {
            unit[out++] = c == shownCr.unicode() || c == shownLf.unicode() ? escaped(QChar(c)).unicode() : c;
        } else if (c == u'\r') {
            if (lineEnd == LineEnd::Cr) {
                lineBreak();
            } else if (lineEnd == LineEnd::CrLf && i + 1 < n && unit[i + 1] == u'\n') {
                lineBreak();
                ++i;
            } else {
                unit[out++] = shownCr.unicode();
            }
        } else if (c == u'\n') {
            if (lineEnd == LineEnd::Lf)
                lineBreak();
            else
                unit[out++] = shownLf.unicode();
        } else {
            unit[out++] = escaped(QChar(c)).unicode();
        }
    }
    text.truncate(out);
    if (std::max(longestLine, out - lineStart) > pieceLength)
        return withPieces(text);
    return text;
}

QString fromBoxForm(QStringView box, LineEnd lineEnd)
{
    QString text;
    text.reserve(box.size());
    const qsizetype n = box.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = box[i];
        if (c == pieceJoin)
            continue;
        if (c.isHighSurrogate()) {
            // A pair is one character, whose second half may have the value
            // of a stand-in (U+1F402 ends in U+DC02). Alone, as before a
            // join, it must not pair with what follows the join.
            if (i + 1 < n && box[i + 1].isLowSurrogate()) {
                text += c;
                text += box[++i];
            } else {
                text += u'?';
            }
        } else if (c == paragraphBreak) {
            text += lineEndText(lineEnd);
        } else if (c == shownCr) {
            text += u'\r';
        } else if (c == shownLf) {
            text += u'\n';
        } else {
            text += unescaped(c);
        }
    }
    return text;
}

QString enteredToBoxForm(QString text)
{
    replaceLoneSurrogates(text, QLatin1Char('?'));
    const LineEnd lineEnd = dominantLineEnd(text);
    return toBoxForm(std::move(text), lineEnd);
}

QString boxFormForCopy(QStringView box, LineEnd lineEnd)
{
    QString text = fromBoxForm(box, lineEnd);
    replaceLoneSurrogates(text, QChar::ReplacementCharacter);
    return text;
}

QString boxForm(const QPlainTextEdit &box)
{
    // toRawText(), unlike toPlainText(), keeps U+00A0 and U+2028 as they are.
    const QTextDocument &document = *box.document();
    QString text = document.toRawText();
    if (mayHoldPieces(document)) {
        for (QTextBlock block = document.begin().next(); block.isValid(); block = block.next()) {
            if (continuesLine(block))
                text[block.position() - 1] = pieceJoin;
        }
    }
    return text;
}

namespace {

// The position in box form after `characters` units that are not joins, or
// its end.
qsizetype positionAfterCharacters(QStringView box, qsizetype characters)
{
    qsizetype i = 0;
    for (; i < box.size() && characters > 0; ++i)
        characters -= box[i] != pieceJoin;
    return i;
}

} // namespace

QString boxFormBetween(const QTextDocument &document, int from, int to)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // Raw, like toRawText().
    QString box = cursor.selectedText();
    if (!mayHoldPieces(document))
        return box;
    for (qsizetype i = box.indexOf(paragraphBreak); i >= 0; i = box.indexOf(paragraphBreak, i + 1)) {
        if (continuesLine(document.findBlock(from + int(i) + 1)))
            box[i] = pieceJoin;
    }
    return box;
}

void replaceInBox(QPlainTextEdit &box, int from, int to, const QString &replacement)
{
    // Where the user's caret and selection belong afterwards: on the same
    // characters, and before text put in right where the caret stands, so
    // that the next key lands right after the user's last one rather than
    // inside text another program appended. The box's own cursor does not
    // do this by itself: text with paragraph breaks inserted at the caret
    // leaves it before the last break.
    // Inside the replaced text it stays as many characters from its start
    // as it was, joins between pieces aside: a reload that holds the line
    // in other pieces leaves the caret where the user was typing.
    const int added = int(replacement.size()) - (to - from);
    const auto moved = [&](int position) {
        if (position <= from)
            return position;
        if (position >= to)
            return position + added;
        const qsizetype characters =
                (position - from) - boxFormBetween(*box.document(), from, position).count(pieceJoin);
        return from + int(positionAfterCharacters(replacement, characters));
    };
    const QTextCursor before = box.textCursor();
    const int anchor = moved(before.anchor());
    const int position = moved(before.position());

    QTextCursor cursor(box.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    removeSelection(cursor);
    insertBoxForm(cursor, replacement);
    cursor.endEditBlock();

    if (box.textCursor().anchor() != anchor || box.textCursor().position() != position)
        restoreView(box, {anchor, position, box.verticalScrollBar()->value()});
}

void setBoxText(QPlainTextEdit &box, const QString &text)
{
    if (!text.contains(pieceJoin)) {
        box.setPlainText(text);
        return;
    }
    QString paragraphs = text;
    paragraphs.replace(pieceJoin, paragraphBreak);
    box.setPlainText(paragraphs);
    // Marking the pieces is not an edit the user could undo.
    QTextDocument &document = *box.document();
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    for (qsizetype i = text.indexOf(pieceJoin); i >= 0; i = text.indexOf(pieceJoin, i + 1))
        setContinuesLine(document.findBlock(int(i) + 1), true);
    document.setUndoRedoEnabled(undo);
}

BoxView viewOf(const QPlainTextEdit &box)
{
    return {box.textCursor().anchor(), box.textCursor().position(), box.verticalScrollBar()->value()};
}

void restoreView(QPlainTextEdit &box, const BoxView &view)
{
    const int end = box.document()->characterCount() - 1;
    QTextCursor after(box.document());
    after.setPosition(std::min(view.anchor, end));
    after.setPosition(std::min(view.position, end), QTextCursor::KeepAnchor);
    box.setTextCursor(after);
    box.verticalScrollBar()->setValue(view.scroll);
}

void resetBox(QPlainTextEdit &box, const QString &text)
{
    // Plain numbers, counted without joins between pieces: a cursor would
    // move with the text being replaced, and the new text may hold its lines
    // in other pieces.
    QTextDocument &document = *box.document();
    const bool oldPieces = mayHoldPieces(document);
    const bool newPieces = text.contains(pieceJoin);
    const auto moved = [&](int position) -> int {
        const qsizetype characters =
                oldPieces ? position - boxFormBetween(document, 0, position).count(pieceJoin) : position;
        return int(newPieces ? positionAfterCharacters(text, characters) : characters);
    };
    BoxView view = viewOf(box);
    view.anchor = moved(view.anchor);
    view.position = moved(view.position);
    setBoxText(box, text);
    restoreView(box, view);
}
