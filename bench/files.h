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
// Its bytes written out to the disk.
void syncFile(const QString &path);

// Another program adding a line.
void appendFile(const QString &path, const QByteArray &bytes);

// The numbered line a logger writes. It holds no "x", the key the benchmark
// types, so that a file can be told apart into the two.
QByteArray loggedLine(int i);

} // namespace bench
