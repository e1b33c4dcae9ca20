#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <type_traits>
#include <utility>

// The glibc iconv plumbing under CodePage: converter handles, the buffers
// iconv writes into, and the runs that decode and encode from the initial
// state. Not part of the public interface.
namespace codepage_internal {

// glibc converts every character set to and from its internal UCS-4 in host
// byte order, and calls that form WCHAR_T: naming it saves the second step
// per conversion that "UTF-16LE" would cost.
inline constexpr char kUcs4[] = "WCHAR_T";
static_assert(sizeof(wchar_t) == sizeof(char32_t));

inline constexpr size_t kFailed = size_t(-1);
inline constexpr size_t kUnlimited = size_t(-1);

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openIconv(const char *to, const char *from);

inline void resetState(iconv_t cd)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

constexpr bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

constexpr bool isEscape(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDCFF;
}

constexpr bool isTag(char32_t c)
{
    return c >= 0xE0000 && c <= 0xE007F;
}

constexpr char32_t escapeFor(char byte)
{
    return 0xDC00 + uchar(byte);
}

// Room for decoded characters that iconv can write into directly: unlike a
// std::vector, growing it does not first clear it.
class Ucs4Buffer
{
public:
    explicit Ucs4Buffer(size_t capacity = 16)
        : m_data(std::make_unique_for_overwrite<char32_t[]>(capacity)), m_capacity(capacity)
    {
    }

    const char32_t *data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t room() const { return m_capacity - m_size; }
    char32_t *end() { return m_data.get() + m_size; }

    void setEnd(const char *end) { m_size = reinterpret_cast<const char32_t *>(end) - m_data.get(); }
    void truncate(size_t size) { m_size = size; }
    void clear() { m_size = 0; }

    void reserveRoom(size_t room)
    {
        if (m_capacity - m_size >= room)
            return;
        const size_t capacity = std::max(m_capacity * 2, m_size + room);
        auto data = std::make_unique_for_overwrite<char32_t[]>(capacity);
        std::copy_n(m_data.get(), m_size, data.get());
        m_data = std::move(data);
        m_capacity = capacity;
    }

    void append(char32_t c)
    {
        reserveRoom(1);
        m_data[m_size++] = c;
    }

    void append(const char32_t *chars, size_t count)
    {
        reserveRoom(count);
        std::copy_n(chars, count, end());
        m_size += count;
    }

private:
    std::unique_ptr<char32_t[]> m_data;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

// Bytes kept as they are, each as its escape.
inline void appendEscapes(Ucs4Buffer &out, QByteArrayView bytes)
{
    for (char byte : bytes)
        out.append(escapeFor(byte));
}

// Encoded bytes, grown the same way.
class ByteBuffer
{
public:
    char *end() { return m_bytes.data() + m_size; }
    size_t size() const { return m_size; }
    size_t room() const { return size_t(m_bytes.size()) - m_size; }
    size_t capacity() const { return size_t(m_bytes.size()); }
    void setEnd(const char *end) { m_size = end - m_bytes.constData(); }
    void clear() { m_size = 0; }
    QByteArrayView view() const { return QByteArrayView(m_bytes.constData(), qsizetype(m_size)); }

    void reserveRoom(size_t room)
    {
        if (this->room() >= room)
            return;
        m_bytes.resize(qsizetype(std::max(size_t(m_bytes.size()) * 2, m_size + room)));
    }

    void append(char byte)
    {
        reserveRoom(1);
        m_bytes.data()[m_size++] = byte;
    }

    void append(QByteArrayView bytes)
    {
        reserveRoom(bytes.size());
        std::memcpy(end(), bytes.data(), bytes.size());
        m_size += bytes.size();
    }

    QByteArray take()
    {
        m_bytes.truncate(qsizetype(m_size));
        m_size = 0;
        return std::exchange(m_bytes, {});
    }

private:
    QByteArray m_bytes;
    size_t m_size = 0;
};

// Writes out what a converter still holds back (a character waiting for a
// combining mark, a shift back to the initial state) and leaves it reset.
void flush(iconv_t cd, Ucs4Buffer &out);
void flush(iconv_t cd, ByteBuffer &out);

// Decodes bytes from the initial state, a byte that does not decode becoming
// its escape. Stops early, at a character boundary, once about `limit`
// characters are out; returns how many bytes were used.
size_t decodeRun(iconv_t cd, const char *bytes, size_t count, Ucs4Buffer &out, size_t limit = kUnlimited);

// Encodes characters as they come, the ones iconv can take in runs that
// start from the initial state and end back in it; an escape or a substitute
// between two runs is written in that state.
class Encoder
{
public:
    Encoder(iconv_t cd, QByteArrayView substitute, ByteBuffer &out)
        : m_cd(cd), m_substitute(substitute), m_out(out)
    {
    }

    void add(const char32_t *chars, size_t count);
    void finish() { endRun(); }

private:
    void feed(const char32_t *chars, size_t count);
    void endRun();

    iconv_t m_cd;
    QByteArrayView m_substitute;
    ByteBuffer &m_out;
    bool m_inRun = false;
    size_t m_substituted = 0;
};

} // namespace codepage_internal
