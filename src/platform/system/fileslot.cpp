#include "platform/system/fileslot.h"

#include "platform/bytes/packedbytes.h"
#include "platform/system/freshstat.h"
#include "platform/system/nativepath.h"
#include "platform/system/wholeio.h"
#include "platform/sizes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file is compared through a compare buffer, a stretch at a time: a
// whole copy of a large file would cost more in fresh memory than the
// reading itself. The buffer stays with the thread: taken anew for every
// compare, it came from the system afresh each time, and at 1 MB its page
// faults took longer than the compare itself.
constexpr qint64 compareBufferSize = 256 * kib;

char *compareBuffer()
{
    static thread_local const std::unique_ptr<char[]> buffer(new char[compareBufferSize]);
    return buffer.get();
}

// Not an error number of the system's: the path names something other than
// a regular file, which the slot never keeps open.
constexpr int notRegularFile = -1;

constexpr qint64 nsPerSecond = 1'000'000'000;

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * nsPerSecond + time.tv_nsec;
}

} // namespace

FileState fileStateOf(const struct stat &st)
{
    return FileState{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim)};
}

FileSlot::~FileSlot()
{
    closeAll();
}

QString FileSlot::errorString() const
{
    if (m_error == notRegularFile)
        return QCoreApplication::translate("FileSlot", "Not a regular file");
    return qt_error_string(m_error);
}

bool FileSlot::fail(int error) const
{
    m_error = error;
    return false;
}

bool FileSlot::keepIfRegular(int fd)
{
    struct stat st;
    bool network = false;
    const int error = !statOpenedNow(fd, st, network) ? errno : S_ISREG(st.st_mode) ? 0 : notRegularFile;
    if (error != 0) {
        ::close(fd);
        return fail(error);
    }
    m_fd = fd;
    m_network = network;
    m_openedState = fileStateOf(st);
    return true;
}

bool FileSlot::openForBytes(const QString &path)
{
    closeAll();
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return fail(ENOENT);
    // O_NONBLOCK: opening a FIFO with no writer, or a file another program
    // holds a lease on, fails instead of waiting.
    const int fd = ::open(native->constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !keepIfRegular(fd))
        return fd < 0 ? fail(errno) : false;
    m_openedPath = *native;
    return true;
}

std::optional<qint64> FileSlot::size() const
{
    struct stat st;
    if (!isOpen() || !statNow(m_fd, m_network, st))
        return std::nullopt;
    return qint64(st.st_size);
}

std::optional<FileState> FileSlot::state() const
{
    struct stat st;
    if (!isOpen() || !statNow(m_fd, m_network, st))
        return std::nullopt;
    return fileStateOf(st);
}

std::optional<FileState> FileSlot::stampUnwritten()
{
    // A write stamps the file with the clock's time, which may stand still
    // for milliseconds: another program's write of the same size in that
    // time would leave the state as it was. No write can stamp a time
    // before this one, and a file system that keeps coarser times rounds it
    // down, below any it can give.
    const std::optional<FileState> written = state();
    if (!written)
        return std::nullopt;
    const qint64 stamp = written->modifiedNs - 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp / nsPerSecond), long(stamp % nsPerSecond)}};
    if (::futimens(m_fd, times) != 0)
        return std::nullopt;
    const std::optional<FileState> stamped = state();
    if (!stamped || stamped->modifiedNs >= written->modifiedNs)
        return std::nullopt;
    return stamped;
}

std::optional<FileState> FileSlot::settledState() const
{
    const std::optional<FileState> now = state();
    timespec clock{};
    if (!now || ::clock_gettime(CLOCK_REALTIME, &clock) != 0)
        return std::nullopt;
    // A write stamps the clock's time, which moves in ticks of a few
    // milliseconds; a file system that keeps whole seconds only (two for
    // FAT) stamps even coarser ones.
    const bool wholeSeconds = now->modifiedNs % nsPerSecond == 0 && now->changedNs % nsPerSecond == 0;
    const qint64 granularity = wholeSeconds ? 2 * nsPerSecond : 20'000'000;
    if (nanoseconds(clock) - std::max(now->modifiedNs, now->changedNs) <= granularity)
        return std::nullopt;
    return now;
}

std::optional<QByteArray> FileSlot::readBytes(qint32 n)
{
    static const std::atomic_bool neverStopped = false;
    return readBytes(n, neverStopped);
}

std::optional<QByteArray> FileSlot::readBytes(qint32 n, const std::atomic_bool &stop)
{
    // A few milliseconds from the page cache, a tenth of a second from a
    // slow disk.
    constexpr qint64 piece = 16 * mib;
    if (!isOpen() || n < 0)
        return std::nullopt;
    QByteArray bytes;
    // Pages of the room that are never written are never made resident.
    bytes.reserve(n + n / 16 + 64);
    bytes.resize(n);
    for (qint64 done = 0; done < n; done += piece) {
        if (stop)
            return std::nullopt;
        if (!readFileAt(m_fd, bytes.data() + done, std::min<qint64>(piece, n - done), done)) {
            fail(errno);
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<QByteArray> FileSlot::readBytesAt(qint64 offset, qint64 n, qint64 room) const
{
    if (!isOpen() || n < 0 || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(n + room);
    bytes.resize(n);
    if (!readFileAt(m_fd, bytes.data(), n, offset)) {
        fail(errno);
        return std::nullopt;
    }
    return bytes;
}

std::optional<qint64> FileSlot::commonPrefix(QByteArrayView bytes) const
{
    return commonPrefixAt(0, bytes);
}

std::optional<qint64> FileSlot::commonPrefixAt(qint64 offset, QByteArrayView bytes) const
{
    const std::optional<qint64> fileSize = size();
    if (!fileSize)
        return std::nullopt;
    return commonPrefix(bytes, std::max<qint64>(0, *fileSize - offset), offset);
}

std::optional<qint64> FileSlot::commonPrefix(QByteArrayView bytes, qint64 fileLength, qint64 offset) const
{
    char *const buffer = compareBuffer();
    const qint64 length = std::min<qint64>(fileLength, bytes.size());
    for (qint64 done = 0; done < length; done += compareBufferSize) {
        const qint64 size = std::min(compareBufferSize, length - done);
        if (!readFileAt(m_fd, buffer, size, offset + done))
            return std::nullopt;
        const char *want = bytes.data() + done;
        if (std::memcmp(buffer, want, size_t(size)) != 0)
            return done + (std::mismatch(buffer, buffer + size, want).first - buffer);
    }
    return length;
}

std::optional<qint64> FileSlot::commonPrefix(const PackedBytes &bytes, qint64 from, qint64 to) const
{
    // The file is read a chunk of the bytes at a time, and each chunk's span
    // compared by its hash; only a chunk that differs is unpacked, to find
    // the first byte that does.
    static_assert(compareBufferSize >= 2 * PackedBytes::chunkSize, "a chunk fits in the buffer");
    const std::optional<qint64> fileSize = size();
    if (!fileSize)
        return std::nullopt;
    char *const buffer = compareBuffer();
    const qint64 end = std::min({*fileSize, qint64(bytes.size()), to});
    for (qint64 offset = std::max<qint64>(from, 0); offset < end;) {
        const qint64 spanEnd = std::min<qint64>(bytes.chunkEndAt(offset), end);
        const QByteArrayView read(buffer, spanEnd - offset);
        if (!readFileAt(m_fd, buffer, read.size(), offset))
            return std::nullopt;
        if (!bytes.equalsAt(offset, read)) {
            const QByteArray run = bytes.mid(offset, read.size());
            return offset - from + (std::mismatch(run.begin(), run.end(), read.begin()).first - run.begin());
        }
        offset = spanEnd;
    }
    return std::max<qint64>(0, end - from);
}

bool FileSlot::openForOutput(const QString &path, Missing missing)
{
    closeAll();
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return fail(ENOENT);
    // Only a regular file is written. Anything else that already stands at
    // the path is refused before it is opened: opening a device or a FIFO
    // can have effects of its own.
    struct stat st;
    if (::stat(native->constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : notRegularFile);
    // Read-write without truncating: the old bytes stay until the new ones
    // are sure to fit, and the region writer reads what it is about to
    // overwrite into its journal.
    // O_NONBLOCK: a file under another program's lease fails at once.
    const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(native->constData(), flags);
    bool created = false;
    if (fd < 0 && errno == ENOENT && missing == Missing::Create) {
        fd = ::open(native->constData(), flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return fail(errno);
    if (!keepIfRegular(fd))
        return false;
    m_written = false;
    m_openedPath = *native;
    if (created)
        m_createdPath = *native;
    return true;
}

bool FileSlot::closeAll()
{
    if (!isOpen())
        return true;
    const int fd = m_fd;
    m_fd = -1;
    m_openedState.reset();
    m_openedPath.clear();
    if (!m_createdPath.isEmpty()) {
        if (!m_written)
            ::unlink(m_createdPath.constData());
        m_createdPath.clear();
    }
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    return ::close(fd) == 0;
}
