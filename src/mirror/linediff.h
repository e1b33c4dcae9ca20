#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>
#include <vector>

// The two-way diff of the merge, by lines or, inside a line, by tokens:
// the items it compares one at a time are a text's lines (each with its LF
// or CRLF, the last one perhaps without), or the tokens of a line. A token is one byte below 0x30 or a run of
// the bytes above: no ASCII-compatible code page uses a byte below 0x30 inside a multi-byte character
// (GB18030 uses the digits), so every token edge is a character edge in any of them.
enum class DiffBy { Lines, Tokens };

// Whether a character surely starts at byte `at` of `text` in every
// ASCII-compatible code page: at either end, after a byte below 0x80 that
// no code page has inside a character (all but the digits, which GB18030
// has second in its four-byte ones), or before a byte below 0x30.
bool isCharacterEdge(QByteArrayView text, qsizetype at);

// Bytes [from, to) of the base became bytes [otherFrom, otherTo) of the
// other text; both at item edges. `exact` when a full diff found it; a
// stretch that the capped work left unsorted is one inexact hunk, whose
// items may be paired wrongly within it.
struct Hunk
{
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype otherFrom = 0;
    qsizetype otherTo = 0;
    bool exact = true;

    bool isInsertion() const { return from == to; }
};

// Where `other` differs from `base`, as sorted hunks that neither overlap
// nor touch. What the two share at both ends is left out first, a stride
// at a time (commonends.h), and the middle is cut into items, each hashed once. A long
// middle is then cut at the items that occur once on each side (patience
// diff's anchors); what is left is diffed in O(ND) (Myers). `work` bounds
// Myers: it counts item compares and steps, and each call takes what it
// uses. A stretch it could not finish within the budget is one inexact
// hunk: coarser, but every byte still in a hunk or equal on both sides.
//
// Text added after the last byte of the base, where it ends a character,
// is one insertion there, even inside a line: a logger's line after a last
// line without its end is an insertion, not a change to that line.
//
// Once `stop` is set the diff gives up between its steps, and what it
// returns is no diff: the caller throws it away.
std::vector<Hunk> lineDiff(QByteArrayView base, QByteArrayView other, DiffBy kind, qint64 &work,
                           const std::atomic_bool *stop = nullptr);
