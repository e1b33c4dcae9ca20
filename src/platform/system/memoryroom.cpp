/*
 * Takes the smaller of two readings, the room under the address space limit and the system's free
 * memory; a /proc file that cannot be opened counts as no limit.
 */
#include "platform/system/memoryroom.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A number of kB after `key` in /proc/meminfo, in bytes.
qint64 memInfo(const QByteArray &text, const QByteArray &key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return 0;
    const qsizetype end = text.indexOf('\n', at);
    // "MemAvailable:   2048 kB" leaves "2048 kB" once trimmed, so 2048 * 1024 = 2097152 bytes.
    return text.mid(at + key.size(), end - at - key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
}

qint64 addressSpaceLeft()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::numeric_limits<qint64>::max();
    // The first field of statm is the whole virtual size, in pages.
    const qint64 used = statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
    return qint64(limit.rlim_cur) - used;
}

qint64 systemFree()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return std::numeric_limits<qint64>::max();
    const QByteArray text = meminfo.readAll();
    return memInfo(text, "MemAvailable:") + memInfo(text, "SwapFree:");
}

} // namespace

qint64 memoryAvailable()
{
    // A limit lowered below what is already mapped makes the difference negative: that counts as
    // 0.
    return std::max<qint64>(0, std::min(addressSpaceLeft(), systemFree()));
}
