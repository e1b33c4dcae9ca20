#include "platform/fileslot.h"

#include "platform/nativepath.h"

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

bool FileSlot::closeAll()
{
    if (!isOpen())
        return true;
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    return ::close(fd) == 0;
}
