#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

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

// Both changes applied to the base, in the way of diff3 with one change a
// side:
//  - changes to different bytes both stay;
//  - text both sides inserted at the same place: theirs first (another
//    program's write reached the file before this one), then ours;
//  - where both changed the same bytes, ours is taken there and theirs is
//    dropped: the result is the base with our change alone.
QByteArray mergeChanges(QByteArrayView base, const ByteChange &theirs, const ByteChange &ours);

#include <vector>

// The merge of another program's change and the user's, with where the
// other program's part lands in the user's bytes.
struct Merge
{
    QByteArray bytes;
    // The other program's part, as changes to ours: sorted, apart, each
    // replacing ours[from, to); applied to ours they give `bytes`.
    std::vector<ByteChange> intoOurs;
    // Where a caret at `oursOffset` of ours goes in `bytes`: never inside
    // text the other program wrote, and right after the user's own text.
    qsizetype caretAt(qsizetype oursOffset) const;
};
Merge mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours);
