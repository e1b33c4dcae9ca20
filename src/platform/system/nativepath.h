#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The path as the file system takes it: the typed text, exactly as typed,
// encoded in the system's code page. A byte that is no character there
// stands in the text as its escape, as in a file's text (codepage.h), so a
// name read from the file system names the same file again. A path that
// cannot be written without change (a character the code page lacks, an
// escape of a byte that would read as a character, a NUL) names no file.
std::optional<QByteArray> nativePath(const QString &path);
