#include "platform/fileslot.h"

#include "platform/nativepath.h"
#include "platform/systemcalls.h"

#include <algorithm>
#include <limits>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSlot::~FileSlot()
{
    closeAll();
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
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

std::optional<FileSlot::FileId> FileSlot::fileId() const
{
    struct stat st;
    if (!isOpen() || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<QByteArray> FileSlot::readBytes(qint32 n)
{
    if (!isOpen() || n < 0)
        return std::nullopt;
    QByteArray bytes(n, Qt::Uninitialized);
    qint64 done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, bytes.data() + done, size_t(n - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt; // an error, or the file ended early
        done += got;
    }
    return bytes;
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
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_written = false;
    if (created)
        m_createdPath = *native;
    return true;
}

bool FileSlot::writeAt(const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t put = systemCalls().pwrite(m_fd, data + done, size_t(size - done), offset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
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

    // What the file holds now: bytes that already match are not written
    // again, and the rest is what a failed write puts back.
    if (oldSize > std::numeric_limits<qint32>::max())
        return false;
    const std::optional<QByteArray> old = readBytes(qint32(oldSize));
    if (!old)
        return false;
    const qint64 same = std::mismatch(old->cbegin(), old->cbegin() + std::min(oldSize, newSize),
                                      bytes.cbegin()).first - old->cbegin();
    if (same == newSize && oldSize == newSize) {
        m_written = true;
        return true;
    }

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
    writeAt(old->constData() + same, oldSize - same, same);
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
