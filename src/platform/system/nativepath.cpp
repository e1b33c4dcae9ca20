#include "platform/system/nativepath.h"

#include "platform/codepage/codepage.h"

std::optional<QByteArray> nativePath(const QString &path)
{
    static const CodePage codePage = CodePage::system();
    // Every tick asks for the same path several times over. The writer's
    // thread converts paths too, meanwhile: each thread keeps its own.
    thread_local QString lastPath;
    thread_local std::optional<QByteArray> lastNative;
    if (lastNative && path == lastPath)
        return lastNative;

    qsizetype inexact = 0;
    QByteArray native = codePage.encode(path, &inexact);
    if (native.isEmpty() || native.contains('\0'))
        return std::nullopt;
    // Escapes count as written otherwise; the path is the name's own only
    // when its bytes read back as the path.
    if (inexact != 0 && codePage.decode(native) != path)
        return std::nullopt;
    lastPath = path;
    lastNative = native;
    return native;
}
