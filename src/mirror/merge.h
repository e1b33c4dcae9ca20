#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>
#include <optional>
#include <vector>

// What one side did to a common base: bytes [from, to) of the base became
// `replacement`.
struct ByteChange
{
    qsizetype from = 0;
    qsizetype to = 0;
    QByteArray replacement;
};

// The one stretch in which `changed` differs from `base`: what the two share
// at the start and at the end is left out. An insertion next to equal bytes
// is placed as late as it can go, so text added at the end of a file is
// found at the end.
ByteChange changeBetween(QByteArrayView base, QByteArrayView changed);

struct Merge
{
    QByteArray bytes; // the merged file
    // The other program's part, as changes to ours: sorted, non-overlapping,
    // each replacing ours[from, to) by its replacement; applied to ours they
    // give `bytes`. Empty when the merge is ours unchanged.
    std::vector<ByteChange> intoOurs;
    // Where a caret standing at byte `oursOffset` of ours goes in `bytes`:
    // shifted past the other program's changes before it; never inside text
    // the other program wrote: a change of theirs inserted exactly at the
    // caret goes after it (the next key lands right after the user's
    // previous key), and a caret inside text of ours that their change
    // replaced goes to the start of their text, right after the user's text
    // before it.
    qsizetype caretAt(qsizetype oursOffset) const;
};

// How much work each diff of a merge may do: item compares and steps of
// Myers' diff (linediff.h), which also keeps one int per step; about 16 MB
// at most. Changes between lines that each occur once cost it little, as
// they are cut apart first; past it the merge places lines less precisely
// but loses none.
constexpr qint64 defaultDiffWork = qint64(1) << 22;

// Another program's change to the file (base -> theirs) and the user's
// (base -> ours) applied together; all three the file's bytes in any
// ASCII-compatible code page, lines ending in LF or CRLF.
//
// Both changes are diffed by lines, then by tokens inside the lines both
// changed (linediff.h). Every change of one side that touches no line the
// other changed stays. Where both touched the same lines:
//  - both inserted at one place: theirs first (their write reached the
//    file first), then ours;
//  - otherwise the lines the user changed are taken as the box has them,
//    and every other line as the other program has it, its deletions too:
//    a log emptied and written anew keeps the user's edited line and the
//    new lines, not the old log;
//  - a line both changed keeps both changes where an unchanged token stands
//    between them, and is ours where they touch one token: a character is
//    never made of halves of two.
// A stretch of lines the capped diff could not sort is taken from both
// sides whole, theirs first: some lines may then stand twice or out of
// place, but no line of theirs and no byte of ours is lost.
//
// A last line the user is still typing, after the base's last line end:
// the last `ownLastLine` bytes of ours, the user's own (with any line end
// the user typed since, which the base lacks). Another program
// that appends to the file puts its lines after the part of it the file
// held already, right inside it; the merge takes that part out of the base
// and of theirs, merges the rest, and puts the whole line after it all:
// their lines stay whole, and so does the user's. A file emptied or
// replaced by one that lacks the line (one that no longer starts with
// the text before it) keeps it at its end too. But a file that still
// starts with that text and changed or removed the line itself was changed
// so on purpose (`sed -i '$d'`, an editor's save): the merge keeps their
// change, with only what ours added since the base, and never puts back
// the part of the line the base held.
// `ownLineInTheirs`, when not -1, is where theirs holds that part because
// the program wrote it there after lines of theirs the base lacks: others'
// lines appended since follow it there.
//
// A last line without its end that ours only added to is a change of that
// line where theirs changed or deleted it, not an insertion after it: the
// user's line stays as the box has it.
//
// The line moves only past whole lines: what theirs appended after its
// last line end stays after the line, where the kernel put it, until that
// line is ended too. `othersAfter`, when not 0, is how much of such text
// of theirs already follows the line at the end of the base and of ours;
// the line then ends ours `othersAfter` bytes before its end.
//
// `diffWork` bounds the work of each of the two line diffs, and of the
// token diffs together.
Merge mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours,
                    qint64 diffWork = defaultDiffWork, qsizetype ownLastLine = 0,
                    qsizetype ownLineInTheirs = -1, qsizetype othersAfter = 0);
// The user's unfinished last line and another program's unended text
// after it as a merge of ours' last `tail` bytes sees them: as they are
// when the tail holds both; when the line starts before the tail, the
// whole tail is the line's, or none of it is where unended text follows.
struct OwnLineInTail
{
    qsizetype ownLastLine = 0;
    qsizetype othersAfter = 0;
};
OwnLineInTail ownLineInTail(qsizetype ownLastLine, qsizetype othersAfter, qsizetype tail);
// The same for a merge that may no longer be wanted before it ends, as when
// the window closes while a large file is merged: it gives up between its
// steps once `stop` is set, and is then empty.
std::optional<Merge> mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours,
                                   const std::atomic_bool &stop, qint64 diffWork = defaultDiffWork,
                                   qsizetype ownLastLine = 0);
