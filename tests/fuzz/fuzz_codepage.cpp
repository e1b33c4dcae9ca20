// Bytes read in the file's code page and written back: any bytes at all
// come back exactly, in each code page a file is commonly in, and encoding
// knows beforehand how many bytes it writes.

#include "platform/codepage/codepage.h"

#include <QByteArray>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::array codePages = {"UTF-8", "GBK", "BIG5-HKSCS", "SHIFT_JIS", "CP1252"};

[[noreturn]] void fail(const char *codePage, const char *what, const QByteArray &bytes, const QByteArray &got)
{
    std::fprintf(stderr, "codepage %s: %s\n  bytes: %s\n  got:   %s\n", codePage, what,
                 bytes.toHex(' ').constData(), got.toHex(' ').constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // A code page of its own for each input: what one has learnt about its
    // characters then never hides a fault from the input that shows it.
    const char *name = codePages[data[0] % codePages.size()];
    const CodePage codePage{QByteArray(name)};
    if (!codePage.isValid())
        fail(name, "not known to iconv", {}, {});
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString text = codePage.decode(bytes);
    const QByteArray back = codePage.encode(text);
    if (back != bytes)
        fail(name, "bytes not kept", bytes, back);
    if (codePage.encodedSize(text) != back.size())
        fail(name, "encodedSize differs from the bytes written", bytes,
             QByteArray::number(codePage.encodedSize(text)));
    return 0;
}
