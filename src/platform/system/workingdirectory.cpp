#include "platform/system/workingdirectory.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

std::optional<QByteArray> workingDirectory()
{
    // glibc sizes the buffer itself, so no depth of folders is too deep.
    const std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    if (!path || path.get()[0] != '/')
        return std::nullopt;
    return QByteArray(path.get());
}
