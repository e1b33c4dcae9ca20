#pragma once

#include "platform/box/boxtext.h"

#include <QByteArrayView>
#include <QStringView>

#include <vector>

class CodePage;

// A position in the box form of a text and the offset in its bytes where
// the character there starts. The mirror keeps one every few thousand units
// of the text, so that the offset of any position is a short encode away.
struct ByteCheckpoint
{
    qsizetype position;
    qsizetype offset;
};

// How far apart checkpoints are kept: finding the offset of a position
// encodes at most about this many units.
inline constexpr qsizetype checkpointSpacing = 4096;

// Appends checkpoints about checkpointSpacing apart for box form `box`,
// whose bytes are `bytes`, counting both from `base` (which is not
// appended). Only where the two halves of the text encode to the two halves
// of the bytes: never inside a surrogate pair, nor anywhere else a code
// page writes characters together.
void appendCheckpoints(std::vector<ByteCheckpoint> &into, ByteCheckpoint base, QStringView box,
                       QByteArrayView bytes, LineEnd lineEnd, const CodePage &codePage);
