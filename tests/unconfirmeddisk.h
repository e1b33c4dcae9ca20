#pragma once

#include "fixtures.h"

#include "platform/system/systemcalls.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// A disk that does not confirm one file's writeback: its sync, or the close
// of the descriptor that wrote it, says EIO, as often as the test asks. As
// the kernel does, it reports each failure once: the next sync succeeds
// whether the bytes reached the disk or not. Counts the bytes written to
// the file.
struct UnconfirmedDisk
{
    static inline SystemCalls real;
    static inline ino_t inode = 0;
    // Set by the test while the writer's thread makes the calls.
    static inline std::atomic_int failures = 0;
    static inline std::atomic<qint64> written = 0;
    static inline bool atClose = false;

    static bool isTheFile(int fd)
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 && st.st_ino == inode;
    }
    static bool fails(bool closing, int fd)
    {
        if (closing != atClose || !isTheFile(fd))
            return false;
        int left = failures.load();
        while (left > 0 && !failures.compare_exchange_weak(left, left - 1)) { }
        return left > 0;
    }
    static int fdatasync(int fd) { return fails(false, fd) ? (errno = EIO, -1) : real.fdatasync(fd); }
    static int close(int fd)
    {
        const bool failed = fails(true, fd);
        const int closed = real.close(fd);
        return failed ? (errno = EIO, -1) : closed;
    }
    static ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
    {
        if (isTheFile(fd))
            written += qint64(count);
        return real.pwrite(fd, buffer, count, offset);
    }
};

// The disk above in place of the real calls for the life of the scope;
// the test sets how many failures it reports.
class UnconfirmedDiskIn
{
public:
    UnconfirmedDiskIn(const QString &file, bool atClose)
    {
        UnconfirmedDisk::real = systemCalls();
        UnconfirmedDisk::inode = statOf(file).st_ino;
        UnconfirmedDisk::atClose = atClose;
        UnconfirmedDisk::failures = 0;
        UnconfirmedDisk::written = 0;
        systemCalls().fdatasync = UnconfirmedDisk::fdatasync;
        systemCalls().close = UnconfirmedDisk::close;
        systemCalls().pwrite = UnconfirmedDisk::pwrite;
    }
    ~UnconfirmedDiskIn() { systemCalls() = UnconfirmedDisk::real; }
    UnconfirmedDiskIn(const UnconfirmedDiskIn &) = delete;
    UnconfirmedDiskIn &operator=(const UnconfirmedDiskIn &) = delete;
};
