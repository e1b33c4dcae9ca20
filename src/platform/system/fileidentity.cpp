/*
 * Identifies an open file through statx(), and the running system through the kernel's boot id.
 */
#include "platform/system/fileidentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

std::optional<FileIdentity> identityOf(int fd)
{
    struct statx st = {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    FileIdentity identity;
    // Encoded as stat() encodes it, so that it equals FileState's device.
    identity.device = quint64(makedev(st.stx_dev_major, st.stx_dev_minor));
    identity.inode = st.stx_ino;
    // Without this bit the file system gave no birth time, and bornNs stays 0.
    if (st.stx_mask & STATX_BTIME)
        identity.bornNs = qint64(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
    return identity;
}

QByteArray currentBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}
