#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QPlainTextEdit;
class QTextDocument;

// The text box does not keep every text as given: it turns CR, CRLF, U+2029
// and U+FDD0/U+FDD1 into its own paragraph breaks, and its plain-text getter
// rewrites U+00A0 and U+2028. Text goes into the box and comes out of it
// through this one mapping, which is lossless for every decoded text:
//
//  - the text's own line end (the most frequent of LF, CRLF and CR) is a
//    paragraph break, so the user types new lines in the file's style;
//  - any other CR or LF shows as the symbol U+240D or U+240A;
//  - the few characters the box would otherwise change, and those two
//    symbols when the text really holds them, stand as the lone surrogates
//    U+DD01..U+DD05, which decoding never produces alone: its escapes of
//    bytes are U+DC00..U+DCFF (codepage.h). The second half of a pair may
//    have their values: the pair is the character it is.
//
//  - a line too long to lay out cheaply is held in pieces (linepieces.h).
//
// "Box form" is the document's raw text, with U+2029 between paragraphs and
// pieceJoin between the pieces of a line.
enum class LineEnd { Lf, CrLf, Cr };

LineEnd dominantLineEnd(QStringView text);

// The line ends of a text, or of bytes in a code page whose CR and LF are
// the ASCII bytes; counts of parts cut after an LF add up to the whole's.
struct LineEndCounts
{
    qsizetype lf = 0;
    qsizetype crlf = 0;
    qsizetype cr = 0;
    LineEndCounts &operator+=(const LineEndCounts &other);
    LineEnd dominant() const;
};
LineEndCounts countLineEnds(QStringView text);
LineEndCounts countLineEnds(QByteArrayView bytes);

QString toBoxForm(QString text, LineEnd lineEnd);

// Box form back to text; works on any stretch of box form, one unit at a time.
QString fromBoxForm(QStringView box, LineEnd lineEnd);

// Text the user types, pastes or drops, in box form. Its own line ends (the
// most frequent kind, as for a file) become paragraph breaks, so pasted lines
// stay lines in the file's style. Every other character is kept as itself:
// U+240D and U+240A entered by the user are that character, not the box's
// symbol for a stray CR or LF. A lone surrogate, which in the box would stand
// for a byte or an escaped character, becomes '?', the code page's substitute.
QString enteredToBoxForm(QString text);

// A stretch of box form as the text another program is given: the file's
// text, with each byte that does not decode as U+FFFD.
QString boxFormForCopy(QStringView box, LineEnd lineEnd);

// The box's whole text in box form.
QString boxForm(const QPlainTextEdit &box);

// Box form of the document's positions [from, to).
QString boxFormBetween(const QTextDocument &document, int from, int to);

// Replaces box form [from, to) of the box by `replacement` (box form) as a
// single edit, leaving the user's caret, selection and scroll position where
// the text around them is unchanged.
void replaceInBox(QPlainTextEdit &box, int from, int to, const QString &replacement);

// Where the user stands in the box: caret, selection and scroll position.
// Plain numbers: a cursor would move with the text being replaced.
struct BoxView
{
    int anchor = 0;
    int position = 0;
    int scroll = 0;
};
BoxView viewOf(const QPlainTextEdit &box);
// Puts the view back as far as the box's text now reaches.
void restoreView(QPlainTextEdit &box, const BoxView &view);

// Sets the box's whole text (box form) the fast way, which clears its undo
// history, and nothing else.
void setBoxText(QPlainTextEdit &box, const QString &text);

// Gives the box a whole new text (box form) the fast way, which clears its
// undo history; the caret, selection and scroll position stay where they
// were as far as the new text reaches.
void resetBox(QPlainTextEdit &box, const QString &text);
