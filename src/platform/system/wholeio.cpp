/*
 * Moves exactly the bytes asked for at a given offset, or returns false with errno set, carrying
 * on after short transfers and interrupted calls.
 */
#include "platform/system/wholeio.h"

#include "platform/system/systemcalls.h"

#include <cerrno>
#include <unistd.h>

bool readFileAt(int fd, char *into, qint64 length, qint64 offset)
{
    // Once 4 of 10 bytes are in, the next call asks for 6 at offset + 4.
    for (qint64 done = 0; done < length;) {
        const ssize_t got = ::pread(fd, into + done, size_t(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO; // the file ended before the bytes did
            return false;
        }
        done += got;
    }
    return true;
}

bool writeFileAt(int fd, const char *data, qint64 length, qint64 offset)
{
    for (qint64 done = 0; done < length;) {
        const ssize_t moved = systemCalls().pwrite(fd, data + done, size_t(length - done), offset + done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            if (moved == 0)
                errno = EIO;
            // The bytes counted in `done` are already written and stay in the file.
            return false;
        }
        done += moved;
    }
    return true;
}
