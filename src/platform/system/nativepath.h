#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The path as the file system takes it: the typed text, exactly as typed,
// encoded in the system's code page. A path that cannot be written there
// without change (a character the code page lacks, a NUL) names no file.
std::optional<QByteArray> nativePath(const QString &path);
