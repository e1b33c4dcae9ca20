#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// The text box lays out a paragraph as one unit: in a line of a megabyte
// every keystroke, and every blink of the caret, would lay out the megabyte
// again. So the box holds a long line as paragraphs of at most pieceLength
// units, the pieces, and marks each paragraph that goes on with the line
// before it (a block property, kept by undo and redo like the text). The
// file, the clipboard and the user's keys see one line.
//
// In box form the break before such a paragraph is pieceJoin instead of
// U+2029: a lone high surrogate, which decoding never produces (its escapes
// are low ones) and which never stands in the document itself. A low one
// would be the second half of some character's pair (U+1F406 ends in
// U+DC06), which would then read as a join.
//
// The length where a keystroke costs about what it costs in lines of 60
// characters. With its repaint (sablewick_bench --piece-lengths) it costs
// 1.2x at 256, 1.3x at 512, 1.6x at 1024, 3.6x at 4096, 23x at 65536; the
// key alone, which lays out its piece, costs twice as much at 512 as at 60:
// the piece the caret is in is often nearly that long.
inline constexpr qsizetype pieceLength = 256;
inline constexpr QChar pieceJoin(0xDBFF);
// The break between two lines, in box form as in the document.
inline constexpr QChar paragraphBreak(0x2029);

// Box form with every paragraph longer than pieceLength cut into pieces,
// after a space near the piece's length where there is one. Pieces depend
// only on the text from the start of their line, so text added to a line
// keeps the pieces before it.
QString withPieces(QStringView box);

// Whether the paragraph goes on with the line of the paragraph before it.
bool continuesLine(const QTextBlock &block);

// Makes the paragraph one that goes on with the line before it, or not.
void setContinuesLine(const QTextBlock &block, bool continues);

// Whether any paragraph of the document may go on with the line before:
// false for a document that never held a piece, so that reading its box
// form looks at no paragraph.
bool mayHoldPieces(const QTextDocument &document);

// Removes the cursor's selection, keeping the kind of the break before it.
// The toolkit gives what is left of a selection from a paragraph's start
// the kind of the selection's last paragraph, which would make the line end
// before it a join, or a join a line end.
void removeSelection(QTextCursor &cursor);

// Inserts box form at the cursor: U+2029 starts a line, pieceJoin a piece
// of the same line.
void insertBoxForm(QTextCursor &cursor, QStringView boxText);

// Starts a new line at the cursor in place of its selection, as Enter does;
// at a join between two pieces the join becomes the line end.
void insertLineEnd(QTextCursor &cursor);
