#pragma once

#include "platform/codepage/codepageiconv.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

// What CodePage has learnt about single characters, and the encoder that
// writes from it. Not part of the public interface.
namespace codepage_internal {

// What the code page does with one character, learnt on first sight with a
// converter pair of its own, so that it can be asked while the main pair is
// in the middle of a text.
struct CharInfo
{
    // Free: the converter writes the character at once, the same way however
    // often it comes, and leaves nothing to flush, so it may be written
    // without the converter next to any other such character.
    // Exact: its bytes decode to it alone.
    // Shifts: the converter writes something for it at once, yet still owes
    // bytes for it at the end or writes it otherwise the second time: it
    // leaves a shift state behind rather than holding it back for a mark.
    enum : quint8 { Known = 1, Free = 2, Exact = 4, Shifts = 8 };
    quint8 flags = 0;
    // With Free: the bytes, none for a character the code page lacks.
    quint8 size = 0;
    char bytes[4] = {};
};

class CharTable
{
public:
    CharTable(IconvHandle decoder, IconvHandle encoder)
        : m_decoder(std::move(decoder)), m_encoder(std::move(encoder))
    {
    }

    const CharInfo &operator[](char32_t c)
    {
        if (c < 0x10000) {
            if (const CharInfo *page = m_bmp[c >> 8].get(); page && (page[c & 0xFF].flags & CharInfo::Known))
                return page[c & 0xFF];
        }
        return find(c);
    }

    // Whether every ASCII character is written as its own byte and comes
    // back as itself, so that ASCII text needs no look-up at all.
    bool asciiIsPlain();

private:
    const CharInfo &find(char32_t c);
    CharInfo learn(char32_t c);

    IconvHandle m_decoder;
    IconvHandle m_encoder;
    std::array<std::unique_ptr<CharInfo[]>, 256> m_bmp;
    std::unordered_map<char32_t, CharInfo> m_astral;
};

// Writes what the table knows how to write by itself, and hands the rest of
// the text to the converter from the first character that needs it (glibc's
// EUC-JP encoder, for one, takes ten times as long as a table).
class TextEncoder
{
public:
    TextEncoder(CharTable &table, bool asciiIsPlain, iconv_t cd, QByteArrayView substitute, ByteBuffer &out)
        : m_table(table),
          m_asciiIsPlain(asciiIsPlain),
          m_substitute(substitute),
          m_out(out),
          m_converter(cd, substitute, out)
    {
    }

    void add(const char32_t *chars, size_t count, qsizetype *inexact = nullptr);
    void finish() { m_converter.finish(); }

    // Whether the table wrote every character so far by itself: each one's
    // bytes are then the same wherever it stands.
    bool tableWroteAll() const { return m_direct; }

private:
    CharTable &m_table;
    const bool m_asciiIsPlain;
    QByteArrayView m_substitute;
    ByteBuffer &m_out;
    Encoder m_converter;
    bool m_direct = true;
};

} // namespace codepage_internal
