#include "platform/codepage/codepageiconv.h"

#include <cerrno>

namespace codepage_internal {

IconvHandle openIconv(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // (iconv_t)-1 is how iconv_open says it failed.
    return IconvHandle(cd == iconv_t(-1) ? nullptr : cd); // NOLINT(performance-no-int-to-ptr)
}

namespace {

// Both buffers count their room in their own units; iconv counts bytes.
template<typename Buffer>
void flushInto(iconv_t cd, Buffer &out)
{
    using Unit = std::remove_pointer_t<decltype(out.end())>;
    for (size_t room = 8;; room *= 2) {
        out.reserveRoom(room);
        char *o = reinterpret_cast<char *>(out.end());
        size_t left = out.room() * sizeof(Unit);
        const size_t r = iconv(cd, nullptr, nullptr, &o, &left);
        out.setEnd(o);
        if (r != kFailed || errno != E2BIG)
            return;
    }
}

} // namespace

void flush(iconv_t cd, Ucs4Buffer &out)
{
    flushInto(cd, out);
}

void flush(iconv_t cd, ByteBuffer &out)
{
    flushInto(cd, out);
}

size_t decodeRun(iconv_t cd, const char *bytes, size_t count, Ucs4Buffer &out, size_t limit)
{
    resetState(cd);
    char *in = const_cast<char *>(bytes);
    size_t inLeft = count;
    const size_t start = out.size();
    size_t end = limit == kUnlimited ? kUnlimited : start + limit;
    while (inLeft > 0 && out.size() < end) {
        out.reserveRoom(std::min(inLeft, end - out.size()) + 8);
        const bool limited = end - out.size() < out.room();
        char *o = reinterpret_cast<char *>(out.end());
        size_t oLeft = std::min(out.room(), end - out.size()) * sizeof(char32_t);
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.setEnd(o);
        if (r != kFailed)
            break;
        if (errno == E2BIG) {
            // A character that needs more room than the limit leaves ends the
            // run, unless nothing came out yet.
            if (limited && out.size() > start)
                break;
            if (limited)
                end += 8;
            else
                out.reserveRoom(out.room() + 8);
            continue;
        }
        // An invalid sequence, or one cut short by the end of the input: what
        // the converter holds back comes before the byte in the text. Some
        // converters (UHC) report the error past the bytes at fault; checking
        // the result against the input catches that.
        flush(cd, out);
        if (inLeft == 0)
            break;
        out.append(escapeFor(*in));
        ++in;
        --inLeft;
    }
    flush(cd, out);
    return size_t(in - bytes);
}

void Encoder::add(const char32_t *chars, size_t count)
{
    size_t i = 0;
    while (i < count) {
        size_t j = i;
        while (j < count && !isSurrogate(chars[j]) && !isTag(chars[j]))
            ++j;
        feed(chars + i, j - i);
        if (j == count)
            break;
        endRun();
        const char32_t c = chars[j];
        if (isEscape(c)) {
            m_out.append(char(c - 0xDC00));
        } else if (isTag(c)) {
            // glibc's encoders drop a tag character without a word where
            // the code page has none; it is missing all the same.
            const size_t before = m_out.size();
            const size_t substitutedBefore = m_substituted;
            feed(&c, 1);
            endRun();
            if (m_substituted == substitutedBefore && m_out.size() == before) {
                m_out.append(m_substitute);
                ++m_substituted;
            }
        } else {
            m_out.append(m_substitute);
            ++m_substituted;
        }
        i = j + 1;
    }
}

void Encoder::feed(const char32_t *chars, size_t count)
{
    if (count == 0)
        return;
    if (!m_inRun) {
        resetState(m_cd);
        m_inRun = true;
    }
    char *in = reinterpret_cast<char *>(const_cast<char32_t *>(chars));
    size_t inLeft = count * sizeof(char32_t);
    m_out.reserveRoom(count + 16);
    while (inLeft >= sizeof(char32_t)) {
        char *o = m_out.end();
        size_t oLeft = m_out.room();
        const size_t r = iconv(m_cd, &in, &inLeft, &o, &oLeft);
        m_out.setEnd(o);
        if (r != kFailed)
            break;
        if (errno == E2BIG) {
            m_out.reserveRoom(m_out.room() + inLeft / 2 + 16);
            continue;
        }
        // A character the code page lacks: what the converter holds back
        // comes before it.
        flush(m_cd, m_out);
        m_out.append(m_substitute);
        ++m_substituted;
        in += sizeof(char32_t);
        inLeft -= sizeof(char32_t);
    }
}

void Encoder::endRun()
{
    if (!m_inRun)
        return;
    flush(m_cd, m_out);
    m_inRun = false;
}

} // namespace codepage_internal
