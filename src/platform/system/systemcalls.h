#pragma once

#include <sys/types.h>

// The calls that change a file's bytes, or the rollback journal that guards
// them. Everything that writes goes through these, so a test can put a
// failing call in place of the real one and see what a full disk, an I/O
// error or the program's death in the middle of a save leaves behind.
struct SystemCalls
{
    ssize_t (*pwrite)(int fd, const void *buffer, size_t count, off_t offset);
    // A write at the descriptor's position: with O_APPEND, at the file's end
    // as it is at that moment.
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    // Reserves room as Linux's fallocate() does (mode 0 or
    // FALLOC_FL_KEEP_SIZE); returns 0 or the error number.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*ftruncate)(int fd, off_t length);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*unlink)(const char *path);
    int (*rename)(const char *from, const char *to);
    // Where a file system reports a write's failure only when the file is
    // closed (NFS, a quota), the close of a written file says whether its
    // bytes arrived.
    int (*close)(int fd);
};

SystemCalls &systemCalls();
