#pragma once

#include "platform/system/fileslot.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The file from the start of the line in which it first differs from the
// box and the base: before that line the file holds what both hold, so a
// merge with another program's change reads, merges, writes and shows only
// what follows it, and costs what changed rather than the file.
struct ChangedTail
{
    qsizetype start = 0;
    // The file's bytes from `start` to the size they were read to.
    QByteArray fileBytes;
    // The file's size when it was read.
    qint64 end() const { return start + fileBytes.size(); }

    // Finds the line in the file open in the slot, comparing it with the
    // box's bytes `ours` up to `sameStart`, where the box and the base
    // first differ, and reads the file from there to the size it has once
    // the compare is done (or to `size`, when given).
    static std::optional<ChangedTail> read(const FileSlot &slot, const PackedBytes &ours, qsizetype sameStart,
                                           std::optional<qint64> size = std::nullopt);

    // Takes in what a file, `size` bytes long now, gained since it was
    // read: when it still holds fileBytes from `start`, only the bytes
    // after them are read, and the compare of its start with the box is
    // not made again. False, with nothing changed, when the file changed
    // otherwise: it must be read afresh.
    bool grownTo(const FileSlot &slot, qint64 size);
};
