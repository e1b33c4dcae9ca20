#include "platform/system/systemcalls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int reserve(int fd, int mode, off_t offset, off_t length)
{
    if (::fallocate(fd, mode, offset, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP)
        return errno;
    // A file system without fallocate: growing the file can still be made
    // sure of by writing zeros, as posix_fallocate() does; reserving room
    // past the end without growing it cannot, and is left out.
    return mode == 0 ? ::posix_fallocate(fd, offset, length) : 0;
}

} // namespace

SystemCalls &systemCalls()
{
    static SystemCalls calls{::pwrite, ::write,  reserve,  ::ftruncate, ::fdatasync,
                             ::fsync,  ::unlink, ::rename, ::close};
    return calls;
}
