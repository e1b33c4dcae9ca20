#include "platform/system/freshstat.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Not in every version of linux/magic.h.
constexpr unsigned long fuseMagic = 0x65735546;
constexpr unsigned long cifsMagic = 0xFF534D42;
constexpr unsigned long smb2Magic = 0xFE534D42;
constexpr unsigned long cephMagic = 0x00C36400;
constexpr unsigned long afsFsMagic = 0x6B414653;

bool isNetworkType(unsigned long type)
{
    switch (type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case cifsMagic:
    case smb2Magic:
    case fuseMagic:
    case V9FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case afsFsMagic:
    case cephMagic:
        return true;
    default:
        return false;
    }
}

timespec timeOf(const statx_timestamp &time)
{
    return timespec{time_t(time.tv_sec), long(time.tv_nsec)};
}

// The state with AT_STATX_FORCE_SYNC, which has NFS and FUSE ask the server
// rather than answer from the attributes they hold.
bool askServer(int fd, struct stat &st)
{
    struct statx now = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &now) != 0)
        return false;
    st = {};
    st.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
    st.st_ino = now.stx_ino;
    st.st_mode = now.stx_mode;
    st.st_nlink = now.stx_nlink;
    st.st_uid = now.stx_uid;
    st.st_gid = now.stx_gid;
    st.st_size = off_t(now.stx_size);
    st.st_blocks = blkcnt_t(now.stx_blocks);
    st.st_blksize = blksize_t(now.stx_blksize);
    st.st_atim = timeOf(now.stx_atime);
    st.st_mtim = timeOf(now.stx_mtime);
    st.st_ctim = timeOf(now.stx_ctime);
    return true;
}

// The file opened anew: that has sshfs ask its server too, which otherwise
// answers from a cache of its own for twenty seconds, and has FUSE and NFS
// drop the pages they hold of a file that changed.
bool reopenAndAsk(int fd, struct stat &st)
{
    const int again = reopenFile(fd, O_RDONLY);
    const bool asked = askServer(again >= 0 ? again : fd, st);
    const int error = errno;
    if (again >= 0)
        ::close(again);
    errno = error;
    return asked;
}

// Whether the file system of device `device` is a network one, told by
// `statfsOf` when asked. The tick looks at a path every second: its
// device's kind is asked once every few seconds, not at every look. A
// device number a new mount takes over is asked anew within that time.
template<typename StatFs>
bool onNetworkDevice(dev_t device, StatFs statfsOf)
{
    struct Known
    {
        dev_t device = 0;
        bool network = false;
        std::chrono::steady_clock::time_point until;
    };
    thread_local Known known;
    const auto now = std::chrono::steady_clock::now();
    if (known.device == device && now < known.until)
        return known.network;
    struct statfs fs;
    if (statfsOf(fs) != 0)
        return false;
    known = Known{device, isNetworkType((unsigned long)(fs.f_type)), now + std::chrono::seconds(5)};
    return known.network;
}

} // namespace

int reopenFile(int fd, int flags)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool onNetworkFileSystem(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && isNetworkType((unsigned long)(fs.f_type));
}

bool onNetworkFileSystem(int fd, dev_t device)
{
    return onNetworkDevice(device, [fd](struct statfs &fs) { return ::fstatfs(fd, &fs); });
}

bool statNow(int fd, bool network, struct stat &st)
{
    return network ? reopenAndAsk(fd, st) : ::fstat(fd, &st) == 0;
}

bool statOpenedNow(int fd, struct stat &st, bool &network)
{
    if (::fstat(fd, &st) != 0)
        return false;
    network = onNetworkFileSystem(fd, st.st_dev);
    return !network || reopenAndAsk(fd, st);
}

std::optional<qint64> sizeNow(int fd)
{
    struct stat st;
    bool network = false;
    if (!statOpenedNow(fd, st, network))
        return std::nullopt;
    return qint64(st.st_size);
}

bool statPathNow(const char *path, struct stat &st)
{
    if (::stat(path, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)
        || !onNetworkDevice(st.st_dev, [&](struct statfs &fs) { return ::statfs(path, &fs); }))
        return true;
    // O_NONBLOCK: a file under another program's lease is not waited for;
    // its state is then the client's.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat now;
    if (askServer(fd, now))
        st = now;
    ::close(fd);
    return true;
}
