#pragma once

#include "platform/system/filestate.h"

#include <QString>

#include <optional>
#include <QtGlobal>

// What one look at a path tells: whether it names an ordinary file, and its
// length.
struct FileLookup
{
    // A regular file whose own name does not start with a dot. Directories,
    // hidden files, devices, FIFOs and sockets are not ordinary files.
    bool ordinary = false;
    // Whether anything at all stands at the path.
    bool exists = false;
    // Something that is neither a file nor a folder stands there: a device,
    // a FIFO or a socket.
    bool special = false;
    // Empty when the length does not fit a signed 32-bit count.
    std::optional<qint32> length;
    // The length in bytes, however large; -1 when nothing is there.
    qint64 fullLength = -1;
    // Which file stands there, and its state; empty when nothing does.
    std::optional<FileState> state;
};

// One stat of the path (on a network file system, of its server: see
// freshstat.h). The path is taken exactly as typed: no trimming, no
// expansion; an empty path and one that ends in a separator name nothing.
FileLookup lookupFile(const QString &path);

// Whether the path's last name starts with a dot: such files are hidden,
// and the program neither loads nor writes them.
bool namesHiddenFile(const QString &path);

// The length of whatever the path names, in bytes; empty when the query
// fails or the length does not fit a signed 32-bit count.
std::optional<qint32> fileLength(const QString &path);
