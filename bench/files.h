#pragma once

// The file, as other programs write it, through plain system calls.

#include <QByteArray>
#include <QString>

namespace bench {

QByteArray native(const QString &path);

// Writes all of the bytes, or fails the run.
void writeAll(int fd, const QByteArray &bytes, const QString &path);

// Another program replacing the file's text.
void writeFile(const QString &path, const QByteArray &bytes);

// Another program adding a line.
void appendFile(const QString &path, const QByteArray &bytes);

} // namespace bench
