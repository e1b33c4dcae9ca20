#include "platform/codepage.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace {

// glibc converts every character set to and from its internal UCS-4 in host
// byte order, and calls that form WCHAR_T: naming it saves the second step
// per conversion that "UTF-16LE" would cost.
constexpr const char kUcs4[] = "WCHAR_T";
static_assert(sizeof(wchar_t) == sizeof(char32_t));

constexpr size_t kFailed = size_t(-1);
constexpr size_t kUnlimited = size_t(-1);

// Text is converted piece by piece through small buffers that stay in the
// cache: touching fresh memory costs more than iconv itself on large files.
// A piece is also what gets checked for the round trip, so that an odd
// character costs the careful pass over its piece and not over the file.
constexpr size_t kPieceBytes = 16 * 1024;
constexpr size_t kChunkChars = 16 * 1024;

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openIconv(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    return IconvHandle(cd == iconv_t(-1) ? nullptr : cd);
}

void resetState(iconv_t cd)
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

// Some of glibc's decoders give values past U+10FFFF, which UTF-16 cannot
// hold: UTF-8's four-byte forms up to U+1FFFFF, UCS-4 any 31-bit value.
bool inUnicodeRange(const char32_t *chars, size_t count)
{
    bool beyond = false;
    for (size_t i = 0; i < count; ++i)
        beyond |= chars[i] > 0x10FFFF;
    return !beyond;
}

// Room for decoded characters that iconv can write into directly: unlike a
// std::vector, growing it does not first clear it.
class Ucs4Buffer
{
public:
    explicit Ucs4Buffer(size_t capacity = 16)
        : m_data(std::make_unique_for_overwrite<char32_t[]>(capacity)), m_capacity(capacity)
    {}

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

// Encoded bytes, grown the same way.
class ByteBuffer
{
public:
    char *end() { return m_bytes.data() + m_size; }
    size_t size() const { return m_size; }
    size_t room() const { return size_t(m_bytes.size()) - m_size; }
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
void flush(iconv_t cd, Ucs4Buffer &out)
{
    for (size_t room = 8;; room *= 2) {
        out.reserveRoom(room);
        char *o = reinterpret_cast<char *>(out.end());
        size_t left = out.room() * sizeof(char32_t);
        const size_t r = iconv(cd, nullptr, nullptr, &o, &left);
        out.setEnd(o);
        if (r != kFailed || errno != E2BIG)
            return;
    }
}

void flush(iconv_t cd, ByteBuffer &out)
{
    for (size_t room = 16;; room *= 2) {
        out.reserveRoom(room);
        char *o = out.end();
        size_t left = out.room();
        const size_t r = iconv(cd, nullptr, nullptr, &o, &left);
        out.setEnd(o);
        if (r != kFailed || errno != E2BIG)
            return;
    }
}

// Decodes bytes from the initial state, a byte that does not decode becoming
// its escape. Stops early, at a character boundary, once about `limit`
// characters are out; returns how many bytes were used.
size_t decodeRun(iconv_t cd, const char *bytes, size_t count, Ucs4Buffer &out,
                 size_t limit = kUnlimited)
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

// Encodes characters as they come, the ones iconv can take in runs that
// start from the initial state and end back in it; an escape or a substitute
// between two runs is written in that state.
class Encoder
{
public:
    Encoder(iconv_t cd, QByteArrayView substitute, ByteBuffer &out)
        : m_cd(cd), m_substitute(substitute), m_out(out)
    {}

    void add(const char32_t *chars, size_t count)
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

    void finish() { endRun(); }

private:
    void feed(const char32_t *chars, size_t count)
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

    void endRun()
    {
        if (!m_inRun)
            return;
        flush(m_cd, m_out);
        m_inRun = false;
    }

    iconv_t m_cd;
    QByteArrayView m_substitute;
    ByteBuffer &m_out;
    bool m_inRun = false;
    size_t m_substituted = 0;
};

// What the code page does with one character, learnt on first sight with a
// converter pair of its own, so that it can be asked while the main pair is
// in the middle of a text.
struct CharInfo
{
    // Free: the converter writes the character at once, the same way however
    // often it comes, and leaves nothing to flush, so it may be written
    // without the converter next to any other such character.
    // Exact: its bytes decode to it alone.
    enum : quint8 { Known = 1, Free = 2, Exact = 4 };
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
    {}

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
    bool asciiIsPlain()
    {
        for (char32_t c = 0; c < 0x80; ++c) {
            const CharInfo &info = (*this)[c];
            if (info.flags != (CharInfo::Known | CharInfo::Free | CharInfo::Exact) || info.size != 1
                || info.bytes[0] != char(c))
                return false;
        }
        return true;
    }

private:
    const CharInfo &find(char32_t c)
    {
        CharInfo *info;
        if (c < 0x10000) {
            auto &page = m_bmp[c >> 8];
            if (!page)
                page = std::make_unique<CharInfo[]>(256);
            info = &page[c & 0xFF];
        } else {
            info = &m_astral[c];
        }
        if (!(info->flags & CharInfo::Known))
            *info = learn(c);
        return *info;
    }

    CharInfo learn(char32_t c)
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
            if (errno == EILSEQ)
                info.flags |= CharInfo::Free;
            return info;
        }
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
        const bool free = size == atOnce && size <= sizeof info.bytes
            && iconv(cd, &in, &inLeft, &o, &oLeft) != kFailed
            && iconv(cd, nullptr, nullptr, &o, &oLeft) != kFailed && size_t(o - twice) == 2 * size
            && std::memcmp(twice, once, size) == 0 && std::memcmp(twice + size, once, size) == 0;
        if (free) {
            info.flags |= CharInfo::Free;
            info.size = quint8(size);
            std::memcpy(info.bytes, once, size);
        }

        cd = m_decoder.get();
        resetState(cd);
        in = once;
        inLeft = size;
        char32_t back[2];
        o = reinterpret_cast<char *>(back);
        oLeft = sizeof back;
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != kFailed && iconv(cd, nullptr, nullptr, &o, &oLeft) != kFailed
            && o == reinterpret_cast<char *>(back + 1) && back[0] == c)
            info.flags |= CharInfo::Exact;
        return info;
    }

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
        : m_table(table), m_asciiIsPlain(asciiIsPlain), m_substitute(substitute), m_out(out)
        , m_converter(cd, substitute, out)
    {}

    void add(const char32_t *chars, size_t count, qsizetype *inexact = nullptr)
    {
        size_t i = 0;
        qsizetype counted = 0;
        if (m_direct) {
            const size_t most = std::max<size_t>(sizeof CharInfo::bytes, m_substitute.size());
            m_out.reserveRoom(most);
            char *o = m_out.end();
            const char *limit = o + m_out.room();
            for (; i < count; ++i) {
                if (size_t(limit - o) < most) {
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

    void finish() { m_converter.finish(); }

private:
    CharTable &m_table;
    const bool m_asciiIsPlain;
    QByteArrayView m_substitute;
    ByteBuffer &m_out;
    Encoder m_converter;
    bool m_direct = true;
};

bool isUtf8Name(const QByteArray &name)
{
    QByteArray key;
    for (char c : name) {
        if (QChar::isLetterOrNumber(uchar(c)))
            key += char(QChar::toUpper(uchar(c)));
    }
    return key == "UTF8" || key == "ISO10646UTF8";
}

} // namespace

struct CodePage::State
{
    std::mutex mutex; // iconv handles carry conversion state
    IconvHandle decoder; // code page -> UCS-4
    IconvHandle encoder; // UCS-4 -> code page
    std::unique_ptr<CharTable> table;
    bool asciiIsPlain = false;
    bool utf8 = false;
    // Whether a newline byte always stands for itself, so that text can be
    // cut after one without changing how either side decodes or encodes.
    bool newlineCuts = false;
    QByteArray substitute;

    // Scratch space kept between calls.
    Ucs4Buffer chars{kPieceBytes * 2};
    ByteBuffer bytes;

    static std::shared_ptr<State> open(const QByteArray &name);

    QString decode(QByteArrayView input);
    void decodeLines(QByteArrayView input, Ucs4Buffer &out);
    void decodeCharByChar(QByteArrayView input, Ucs4Buffer &out);
    bool decodesExactly(const char32_t *chars, size_t count, QByteArrayView input);
    void encode(QStringView text, ByteBuffer &out, qsizetype *inexact);
    void encode(const char32_t *chars, size_t count, ByteBuffer &out);
};

std::shared_ptr<CodePage::State> CodePage::State::open(const QByteArray &name)
{
    // An empty name would make glibc use the global locale's charset, and a
    // "//" suffix would switch on transliteration or dropping of characters.
    if (name.isEmpty() || name.contains("//"))
        return nullptr;
    auto state = std::make_shared<State>();
    state->decoder = openIconv(kUcs4, name.constData());
    state->encoder = openIconv(name.constData(), kUcs4);
    IconvHandle probeDecoder = openIconv(kUcs4, name.constData());
    IconvHandle probeEncoder = openIconv(name.constData(), kUcs4);
    if (!state->decoder || !state->encoder || !probeDecoder || !probeEncoder)
        return nullptr;
    state->table = std::make_unique<CharTable>(std::move(probeDecoder), std::move(probeEncoder));
    state->asciiIsPlain = state->table->asciiIsPlain();
    state->utf8 = isUtf8Name(name);

    ByteBuffer question;
    const char32_t mark = U'?';
    Encoder questionEncoder(state->encoder.get(), "?", question);
    questionEncoder.add(&mark, 1);
    questionEncoder.finish();
    state->substitute = question.size() > 0 ? question.take() : QByteArray("?");

    Ucs4Buffer newline;
    decodeRun(state->decoder.get(), "\n", 1, newline);
    ByteBuffer back;
    state->encode(U"\n", 1, back);
    state->newlineCuts = newline.size() == 1 && newline.data()[0] == U'\n' && back.view() == "\n";
    return state;
}

void CodePage::State::encode(const char32_t *chars, size_t count, ByteBuffer &out)
{
    TextEncoder encoder(*table, asciiIsPlain, this->encoder.get(), substitute, out);
    encoder.add(chars, count);
    encoder.finish();
}

bool CodePage::State::decodesExactly(const char32_t *chars, size_t count, QByteArrayView input)
{
    if (!inUnicodeRange(chars, count))
        return false;
    bytes.clear();
    bytes.reserveRoom(input.size() + 16);
    encode(chars, count, bytes);
    return bytes.view() == input;
}

QString CodePage::State::decode(QByteArrayView input)
{
    const char *data = input.data();
    const size_t count = size_t(input.size());
    QString text(qsizetype(count) + 16, Qt::Uninitialized);
    size_t units = 0;
    bool cutInsideLine = false;

    size_t pos = 0;
    while (pos < count) {
        size_t end = count;
        size_t limit = kUnlimited;
        // A code page whose newline byte may be part of another character
        // is converted in one go, keeping its state across the whole text.
        if (newlineCuts && count - pos > 2 * kPieceBytes) {
            const void *newline = std::memchr(data + pos + kPieceBytes, '\n', kPieceBytes);
            if (newline) {
                end = size_t(static_cast<const char *>(newline) - data) + 1;
            } else {
                limit = kPieceBytes;
                cutInsideLine = true;
            }
        }

        chars.clear();
        const size_t used = decodeRun(decoder.get(), data + pos, end - pos, chars, limit);
        const QByteArrayView piece = input.sliced(qsizetype(pos), qsizetype(used));
        // glibc's UTF-8 decoder refuses overlong forms and surrogates, so what
        // it accepts encodes back to the same bytes; only its range needs a
        // look.
        const bool exact = utf8 ? inUnicodeRange(chars.data(), chars.size())
                                : decodesExactly(chars.data(), chars.size(), piece);
        if (!exact) {
            chars.clear();
            decodeLines(piece, chars);
        }
        pos += used;

        if (units + 2 * chars.size() > size_t(text.size())) {
            size_t needed = units + chars.size();
            for (size_t i = 0; i < chars.size(); ++i)
                needed += chars.data()[i] > 0xFFFF;
            if (needed > size_t(text.size()))
                text.resize(qsizetype(std::max(needed, size_t(text.size()) + (count - pos) + 16)));
        }
        char16_t *const begin = reinterpret_cast<char16_t *>(text.data()) + units;
        char16_t *u = begin;
        for (size_t i = 0; i < chars.size(); ++i) {
            const char32_t c = chars.data()[i];
            if (c > 0xFFFF) {
                *u++ = QChar::highSurrogate(c);
                *u++ = QChar::lowSurrogate(c);
            } else {
                *u++ = char16_t(c);
            }
        }
        units += size_t(u - begin);
    }
    text.truncate(qsizetype(units));

    // Pieces cut inside a line come back right each, but a code page that
    // writes a character and a following mark as one code could still write
    // them differently side by side; such a text is kept as escapes alone.
    if (cutInsideLine && !utf8) {
        ByteBuffer whole;
        encode(text, whole, nullptr);
        if (whole.view() != input) {
            text.resize(qsizetype(count));
            char16_t *u = reinterpret_cast<char16_t *>(text.data());
            for (size_t i = 0; i < count; ++i)
                u[i] = char16_t(escapeFor(data[i]));
        }
    }
    // Not squeezed: room the text did not need was never touched, while
    // moving it would touch all of it again.
    return text;
}

// Narrows a piece that does not come back right down to its lines, and those
// down to single characters.
void CodePage::State::decodeLines(QByteArrayView input, Ucs4Buffer &out)
{
    qsizetype pos = 0;
    while (pos < input.size()) {
        qsizetype end = input.size();
        if (newlineCuts) {
            const qsizetype newline = input.indexOf('\n', pos);
            if (newline >= 0)
                end = newline + 1;
        }
        const QByteArrayView line = input.sliced(pos, end - pos);
        const size_t start = out.size();
        decodeRun(decoder.get(), line.data(), size_t(line.size()), out);
        if (!decodesExactly(out.data() + start, out.size() - start, line)) {
            out.truncate(start);
            decodeCharByChar(line, out);
            // Characters that each come back right can still come back wrong
            // side by side where the code page writes a character and a
            // following mark as one code (TSCII); such a line stays escaped.
            if (!decodesExactly(out.data() + start, out.size() - start, line)) {
                out.truncate(start);
                for (char byte : line)
                    out.append(escapeFor(byte));
            }
        }
        pos = end;
    }
}

// Some code pages give the same character to two byte sequences (CP932, Big5),
// so a valid sequence can still encode back to other bytes. Each character's
// bytes are found by letting the converter write just that character; bytes
// whose character does not encode back to them stay escaped.
void CodePage::State::decodeCharByChar(QByteArrayView input, Ucs4Buffer &out)
{
    iconv_t cd = decoder.get();
    const char *data = input.data();
    const size_t count = size_t(input.size());
    Ucs4Buffer piece;
    size_t pos = 0;
    while (pos < count) {
        char32_t probe[8];
        size_t probeChars = 1; // some sequences decode to two characters at once
        size_t used = 0;
        bool wrote = false;
        for (;;) {
            resetState(cd);
            char *in = const_cast<char *>(data + pos);
            size_t inLeft = count - pos;
            char *o = reinterpret_cast<char *>(probe);
            size_t oLeft = probeChars * sizeof(char32_t);
            const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
            used = size_t(in - (data + pos));
            wrote = o != reinterpret_cast<char *>(probe);
            if (r == kFailed && errno == E2BIG && used == 0 && probeChars < std::size(probe)) {
                probeChars *= 2;
                continue;
            }
            break;
        }
        if (used > 0) {
            // The span may hold more than the probed character when the
            // converter holds one back to see whether a combining mark follows.
            const QByteArrayView span = input.sliced(qsizetype(pos), qsizetype(used));
            piece.clear();
            decodeRun(cd, span.data(), used, piece);
            if (decodesExactly(piece.data(), piece.size(), span)) {
                out.append(piece.data(), piece.size());
                pos += used;
                continue;
            }
            if (wrote) {
                for (char byte : span)
                    out.append(escapeFor(byte));
                pos += used;
                continue;
            }
            // Nothing came out, so the converter went past bytes it could
            // not decode without saying how many were at fault (UHC).
        }
        out.append(escapeFor(data[pos]));
        ++pos;
    }
}

void CodePage::State::encode(QStringView text, ByteBuffer &out, qsizetype *inexact)
{
    const char16_t *u = text.utf16();
    const size_t units = size_t(text.size());
    out.reserveRoom(units + 16);
    TextEncoder encoder(*table, asciiIsPlain, this->encoder.get(), substitute, out);
    Ucs4Buffer chunk(kChunkChars + 1);
    size_t i = 0;
    while (i < units) {
        // A surrogate pair becomes one character; a lone surrogate stays as
        // it is for the encoder to write as its byte or the substitute.
        chunk.clear();
        char32_t *c = chunk.end();
        size_t n = 0;
        for (; i < units && n < kChunkChars; ++i) {
            if (QChar::isHighSurrogate(u[i]) && i + 1 < units && QChar::isLowSurrogate(u[i + 1])) {
                c[n++] = QChar::surrogateToUcs4(u[i], u[i + 1]);
                ++i;
            } else {
                c[n++] = u[i];
            }
        }
        encoder.add(c, n, inexact);
    }
    encoder.finish();
}

CodePage CodePage::system()
{
    // Asks the environment itself rather than the global locale, which may
    // or may not have been set up from it yet.
    QByteArray codeset;
    locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (!locale)
        locale = newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    if (locale) {
        codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    // The C locale's 7-bit ASCII would turn every accented letter into an
    // escape; files from such a session are more likely UTF-8.
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968")
        codeset = "UTF-8";
    return CodePage(codeset);
}

CodePage::CodePage(const QByteArray &name)
    : m_name(name)
    , m_state(State::open(name))
{
    if (!m_state) {
        m_valid = false;
        m_name = "UTF-8";
        m_state = State::open(m_name);
    }
}

QString CodePage::decode(QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return QString();
    std::lock_guard lock(m_state->mutex);
    return m_state->decode(bytes);
}

QByteArray CodePage::encode(QStringView text) const
{
    return encode(text, nullptr);
}

QByteArray CodePage::encode(QStringView text, qsizetype *inexact) const
{
    if (inexact)
        *inexact = 0;
    if (text.isEmpty())
        return QByteArray();
    ByteBuffer out;
    std::lock_guard lock(m_state->mutex);
    m_state->encode(text, out, inexact);
    return out.take();
}
