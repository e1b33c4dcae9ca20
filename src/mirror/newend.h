#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

class ByteMirror;

// The new-end path: a file that differs from the box's bytes only from a
// line's start on, as after another program's append, is shown by decoding
// only what follows that start. A log of a hundred megabytes that grows by
// a line costs a line.
//
// The bytes after a paragraph break decode to the box's text after it only
// where the break ends with an LF, which the code page never makes part of
// another character: a text with CR line ends, or a code page that may, is
// never cut.

// Where the box's text is cut to take a new end: a line's start, or the
// start of one of a long line's pieces (insideLine).
struct NewEndCut
{
    qsizetype position; // in box form
    qsizetype offset; // in bytes
    bool insideLine = false;
    // How many of the box's bytes the file must keep: inside a line the
    // text after the cut must come again too, decoded from the line's start.
    qsizetype keptBytes(qsizetype boxBytes) const { return insideLine ? boxBytes : offset; }
};

// The start of the box's last line, or of its last piece.
std::optional<NewEndCut> cutBeforeLastLine(ByteMirror &mirror);
// The start of the line at byte `start`; empty when no line starts there.
std::optional<NewEndCut> cutAtLineStart(ByteMirror &mirror, qsizetype start);

// What the box shows in place of its text from the cut on, for the bytes
// from there: box form [start, end) becomes `replacement`, the rest stays.
// Empty when that text cannot take the place: it changes the text before
// the cut, or brings line ends of another kind than the box's, which
// would change which kind the text holds most.
struct TailEdit
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString replacement;
};
std::optional<TailEdit> tailEdit(const ByteMirror &mirror, const NewEndCut &cut, QByteArrayView tailBytes);
