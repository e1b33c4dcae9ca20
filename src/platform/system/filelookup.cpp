/*
 * Answers questions about a path from a single stat, without opening the file. The path is first
 * turned into its native form, and a path that has none is treated like one whose stat fails.
 */
#include "platform/system/filelookup.h"

#include "platform/system/freshstat.h"
#include "platform/system/nativepath.h"

#include <sys/stat.h>

#include <limits>

namespace {

std::optional<qint32> lengthOf(const struct stat &st)
{
    // 2147483647 bytes still fit; one more gives an empty length rather than a wrapped one.
    if (st.st_size < 0 || st.st_size > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(st.st_size);
}

bool hasHiddenName(const QByteArray &path)
{
    // A path that ends in a separator has no last name.
    const qsizetype start = path.lastIndexOf('/') + 1;
    // Only the last name counts: in "/a/.b/c" it starts at 6, so the file is not hidden. Without a
    // separator it starts at 0.
    return start < path.size() && path.at(start) == '.';
}

} // namespace

FileLookup lookupFile(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    struct stat st;
    if (!native || !statPathNow(native->constData(), st))
        return {};
    const bool special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    // What is not ordinary still reports its full length and state.
    if (native->endsWith('/') || hasHiddenName(*native) || !S_ISREG(st.st_mode))
        return {false, true, special, std::nullopt, qint64(st.st_size), fileStateOf(st)};
    return {true, true, false, lengthOf(st), qint64(st.st_size), fileStateOf(st)};
}

bool namesHiddenFile(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    return native && hasHiddenName(*native);
}

std::optional<qint32> fileLength(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    struct stat st;
    if (!native || !statPathNow(native->constData(), st))
        return std::nullopt;
    return lengthOf(st);
}
