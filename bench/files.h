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

// The last line the user is still typing at the end of `bytes`: what
// follows their last line end.
QByteArray unfinishedLine(const QByteArray &bytes);
// What a file that held `bytes` holds once another program appended
// `appended` right after the user's unfinished last line and the program
// moved that line after it, whole, as it does.
QByteArray lineMovedAfter(const QByteArray &bytes, const QByteArray &appended);

} // namespace bench
