/*
 * Turns a path into the system's bytes, or into nothing when it is empty, encodes inexactly or
 * holds a NUL.
 */
#include "platform/nativepath.h"

#include "platform/codepage.h"

std::optional<QByteArray> nativePath(const QString &path)
{
    static const CodePage codePage = CodePage::system();
    qsizetype inexact = 0;
    QByteArray native = codePage.encode(path, &inexact);
    if (native.isEmpty() || inexact != 0 || native.contains('\0'))
        return std::nullopt;
    return native;
}
