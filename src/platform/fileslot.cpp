#include "platform/fileslot.h"

#include "platform/nativepath.h"
#include "platform/systemcalls.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Repeats a positioned read or write until all `size` bytes are through:
// either call may move fewer bytes than asked, or be interrupted by a signal.
// `transfer` moves bytes from `done` on and returns the system call's result.
template <typename Transfer>
bool transferAll(qint64 size, Transfer transfer)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t moved = transfer(done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false; // an error, or a read that met the end of the file
        done += moved;
    }
    return true;
}

} // namespace

FileSlot::~FileSlot()
{
    closeAll();
}

bool FileSlot::keepIfRegular(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileSlot::openForBytes(const QString &path)
{
    closeAll();
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return false;
    // O_NONBLOCK: opening a FIFO with no writer, or a file another program
    // holds a lease on, fails instead of waiting.
    const int fd = ::open(native->constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 && keepIfRegular(fd);
}

std::optional<FileSlot::FileId> FileSlot::fileId() const
{
    struct stat st;
    if (!isOpen() || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool FileSlot::readAt(char *into, qint64 size, qint64 offset) const
{
    return transferAll(size, [&](qint64 done) {
        return ::pread(m_fd, into + done, size_t(size - done), offset + done);
    });
}

std::optional<QByteArray> FileSlot::readBytes(qint32 n)
{
    // Pages of the room that are never written are never made resident.
    return readBytesAt(0, n, n / 16 + 64);
}

std::optional<QByteArray> FileSlot::readBytesAt(qint64 offset, qint64 n, qint64 room) const
{
    if (!isOpen() || n < 0 || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(n + room);
    bytes.resize(n);
    if (!readAt(bytes.data(), n, offset))
        return std::nullopt;
    return bytes;
}

std::optional<qint64> FileSlot::commonPrefix(QByteArrayView bytes) const
{
    if (!isOpen())
        return std::nullopt;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return commonPrefix(bytes, st.st_size);
}

std::optional<qint64> FileSlot::commonPrefix(QByteArrayView bytes, qint64 fileSize) const
{
    // Compared a piece at a time: a whole copy of a large file would cost
    // more in fresh memory than the reading itself. After the first call
    // the allocator hands the same piece back, so its pages are warm.
    constexpr qint64 pieceSize = 1024 * 1024;
    const std::unique_ptr<char[]> piece(new char[pieceSize]);
    const qint64 length = std::min<qint64>(fileSize, bytes.size());
    for (qint64 offset = 0; offset < length; offset += pieceSize) {
        const qint64 size = std::min(pieceSize, length - offset);
        if (!readAt(piece.get(), size, offset))
            return std::nullopt;
        const char *want = bytes.data() + offset;
        if (std::memcmp(piece.get(), want, size_t(size)) != 0)
            return offset + (std::mismatch(piece.get(), piece.get() + size, want).first - piece.get());
    }
    return length;
}

bool FileSlot::openForOutput(const QString &path)
{
    closeAll();
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return false;
    // Only a regular file is written. Anything else that already stands at
    // the path is refused before it is opened: opening a device or a FIFO
    // can have effects of its own.
    struct stat st;
    if (::stat(native->constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    // Read-write without truncating: the old bytes stay until the new ones
    // are sure to fit, and posix_fallocate's fallback needs to read.
    // O_NONBLOCK: a file under another program's lease fails at once.
    const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(native->constData(), flags);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(native->constData(), flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0 || !keepIfRegular(fd))
        return false;
    m_written = false;
    if (created)
        m_createdPath = *native;
    return true;
}

bool FileSlot::writeAt(const char *data, qint64 size, qint64 offset)
{
    return transferAll(size, [&](qint64 done) {
        return systemCalls().pwrite(m_fd, data + done, size_t(size - done), offset + done);
    });
}

bool FileSlot::writeText(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return false;
    const qint64 oldSize = st.st_size;
    const qint64 newSize = bytes.size();

    // Bytes that already match are not written again; what the file holds
    // after them is what a failed write puts back.
    const std::optional<qint64> common = commonPrefix(bytes, oldSize);
    if (!common)
        return false;
    const qint64 same = *common;
    if (same == newSize && oldSize == newSize) {
        m_written = true;
        return true;
    }

    const std::optional<QByteArray> old = readBytesAt(same, oldSize - same);
    if (!old)
        return false;

    if (newSize > oldSize) {
        const int reserved = systemCalls().fallocate(m_fd, 0, newSize);
        if (reserved != 0) {
            // A failed reservation may still have grown the file.
            if (::fstat(m_fd, &st) == 0 && st.st_size != oldSize)
                systemCalls().ftruncate(m_fd, oldSize);
            return false;
        }
    }

    if (writeAt(bytes.constData() + same, newSize - same, same)
        && (newSize >= oldSize || systemCalls().ftruncate(m_fd, newSize) == 0)) {
        m_written = true;
        return true;
    }

    // Put back what was there, so the file is never left half written.
    writeAt(old->constData(), old->size(), same);
    systemCalls().ftruncate(m_fd, oldSize);
    return false;
}

bool FileSlot::closeAll()
{
    if (!isOpen())
        return true;
    const int fd = m_fd;
    m_fd = -1;
    if (!m_createdPath.isEmpty()) {
        if (!m_written)
            ::unlink(m_createdPath.constData());
        m_createdPath.clear();
    }
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    return ::close(fd) == 0;
}
