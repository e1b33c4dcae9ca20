#pragma once

#include <QtGlobal>

// What the system tells of a file without reading it: which file it is, its
// size, and when its bytes and its inode last changed. Every write to the
// file, by any program, gives it a new state, unless it keeps the size and
// falls within the timestamps' own granularity.
struct FileState
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileState &) const = default;
    // Whether both are states of the same file, written or not.
    bool sameFileAs(const FileState &other) const { return device == other.device && inode == other.inode; }
};

struct stat;
// The state a stat() or fstat() of the file told.
FileState fileStateOf(const struct stat &st);
