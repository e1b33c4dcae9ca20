/*
 * Writes the benchmark's files through plain system calls and works out in memory what a file
 * should hold after an append. The writers open their own descriptor and pass it to writeAll; a
 * failed open or write goes to fail().
 */
#include "files.h"

#include "report.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    qint64 done = 0;
    // A write may take only part of the bytes, so each pass resumes at `done`.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(QStringLiteral("cannot write %1").arg(path));
        done += put;
    }
}

// Another program replacing the file's text.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // O_TRUNC empties the existing file in place, so a reader may briefly see it empty or partly
    // written.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(QStringLiteral("cannot create %1").arg(path));
    writeAll(fd, bytes, path);
    ::close(fd);
}

void syncFile(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0)
        fail(QStringLiteral("cannot sync %1").arg(path));
    ::close(fd);
}

// Another program adding a line.
void appendFile(const QString &path, const QByteArray &bytes)
{
    // Without O_CREAT, a missing file fails here.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open %1").arg(path));
    writeAll(fd, bytes, path);
    ::close(fd);
}

QByteArray loggedLine(int i)
{
    return QStringLiteral("2026-12-13 logger[%1]: disk quota checked on /srv, 文件 saved\n").arg(i).toUtf8();
}

QByteArray unfinishedLine(const QByteArray &bytes)
{
    // With no line end, lastIndexOf gives -1 and the whole text is returned.
    return bytes.sliced(bytes.lastIndexOf('\n') + 1);
}

QByteArray lineMovedAfter(const QByteArray &bytes, const QByteArray &appended)
{
    const QByteArray line = unfinishedLine(bytes);
    // "a\nbc" with "L\n" appended gives "a\nL\nbc".
    return bytes.chopped(line.size()) + appended + line;
}

} // namespace bench
