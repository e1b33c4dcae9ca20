/*
 * Learns how iconv writes and reads back single characters, and encodes text from those results as
 * far as they carry. A look-up that finds no entry runs learn and stores its outcome, so each
 * character is probed once. TextEncoder::add copies stored bytes until it meets a character
 * without Free; from there the converter takes all the remaining text, later calls included,
 * because it may carry state from one character to the next.
 */
#include "platform/codepage/codepagecharcache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace codepage_internal {

// One deviating character is enough for false, and add then looks up ASCII in the table too.
bool CharTable::asciiIsPlain()
{
    for (char32_t c = 0; c < 0x80; ++c) {
        const CharInfo &info = (*this)[c];
        if (info.flags != (CharInfo::Known | CharInfo::Free | CharInfo::Exact) || info.size != 1
            || info.bytes[0] != char(c))
            return false;
    }
    return true;
}

const CharInfo &CharTable::find(char32_t c)
{
    CharInfo *info;
    if (c < 0x10000) {
        // U+3042 is entry 0x42 of page 0x30. A new page starts with all flags zero, so its entries
        // still count as unlearnt.
        auto &page = m_bmp[c >> 8];
        if (!page)
            page = std::make_unique<CharInfo[]>(256);
        info = &page[c & 0xFF];
    } else {
        // References to unordered_map elements survive rehashing, so an entry handed out earlier
        // stays valid.
        info = &m_astral[c];
    }
    if (!(info->flags & CharInfo::Known))
        *info = learn(c);
    return *info;
}

CharInfo CharTable::learn(char32_t c)
{
    CharInfo info;
    info.flags = CharInfo::Known;
    iconv_t cd = m_encoder.get();

    char once[32];
    resetState(cd);
    char *in = reinterpret_cast<char *>(&c);
    size_t inLeft = sizeof c;
    char *o = once;
    size_t oLeft = sizeof once;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == kFailed) {
        // Free with size 0 makes add write the substitute; after any other error the character is
        // left to the converter.
        if (errno == EILSEQ)
            info.flags |= CharInfo::Free;
        return info;
    }
    // Kept apart from the size after the flush: ISO-2022-JP writes U+3042 as 5 bytes at once
    // (escape sequence and two-byte code) and 3 more to return to ASCII, so atOnce is 5, size is 8
    // and the character gets Shifts.
    const size_t atOnce = size_t(o - once);
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) == kFailed)
        return info;
    const size_t size = size_t(o - once);
    if (size == 0) {
        // glibc's encoders drop a tag character without a word where the
        // code page has none; it is missing all the same.
        info.flags |= CharInfo::Free;
        return info;
    }

    char twice[64];
    const char32_t pair[] = {c, c};
    resetState(cd);
    in = reinterpret_cast<char *>(const_cast<char32_t *>(pair));
    inLeft = sizeof pair;
    o = twice;
    oLeft = sizeof twice;
    const bool twiceAlike = iconv(cd, &in, &inLeft, &o, &oLeft) != kFailed
            && iconv(cd, nullptr, nullptr, &o, &oLeft) != kFailed && size_t(o - twice) == 2 * size
            && std::memcmp(twice, once, size) == 0 && std::memcmp(twice + size, once, size) == 0;
    if (atOnce > 0 && !(size == atOnce && twiceAlike))
        info.flags |= CharInfo::Shifts;
    if (size == atOnce && size <= sizeof info.bytes && twiceAlike) {
        info.flags |= CharInfo::Free;
        info.size = quint8(size);
        std::memcpy(info.bytes, once, size);
    }

    cd = m_decoder.get();
    resetState(cd);
    in = once;
    inLeft = size;
    // Room for a second character, so that bytes decoding to two are told from an exact match.
    char32_t back[2];
    o = reinterpret_cast<char *>(back);
    oLeft = sizeof back;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) != kFailed && iconv(cd, nullptr, nullptr, &o, &oLeft) != kFailed
        && o == reinterpret_cast<char *>(back + 1) && back[0] == c)
        info.flags |= CharInfo::Exact;
    return info;
}

void TextEncoder::add(const char32_t *chars, size_t count, qsizetype *inexact)
{
    size_t i = 0;
    qsizetype counted = 0;
    if (m_direct) {
        // The copy below moves all of info.bytes whatever info.size says, so even a one-byte
        // character needs this much room; the next write covers the surplus.
        const size_t most = std::max<size_t>(sizeof CharInfo::bytes, m_substitute.size());
        m_out.reserveRoom(most);
        char *o = m_out.end();
        const char *limit = o + m_out.room();
        for (; i < count; ++i) {
            if (size_t(limit - o) < most) {
                // The end is stored before reserving and both pointers are fetched again after it,
                // as the buffer may move.
                m_out.setEnd(o);
                m_out.reserveRoom(most + (count - i));
                o = m_out.end();
                limit = o + m_out.room();
            }
            const char32_t c = chars[i];
            if (c < 0x80 && m_asciiIsPlain) {
                *o++ = char(c);
                continue;
            }
            if (isSurrogate(c)) {
                // Counted as inexact even as an escape: next to other
                // escapes it may decode as a character instead.
                ++counted;
                if (isEscape(c)) {
                    *o++ = char(c - 0xDC00);
                } else {
                    std::memcpy(o, m_substitute.data(), m_substitute.size());
                    o += m_substitute.size();
                }
                continue;
            }
            const CharInfo &info = m_table[c];
            if (!(info.flags & CharInfo::Free))
                break;
            // A character the code page lacks has Free without Exact, so its substitute is counted
            // here.
            counted += !(info.flags & CharInfo::Exact);
            if (info.size > 0) {
                std::memcpy(o, info.bytes, sizeof info.bytes);
                o += info.size;
            } else {
                std::memcpy(o, m_substitute.data(), m_substitute.size());
                o += m_substitute.size();
            }
        }
        m_out.setEnd(o);
        m_direct = i == count;
    }
    if (i < count) {
        m_converter.add(chars + i, count - i);
        if (inexact) {
            for (; i < count; ++i)
                counted += isSurrogate(chars[i]) || !(m_table[chars[i]].flags & CharInfo::Exact);
        }
    }
    if (inexact)
        *inexact += counted;
}

} // namespace codepage_internal
