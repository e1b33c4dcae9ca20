#pragma once

#include <QtGlobal>

// How many more bytes the program can have: the least of what its address
// space limit (ulimit -v) leaves and what the system has free, swap
// included. A text that would need more is not read at all: running out of
// memory halfway would end the program with the user's edits.
qint64 memoryAvailable();

// What showing a file of `bytes` bytes takes at the most: the bytes, their
// text in the box and the box's own layout.
constexpr qint64 memoryToShow(qint64 bytes)
{
    return 8 * bytes + qint64{64} * 1024 * 1024;
}
