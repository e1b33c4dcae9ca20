#pragma once

#include <sys/types.h>

// The calls that change a file's bytes. Everything that writes goes through
// these, so a test can put a failing call in place of the real one and see
// what a full disk or an I/O error in the middle of a save leaves behind.
struct SystemCalls
{
    ssize_t (*pwrite)(int fd, const void *buffer, size_t count, off_t offset);
    // Reserves room as Linux's fallocate() does (mode 0 or
    // FALLOC_FL_KEEP_SIZE); returns 0 or the error number.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*ftruncate)(int fd, off_t length);
};

SystemCalls &systemCalls();
