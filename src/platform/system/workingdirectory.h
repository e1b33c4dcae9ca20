#pragma once

#include <QByteArray>

#include <optional>

// The process's working directory as the file system names it, in bytes:
// read back through the code page it stays exactly the folder the user is in,
// whatever the locale. None when it cannot be told (removed, or too deep).
std::optional<QByteArray> workingDirectory();
