#include "mirror/changedtail.h"

std::optional<ChangedTail> ChangedTail::read(const FileSlot &slot, const PackedBytes &ours,
                                             qsizetype sameStart, std::optional<qint64> size)
{
    const std::optional<qint64> common = slot.commonPrefix(ours, 0, sameStart);
    if (!common)
        return std::nullopt;
    ChangedTail tail;
    tail.start = ours.lastIndexOf('\n', std::min<qint64>(*common, sameStart)) + 1;
    // Another program that appends while the file's start is compared is
    // taken in now, not found by the write and merged again.
    if (!size)
        size = slot.size();
    if (!size)
        return std::nullopt;
    // A file cut shorter than the compare found it, as a log rotated by
    // copy and truncate is, may hold anything before that line now: it is
    // merged whole.
    if (*size < tail.start)
        tail.start = 0;
    const std::optional<QByteArray> bytes = slot.readBytesAt(tail.start, *size - tail.start);
    if (!bytes)
        return std::nullopt;
    tail.fileBytes = *bytes;
    return tail;
}

bool ChangedTail::grownTo(const FileSlot &slot, qint64 size)
{
    if (size < end() || slot.commonPrefixAt(start, fileBytes) != fileBytes.size())
        return false;
    const std::optional<QByteArray> added = slot.readBytesAt(end(), size - end());
    if (!added)
        return false;
    fileBytes.append(*added);
    return true;
}
