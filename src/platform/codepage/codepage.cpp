#include "platform/codepage/codepage.h"

#include "platform/codepage/codepagecharcache.h"
#include "platform/codepage/codepageiconv.h"
#include "platform/sizes.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <vector>

using codepage_internal::appendEscapes;
using codepage_internal::ByteBuffer;
using codepage_internal::CharInfo;
using codepage_internal::CharTable;
using codepage_internal::decodeRun;
using codepage_internal::Encoder;
using codepage_internal::escapeFor;
using codepage_internal::IconvHandle;
using codepage_internal::kFailed;
using codepage_internal::kUcs4;
using codepage_internal::kUnlimited;
using codepage_internal::openIconv;
using codepage_internal::resetState;
using codepage_internal::TextEncoder;
using codepage_internal::Ucs4Buffer;

namespace {

// Text is converted a conversion block at a time (16 KiB of bytes and on to
// the next LF, or 16 Ki characters) through small buffers that stay in the
// cache: touching fresh memory costs more than iconv itself on large files.
// A conversion block is also what gets checked for the round trip, so that
// an odd character costs the careful pass over its block and not over the
// file.
constexpr size_t kConversionBlockBytes = size_t{16} * 1024;
constexpr size_t kConversionBlockChars = size_t{16} * 1024;

// Characters encoded on each side of a cut inside a line to see whether the
// cut changes how they are written: several times what any converter holds
// back to see what follows.
constexpr size_t kCutWindowChars = 32;

// Characters that some code page with shift states writes in a set other
// than its initial one (ISO-2022-JP's kana and kanji and its JIS-Roman yen
// sign, ISO-2022-JP-2's Latin-1 through its second set, ISO-2022-CN's hanzi,
// UTF-7's base64, IBM930's double-byte run). Of glibc 2.36's code pages
// whose newline stands for itself, each one that shifts for any character
// up to U+2FFFF shifts for one of these.
constexpr char32_t kShiftProbes[] = {
        U'+',  U'&',  U'~',  U'\\',  0xA5,   0xE9,   0x20AC, 0x3A9,  0x416,  0x5D0,
        0x627, 0xE01, 0xB95, 0x3042, 0x30A2, 0xFF71, 0x6F22, 0x4E2D, 0xD55C,
};

// Some of glibc's decoders give values past U+10FFFF, which UTF-16 cannot
// hold: UTF-8's four-byte forms up to U+1FFFFF, UCS-4 any 31-bit value.
bool inUnicodeRange(const char32_t *chars, size_t count)
{
    bool beyond = false;
    for (size_t i = 0; i < count; ++i)
        beyond |= chars[i] > 0x10FFFF;
    return !beyond;
}

// Reads UTF-16 from u[i] up to `end` into at most `room` characters. A
// surrogate pair becomes one character; a lone surrogate stays as it is for
// the encoder to write as its byte or the substitute.
size_t toUcs4(const char16_t *u, size_t &i, size_t end, char32_t *out, size_t room)
{
    size_t n = 0;
    for (; i < end && n < room; ++i) {
        if (QChar::isHighSurrogate(u[i]) && i + 1 < end && QChar::isLowSurrogate(u[i + 1])) {
            out[n++] = QChar::surrogateToUcs4(u[i], u[i + 1]);
            ++i;
        } else {
            out[n++] = u[i];
        }
    }
    return n;
}

// Whether the converter keeps a shift state from one character to the next,
// which no few characters settle, as against holding a character back for a
// mark that might follow.
bool keepsShiftState(CharTable &table)
{
    return std::any_of(std::begin(kShiftProbes), std::end(kShiftProbes),
                       [&table](char32_t c) { return (table[c].flags & CharInfo::Shifts) != 0; });
}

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
    // Whether the converter has shift states (ISO-2022-*, UTF-7): text cut
    // inside a line would go on in the wrong set.
    bool shifts = false;
    QByteArray substitute;

    // Scratch space kept between calls.
    Ucs4Buffer chars{kConversionBlockBytes * 2};
    ByteBuffer bytes;
    ByteBuffer joined;

    static std::shared_ptr<State> open(const QByteArray &name);

    QString decode(QByteArrayView input);
    void decodeLines(QByteArrayView input, Ucs4Buffer &out);
    void decodeCharByChar(QByteArrayView input, Ucs4Buffer &out);
    bool decodesExactly(const char32_t *ucs4, size_t count, QByteArrayView input,
                        bool *tableWroteAll = nullptr);
    bool cutsWriteAlike(QStringView text, const std::vector<size_t> &cuts, bool tableWroteAll);
    void encode(QStringView text, ByteBuffer &out, qsizetype *inexact);
    bool encode(const char32_t *ucs4, size_t count, ByteBuffer &out);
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
    state->shifts = keepsShiftState(*state->table);
    return state;
}

// Returns whether the table wrote every character by itself.
bool CodePage::State::encode(const char32_t *ucs4, size_t count, ByteBuffer &out)
{
    TextEncoder textEncoder(*table, asciiIsPlain, encoder.get(), substitute, out);
    textEncoder.add(ucs4, count);
    textEncoder.finish();
    return textEncoder.tableWroteAll();
}

bool CodePage::State::decodesExactly(const char32_t *ucs4, size_t count, QByteArrayView input,
                                     bool *tableWroteAll)
{
    if (!inUnicodeRange(ucs4, count))
        return false;
    bytes.clear();
    bytes.reserveRoom(input.size() + 16);
    const bool byTable = encode(ucs4, count, bytes);
    if (tableWroteAll)
        *tableWroteAll = byTable;
    return bytes.view() == input;
}

QString CodePage::State::decode(QByteArrayView input)
{
    const char *data = input.data();
    const size_t count = size_t(input.size());
    QString text(qsizetype(count) + 16, Qt::Uninitialized);
    size_t units = 0;
    std::vector<size_t> cuts; // in UTF-16 units, where a block ended inside a line
    bool tableWroteAll = true;

    size_t pos = 0;
    while (pos < count) {
        size_t end = count;
        size_t limit = kUnlimited;
        // A code page whose newline byte may be part of another character
        // is converted in one go, keeping its state across the whole text;
        // one with shift states is cut at line ends only, each line
        // converted in one go.
        if (newlineCuts && count - pos > 2 * kConversionBlockBytes) {
            const size_t span = shifts ? count - pos - kConversionBlockBytes : kConversionBlockBytes;
            const void *newline = std::memchr(data + pos + kConversionBlockBytes, '\n', span);
            if (newline)
                end = size_t(static_cast<const char *>(newline) - data) + 1;
            else if (!shifts)
                limit = kConversionBlockBytes;
        }

        chars.clear();
        const size_t used = decodeRun(decoder.get(), data + pos, end - pos, chars, limit);
        const QByteArrayView block = input.sliced(qsizetype(pos), qsizetype(used));
        // glibc's UTF-8 decoder refuses overlong forms and surrogates, so what
        // it accepts encodes back to the same bytes; only its range needs a
        // look.
        bool byTable = false;
        const bool exact = utf8 ? inUnicodeRange(chars.data(), chars.size())
                                : decodesExactly(chars.data(), chars.size(), block, &byTable);
        if (!exact) {
            chars.clear();
            decodeLines(block, chars);
        }
        tableWroteAll = tableWroteAll && exact && byTable;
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
        if (limit != kUnlimited && pos < count)
            cuts.push_back(units);
    }
    text.truncate(qsizetype(units));

    // Blocks cut inside a line come back right each, but a code page that
    // writes a character and a following mark as one code could still write
    // them differently side by side; such a text is kept as escapes alone.
    if (!cuts.empty() && !utf8 && !cutsWriteAlike(text, cuts, tableWroteAll)) {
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

// Whether the whole text would encode to its blocks' bytes put together,
// judged around the cuts inside lines alone; false sends the text to the
// whole check. Each block already encodes to its own bytes, so only what the
// encoder carries across a cut can make a difference:
// - Characters the table wrote by themselves carry nothing: each has the
//   same bytes wherever it stands.
// - Otherwise the converter carries at most a few characters held back to
//   see what follows (TSCII a consonant before its sign, Big5-HKSCS and the
//   JIS X 0213 code pages a letter before its mark), and what it holds
//   depends on those characters alone: a few characters into a window, the
//   whole text and the window are written alike, whatever came before.
//   Encoding a few dozen characters on each side of the cut, joined and
//   apart, then shows any difference the whole text would show.
// - A converter with shift states (ISO-2022-*, UTF-7) remembers the set it
//   is in, or its base64 bits, for as long as the text goes on, which no
//   window sees; its lines are never cut (see decode), so it never comes
//   here.
bool CodePage::State::cutsWriteAlike(QStringView text, const std::vector<size_t> &cuts, bool tableWroteAll)
{
    const char16_t *u = text.utf16();
    const size_t units = size_t(text.size());
    for (size_t cut : cuts) {
        // Halves of a pair from two blocks were never written as one.
        if (cut == 0 || cut >= units || (QChar::isHighSurrogate(u[cut - 1]) && QChar::isLowSurrogate(u[cut])))
            return false;
    }
    if (tableWroteAll)
        return true;
    for (size_t cut : cuts) {
        size_t begin = cut - std::min(cut, kCutWindowChars);
        if (begin > 0 && QChar::isLowSurrogate(u[begin]) && QChar::isHighSurrogate(u[begin - 1]))
            --begin;
        size_t end = std::min(units, cut + kCutWindowChars);
        if (end < units && QChar::isLowSurrogate(u[end]) && QChar::isHighSurrogate(u[end - 1]))
            ++end;
        chars.clear();
        chars.reserveRoom(end - begin);
        char32_t *window = chars.end();
        size_t i = begin;
        const size_t before = toUcs4(u, i, cut, window, cut - begin);
        const size_t after = toUcs4(u, i, end, window + before, end - cut);
        bytes.clear();
        encode(window, before, bytes);
        encode(window + before, after, bytes);
        joined.clear();
        encode(window, before + after, joined);
        if (bytes.view() != joined.view())
            return false;
    }
    return true;
}

// Narrows a block that does not come back right down to its lines, and those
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
                appendEscapes(out, line);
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
    Ucs4Buffer decoded;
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
            decoded.clear();
            decodeRun(cd, span.data(), used, decoded);
            if (decodesExactly(decoded.data(), decoded.size(), span)) {
                out.append(decoded.data(), decoded.size());
                pos += used;
                continue;
            }
            if (wrote) {
                appendEscapes(out, span);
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
    TextEncoder textEncoder(*table, asciiIsPlain, encoder.get(), substitute, out);
    Ucs4Buffer block(kConversionBlockChars + 1);
    size_t i = 0;
    while (i < units) {
        block.clear();
        char32_t *c = block.end();
        const size_t n = toUcs4(u, i, units, c, kConversionBlockChars);
        textEncoder.add(c, n, inexact);
    }
    textEncoder.finish();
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

CodePage::CodePage(const QByteArray &name) : m_name(name), m_state(State::open(name))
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

bool CodePage::cutsAfterNewline() const
{
    return m_state->newlineCuts;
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

qsizetype CodePage::encodedSize(QStringView text) const
{
    if (text.isEmpty())
        return 0;
    // Asked for at every edit, of a few thousand characters: the room is
    // kept for the next time rather than taken and given back each time,
    // unless an unusually long text made it large.
    constexpr qsizetype keptRoom = 256 * kib;
    static thread_local ByteBuffer scratch;
    scratch.clear();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->encode(text, scratch, nullptr);
    }
    const auto size = qsizetype(scratch.size());
    if (scratch.capacity() > size_t(keptRoom))
        scratch = ByteBuffer();
    return size;
}
