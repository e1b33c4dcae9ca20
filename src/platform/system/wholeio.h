#pragma once

#include <QtGlobal>

// Reads and writes at an offset that move every byte asked for: the system
// may move fewer at a time, or be interrupted by a signal. Both leave errno
// set on failure; the write goes through the system-call seam
// (systemcalls.h), as every write of the program's does.

// False, with errno EIO, when the file ends before the bytes do.
bool readFileAt(int fd, char *into, qint64 length, qint64 offset);
bool writeFileAt(int fd, const char *data, qint64 length, qint64 offset);
