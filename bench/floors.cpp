/*
 * Reads a file whole and overwrites one whole, with little beyond the system calls, so that the
 * times serve as a lower bound. readFile answers a failed open with empty bytes, while
 * rewriteWhole fails the run.
 */
#include "floors.h"

#include "files.h"
#include "report.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

QByteArray readFile(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    QByteArray bytes;
    if (::fstat(fd, &st) == 0) {
        // The size is taken once: bytes appended after this are left out.
        bytes.resize(qsizetype(st.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            // The file may have shrunk since fstat; the truncate below then drops the unread rest.
            if (got <= 0)
                break;
            done += got;
        }
        bytes.truncate(qsizetype(done));
    }
    ::close(fd);
    return bytes;
}

// The floor of a save: the file's whole new text written over it. Opening

void rewriteWhole(const QByteArray &nativePath, const QByteArray &bytes)
{
    // No O_TRUNC: the old bytes are overwritten from the start, so a shorter text would leave the
    // old tail behind.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(QStringLiteral("cannot open the floor's file"));
    writeAll(fd, bytes, QStringLiteral("the floor's file"));
    ::close(fd);
}

} // namespace bench
