/*
 * Checks conversion between bytes and QString in many code pages, against hand-picked samples,
 * long texts and seeded random input. Slots ending in _data fill rows, and the slot of the same
 * name builds a CodePage from each row. Much of it rests on one convention: a byte that cannot be
 * kept as a character is decoded to an escape, the lone low surrogate 0xDC00 + byte, which
 * encoding turns back into that byte. Failures are mostly shown through the hex helpers. The test
 * of the system code page also depends on a locale built in initTestCase and on environment
 * variables, which it puts back afterwards.
 */
#include "fixtures.h"
#include "platform/codepage/codepage.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <initializer_list>
#include <optional>

// The code pages files are read and written in: every byte string comes back
// as the same bytes, and encoding tells when the text it was given would not.
class tst_CodePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void bytesSurviveRoundTrip_data();
    void bytesSurviveRoundTrip();
    void decodesKnownBytes_data();
    void decodesKnownBytes();
    void encodesKnownText_data();
    void encodesKnownText();
    void largeTextMatchesItsLines_data();
    void largeTextMatchesItsLines();
    void longLineCutBetween_data();
    void longLineCutBetween();
    void randomBytesAndTexts_data();
    void randomBytesAndTexts();
    void unknownNameFallsBackToUtf8_data();
    void unknownNameFallsBackToUtf8();
    void systemFollowsEnvironment_data();
    void systemFollowsEnvironment();

private:
    // Holds the locale that initTestCase builds and is handed over as LOCPATH; the folder goes
    // away with the test object, so it must outlive all the rows that use it.
    QTemporaryDir m_locales;
    // Stays false when localedef is missing, fails or takes too long. Rows that need the locale
    // are then skipped, not failed.
    bool m_haveLatin9 = false;
};

using namespace Qt::StringLiterals;

namespace {

// Each name must be spelled the way CodePage::name() returns it, as bytesSurviveRoundTrip compares
// the two. Code pages with shift states, such as ISO-2022-JP, do not belong here:
// randomBytesAndTexts expects a text to be written as the sum of its characters.
const QList<QByteArray> kCodePages = {
        "UTF-8", "GBK", "SHIFT_JIS", "CP932", "BIG5", "EUC-JP", "CP1252", "ISO-8859-1", "ISO-8859-2",
};

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t u : list)
        text += QChar(u);
    return text;
}

// Comparing hex forms makes a failure readable even where the bytes are not printable.
QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

// Four digits for each unit, so lone surrogates show up as they are: 'a' and 0xDC80 give "0061
// dc80 ".
QByteArray hex(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0') + ' ';
    return out;
}

// Bytes kept as they are, each as its escape.
QString escaped(const QByteArray &bytes)
{
    QString text;
    // The cast to uchar matters where char is signed: byte 0x80 would count as -128 and give
    // 0xDB80, a high surrogate, instead of 0xDC80. ASCII bytes are escaped too, 'a' becoming
    // 0xDC61.
    for (char byte : bytes)
        text += QChar(char16_t(0xDC00 + uchar(byte)));
    return text;
}

// Escapes are the only lone surrogates decoding may produce.
bool isWellFormedExceptEscapes(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            // The end is tested first, so a high surrogate in last place is rejected without
            // reading past the text.
            if (i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            // Steps over the low half of a pair. Judged alone, the 0xDE00 of U+1F600 (0xD83D
            // 0xDE00) would be refused as lying above 0xDCFF.
            ++i;
        } else if (QChar::isLowSurrogate(u) && u > 0xDCFF) {
            return false;
        }
    }
    return true;
}

// Characters with a surrogate pair kept together.
QStringList characters(const QString &text)
{
    // Joining the entries gives the text back: a surrogate that has no partner becomes an entry of
    // its own, nothing is dropped.
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        out += text.mid(i, pair ? 2 : 1);
        // Adds 1 for a pair, so that with the loop's own step the index moves on by two units.
        i += pair;
    }
    return out;
}

// Puts the environment back when it goes out of scope, which also covers a test left early by a
// failing QCOMPARE. A variable that was unset is remembered as nullopt, apart from one set to an
// empty value, and is unset again.
class EnvironmentGuard
{
public:
    EnvironmentGuard()
    {
        // Values are stored in the order of kNames; the destructor finds the name for a value by
        // its index alone.
        for (const char *name : kNames)
            m_saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    ~EnvironmentGuard()
    {
        for (qsizetype i = 0; i < m_saved.size(); ++i)
            set(kNames[i], m_saved[i]);
    }
    // Without a value the variable is removed; an empty value leaves it set but empty.
    static void set(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private:
    // A variable changed by a test has to be listed here, or its new value stays for the rows that
    // follow.
    static constexpr std::array kNames = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"};
    QList<std::optional<QByteArray>> m_saved;
};

} // namespace

void tst_CodePage::initTestCase()
{
    // A locale in a legacy code page, built here because the test machine
    // need not have one installed.
    QVERIFY(m_locales.isValid());
    // The output folder carries the same name as the locale in systemFollowsEnvironment_data,
    // because under LOCPATH a locale is looked up by its name.
    QProcess localedef;
    localedef.start("localedef",
                    {"-i", "en_US", "-f", "ISO-8859-15", m_locales.filePath("en_US.ISO-8859-15")});
    // waitForFinished() is also false when the program could not be started, so the exit status is
    // only looked at after a real run.
    m_haveLatin9 = localedef.waitForFinished(60000) && localedef.exitStatus() == QProcess::NormalExit
            && localedef.exitCode() == 0;
}

void tst_CodePage::bytesSurviveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    // Each sample is run through each code page, mostly one it was not written for, so Shift_JIS
    // bytes are also read as UTF-8 or Big5. What characters come out is left open here. Samples
    // with NUL bytes give their length, since a QByteArray made from a plain literal would end at
    // the first NUL.
    const QList<std::pair<const char *, QByteArray>> samples = {
            {"ASCII", "Hello, world! ~\\{}"},
            {"NUL bytes", QByteArray("a\0b\0\0", 5)},
            {"CR and LF", "one\r\ntwo\nthree\rfour\r\n\r"},
            {"UTF-8 BOM",
             "\xEF\xBB\xBF"
             "text"},
            {"UTF-8 text", "gr\xC3\xBC\xC3\x9F\x65 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80"},
            {"GBK text", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"},
            {"Shift_JIS text", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x93\xFA\x96\x7B"},
            {"Big5 text", "\xA7\x41\xA6\x6E\xA1\x41\xA5\x40\xAC\xC9"},
            {"EUC-JP text", "\xA4\xB3\xA4\xF3\xC6\xFC\xCB\xDC"},
            {"Latin text", "caf\xE9 na\xEFve \xB1\xEA \x80 \x9F"},
            {"0x80", "\x80"},
            {"0xFF", "\xFF"},
            {"invalid bytes among ASCII", "a\x80\xFFz\xFE"},
            {"overlong NUL", "\xC0\x80"},
            {"UTF-8 surrogate", "\xED\xA0\x80\xED\xBF\xBF"},
            {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\xB3\x92\xA1"},
            {"five-byte form", "\xF8\x88\x80\x80\x80"},
            {"stray continuation", "abc\xBF\x80"},
            {"truncated at end", "abc\xE4\xBD"},
            {"lead byte at end", "abc\x82"},
            {"lead byte in the middle",
             "a\x82"
             "b\xC4\xE3"},
            {"lead byte before newline", "\x82\n\xC4\n\xA4\r\n"},
            {"lead byte before NUL", QByteArray("\x82\0\x81", 3)},
            {"CP932 and Big5 duplicates", "\x87\x90\xA2\xCC\xF9\xF9\xED\x40\xFA\x5C"},
            {"every high byte",
             [] {
                 // The bytes 0x80 to 0xFF in rising order, so neighbours such as 0x81 0x82 can
                 // also be taken as a lead and a trail byte.
                 QByteArray all;
                 for (int b = 0x80; b <= 0xFF; ++b)
                     all += char(b);
                 return all;
             }()},
            {"mixed", QByteArray("x\xEF\xBB\xBF\x82\xA0\r\n\xC0\0\xFF\xC4\xE3\x87\x90\xF0\x9F\x98", 19)},
    };
    for (const QByteArray &codePage : kCodePages) {
        for (const auto &[name, bytes] : samples)
            QTest::addRow("%s: %s", codePage.constData(), name) << codePage << bytes;
    }
}

void tst_CodePage::bytesSurviveRoundTrip()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    QCOMPARE(cp.name(), codePage);
    const QString text = cp.decode(bytes);
    // Looked at before encoding: bytes could survive the way back even if decoding had left a lone
    // high surrogate in the text.
    QVERIFY2(isWellFormedExceptEscapes(text), hex(text));
    QCOMPARE(hex(cp.encode(text)), hex(bytes));
}

void tst_CodePage::decodesKnownBytes_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("GBK text") << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA\xC3") << u"你好"_s;
    QTest::newRow("Shift_JIS kana") << QByteArray("SHIFT_JIS") << QByteArray("\x82\xA0") << u"あ"_s;
    QTest::newRow("Big5 text") << QByteArray("BIG5") << QByteArray("\xA7\x41") << u"你"_s;
    // 0x80 is the euro sign, while 0x81 has no character in CP1252 and becomes 0xDC00 + 0x81 =
    // 0xDC81.
    QTest::newRow("CP1252 euro, undefined 0x81")
            << QByteArray("CP1252") << QByteArray("\x80\x81") << units({0x20AC, 0xDC81});
    QTest::newRow("ISO-8859-2") << QByteArray("ISO-8859-2") << QByteArray("\xB1\xEA") << u"ąę"_s;
    QTest::newRow("UTF-8 astral") << QByteArray("UTF-8") << QByteArray("\xF0\x9F\x98\x80") << u"😀"_s;
    // The mark stays in the text as U+FEFF. If decoding swallowed it, encoding could not know to
    // write its three bytes again.
    QTest::newRow("UTF-8 BOM kept") << QByteArray("UTF-8") << QByteArray("\xEF\xBB\xBFx") << u"\uFEFFx"_s;
    QTest::newRow("NUL kept") << QByteArray("UTF-8") << QByteArray("a\0b", 3) << u"a\0b"_s;
    // A long form of U+0000. Taken as a NUL it would be written back as one byte, so both bytes
    // are escaped.
    QTest::newRow("UTF-8 overlong") << QByteArray("UTF-8") << QByteArray("\xC0\x80")
                                    << units({0xDCC0, 0xDC80});
    // By its bits this is U+D800, which would put a lone high surrogate into the text; three
    // escapes stand for it instead.
    QTest::newRow("UTF-8 surrogate") << QByteArray("UTF-8") << QByteArray("\xED\xA0\x80")
                                     << units({0xDCED, 0xDCA0, 0xDC80});
    // The bytes literal is split before 'B' because B is a hex digit and would otherwise be read
    // as part of the \x80 escape.
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("UTF-8")
                                           << QByteArray("A\xF4\x90\x80\x80"
                                                         "B")
                                           << units({'A', 0xDCF4, 0xDC90, 0xDC80, 0xDC80, 'B'});
    // The start of a three-byte character with its last byte missing: each byte that is there gets
    // an escape of its own.
    QTest::newRow("UTF-8 truncated") << QByteArray("UTF-8") << QByteArray("a\xE4\xBD")
                                     << units({'a', 0xDCE4, 0xDCBD});
    // 0xC4 opens a two-byte code, but a newline cannot be its second byte. Only the lead byte is
    // escaped, and the line end must not be lost with it.
    QTest::newRow("GBK lead byte before newline")
            << QByteArray("GBK") << QByteArray("\xC4\nx") << units({0xDCC4, '\n', 'x'});
    // 0xC4E3 is complete and gives U+4F60; 0xBA is left waiting for a second byte and is escaped.
    QTest::newRow("GBK lead byte at end")
            << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA") << units({0x4F60, 0xDCBA});
    // 0x8790 is a second code for what CP932 writes as 0x81E0.
    QTest::newRow("CP932 duplicate") << QByteArray("CP932") << QByteArray("a\x87\x90\x82\xA0")
                                     << units({'a', 0xDC87, 0xDC90, 0x3042});
    // The code that encoding itself writes, so it decodes to the character and not to escapes as
    // 0x8790 does.
    QTest::newRow("CP932 canonical") << QByteArray("CP932") << QByteArray("\x81\xE0") << u"≒"_s;
    // 0xA2CC and 0xA451 both stand for U+5341. Encoding writes 0xA451, so only that one may become
    // the character; the other keeps its bytes as escapes.
    QTest::newRow("Big5 duplicate") << QByteArray("BIG5") << QByteArray("\xA2\xCC\xA4\x51")
                                    << units({0xDCA2, 0xDCCC, 0x5341});
    // 0x8862 is a letter and a combining mark in one code, 0x8866 the same letter alone. One code
    // can thus give two characters, and the last letter must still come out at the end of the
    // input.
    QTest::newRow("Big5-HKSCS code for two characters")
            << QByteArray("BIG5-HKSCS") << QByteArray("\x88\x62\x88\x66") << units({0xCA, 0x304, 0xCA});
    // ESC $ B switches to two-byte kanji and ESC ( B back to ASCII. They give no characters, yet
    // encoding has to write the same sequences again.
    QTest::newRow("ISO-2022-JP") << QByteArray("ISO-2022-JP") << QByteArray("a\x1B$B4A;z\x1B(Bb")
                                 << u"a漢字b"_s;
    // 'A' takes two bytes here, which leaves 0x42 over. It has to be the escape 0xDC42, as a plain
    // 'B' would be written back as two bytes.
    QTest::newRow("ASCII-range byte that fails")
            << QByteArray("UTF-16LE") << QByteArray("A\0B", 3) << units({'A', 0xDC42});
}

void tst_CodePage::decodesKnownBytes()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    const QString decoded = cp.decode(bytes);
    QCOMPARE(hex(decoded), hex(text));
    // Each row is also taken back to bytes, so a row whose text reads well but loses its bytes
    // fails here.
    QCOMPARE(hex(cp.encode(decoded)), hex(bytes));
}

void tst_CodePage::encodesKnownText_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // How many characters are not plainly exact: those replaced by '?', those whose bytes read
    // back as another character, and all escapes. A surrogate pair counts as one.
    QTest::addColumn<qsizetype>("inexact");

    QTest::newRow("CP1252 exact") << QByteArray("CP1252") << u"café €"_s << QByteArray("caf\xE9 \x80")
                                  << qsizetype(0);
    QTest::newRow("CP1252 lacks a character")
            << QByteArray("CP1252") << u"a你b"_s << QByteArray("a?b") << qsizetype(1);
    QTest::newRow("ISO-8859-2 lacks ñ")
            << QByteArray("ISO-8859-2") << u"ąñ"_s << QByteArray("\xB1?") << qsizetype(1);
    QTest::newRow("GBK text") << QByteArray("GBK") << u"你好"_s << QByteArray("\xC4\xE3\xBA\xC3")
                              << qsizetype(0);
    QTest::newRow("NUL") << QByteArray("UTF-8") << u"a\0b"_s << QByteArray("a\0b", 3) << qsizetype(0);
    QTest::newRow("escapes") << QByteArray("UTF-8") << units({0xDC80, 'x', 0xDCFF}) << QByteArray("\x80x\xFF")
                             << qsizetype(2);
    // The byte written is a plain 'A' and decodes to 'A', not to the escape, so the text does not
    // come back.
    QTest::newRow("escape of an ASCII byte")
            << QByteArray("UTF-8") << units({0xDC41}) << QByteArray("A") << qsizetype(1);
    // Why escapes count as inexact even though their bytes are written faithfully: side by side
    // these two form 0xC4E3, which decodes to U+4F60.
    QTest::newRow("escapes in GBK") << QByteArray("GBK") << units({0xDCC4, 0xDCE3}) << QByteArray("\xC4\xE3")
                                    << qsizetype(2);
    QTest::newRow("lone high surrogate")
            << QByteArray("UTF-8") << units({'a', 0xD83D, 'b'}) << QByteArray("a?b") << qsizetype(1);
    // No unit follows that could complete the pair; the lone half must still be written as '?' and
    // counted.
    QTest::newRow("lone high surrogate at end")
            << QByteArray("UTF-8") << units({'a', 0xD83D}) << QByteArray("a?") << qsizetype(1);
    // Escapes end at 0xDCFF, so 0xDE00 stands for no byte and is replaced.
    QTest::newRow("low surrogate past escapes")
            << QByteArray("UTF-8") << units({0xDE00}) << QByteArray("?") << qsizetype(1);
    // Low before high is no pair: two characters, two question marks.
    QTest::newRow("reversed pair") << QByteArray("UTF-8") << units({0xDE00, 0xD83D}) << QByteArray("??")
                                   << qsizetype(2);
    QTest::newRow("pair in UTF-8") << QByteArray("UTF-8") << u"😀"_s << QByteArray("\xF0\x9F\x98\x80")
                                   << qsizetype(0);
    // One '?' for the whole pair, not one for each half.
    QTest::newRow("pair GBK lacks") << QByteArray("GBK") << u"a😀b"_s << QByteArray("a?b") << qsizetype(1);
    QTest::newRow("pair in GB18030") << QByteArray("GB18030") << u"😀"_s << QByteArray("\x94\x39\xFC\x36")
                                     << qsizetype(0);
    // glibc would drop a tag character without a word.
    QTest::newRow("tag character CP1252 lacks")
            << QByteArray("CP1252") << u"a\U000E0041b"_s << QByteArray("a?b") << qsizetype(1);
    // The same character is exact where the code page has it, so tag characters may not be refused
    // everywhere.
    QTest::newRow("tag character in UTF-8")
            << QByteArray("UTF-8") << u"\U000E0041"_s << QByteArray("\xF3\xA0\x81\x81") << qsizetype(0);
    // Shift_JIS 0x5C is the yen sign, CP932 0x5C the backslash: each writes
    // the other character there too.
    QTest::newRow("Shift_JIS backslash")
            << QByteArray("SHIFT_JIS") << u"\\¥"_s << QByteArray("\x5C\x5C") << qsizetype(1);
    // Here the yen sign is the inexact one and the backslash is exact, the other way round from
    // SHIFT_JIS.
    QTest::newRow("CP932 yen sign") << QByteArray("CP932") << u"\\¥"_s << QByteArray("\x5C\x5C")
                                    << qsizetype(1);
    // Characters the converter has to see together.
    QTest::newRow("Big5-HKSCS letter and mark in one code")
            << QByteArray("BIG5-HKSCS") << u"aÊ\u0304你b"_s
            << QByteArray("a\x88\x62\xA7\x41"
                          "b")
            << qsizetype(1); // the mark alone is not in the code page
    // The letter waits in the converter in case a mark follows. An emoji comes instead, so the
    // letter has to be written as 0x8866 before the '?', and the mark, now alone, becomes the
    // second '?'.
    QTest::newRow("Big5-HKSCS letter held back")
            << QByteArray("BIG5-HKSCS") << u"Ê😀\u0304"_s << QByteArray("\x88\x66??") << qsizetype(2);
    QTest::newRow("ISO-2022-JP shifts")
            << QByteArray("ISO-2022-JP") << u"a漢字b"_s << QByteArray("a\x1B$B4A;z\x1B(Bb") << qsizetype(0);
    // The raw byte is written in the ASCII state: the kanji run is closed with ESC ( B before 0x80
    // and opened again after it. Written inside the run, it would fall among the two-byte codes.
    QTest::newRow("ISO-2022-JP escape between kanji")
            << QByteArray("ISO-2022-JP") << (u"漢"_s + units({0xDC80}) + u"字"_s)
            << QByteArray("\x1B$B4A\x1B(B\x80\x1B$B;z\x1B(B") << qsizetype(1);
    // The run is closed before the '?' as well, or the '?' would be read as half of a kanji.
    QTest::newRow("ISO-2022-JP lacks a character")
            << QByteArray("ISO-2022-JP") << u"漢😀"_s << QByteArray("\x1B$B4A\x1B(B?") << qsizetype(1);
    // The three that count are the two characters CP1252 lacks and the escape; 'x' and é are
    // exact.
    QTest::newRow("mixed") << QByteArray("CP1252") << (u"x你"_s + units({0xDC80}) + u"é😀"_s)
                           << QByteArray("x?\x80\xE9?") << qsizetype(3);
}

void tst_CodePage::encodesKnownText()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, inexact);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    // Starts at a value no count can have, so a call that leaves it untouched fails.
    qsizetype counted = -1;
    QCOMPARE(hex(cp.encode(text, &counted)), hex(bytes));
    QCOMPARE(counted, inexact);
    // Leaving out the counter must not change the bytes.
    QCOMPARE(hex(cp.encode(text)), hex(bytes));
}

void tst_CodePage::largeTextMatchesItsLines_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("plain");
    // A sample with bytes that become escapes. Each ends in an unfinished character, so the
    // separator put after it must not be taken for its missing byte.
    QTest::addColumn<QByteArray>("odd");

    QTest::newRow("UTF-8") << QByteArray("UTF-8")
                           << QByteArray("gr\xC3\xBC\xC3\x9F\x65 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80")
                           << QByteArray("bad \xC0\x80 \xED\xA0\x80 \xE4\xBD");
    QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA\xC3 abc")
                         << QByteArray("\xC4\xE3\xFF\xBA");
    QTest::newRow("CP932") << QByteArray("CP932") << QByteArray("\x82\xB1\x82\xF1 \x81\xE0")
                           << QByteArray("x\x87\x90\x82\xA0\x82");
    QTest::newRow("BIG5") << QByteArray("BIG5") << QByteArray("\xA7\x41\xA6\x6E abc")
                          << QByteArray("\xA2\xCC\xF9\xF9\xA7");
}

// A large text is converted in blocks; none of that may show in the result.
void tst_CodePage::largeTextMatchesItsLines()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, odd);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    const QString plainText = cp.decode(plain);
    const QString oddText = cp.decode(odd);

    QByteArray bytes;
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        // Odd lines are 5, 102, 199 and so on, about 200 in all, and so fall at varying distances
        // from the block borders.
        const bool isOdd = i % 97 == 5;
        bytes += (isOdd ? odd : plain) + '\n';
        // Put together from samples decoded on their own. This is a fair expectation because
        // neither newline nor space can be a trail byte in these four code pages.
        expected += (isOdd ? oddText : plainText) + u'\n';
    }
    QString text = cp.decode(bytes);
    QCOMPARE(text.size(), expected.size());
    // Compared with == and a short report, as printing texts of this size would be of no use.
    QVERIFY2(text == expected, firstDifference(text, expected));
    QVERIFY2(cp.encode(text) == bytes, firstDifference(cp.encode(text), bytes));

    // One long line with no newline to cut after.
    bytes.clear();
    expected.clear();
    for (int i = 0; i < 10000; ++i) {
        // A single odd piece in the middle: its escapes must stay local and not spread over the
        // rest of the line. Even the shortest row, CP932, gives about 50000 characters and so
        // several blocks.
        const bool isOdd = i == 5000;
        bytes += (isOdd ? odd : plain) + ' ';
        expected += (isOdd ? oddText : plainText) + u' ';
    }
    text = cp.decode(bytes);
    QCOMPARE(text.size(), expected.size());
    QVERIFY2(text == expected, firstDifference(text, expected));
    QVERIFY2(cp.encode(text) == bytes, firstDifference(cp.encode(text), bytes));
}

void tst_CodePage::longLineCutBetween_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("left"); // one character
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<int>("cut"); // which of the line's cuts falls between them
    QTest::addColumn<bool>("apartWritesOtherBytes");
    QTest::addColumn<bool>("asOneRun"); // shift states: the line is not cut at all

    // U+0BB8 and U+0BC1 side by side are written 0x8A 0xA4.
    QTest::newRow("TSCII letter and sign written otherwise side by side, first cut")
            << QByteArray("TSCII") << QByteArray("\x85") << QByteArray("\xA4") << 1 << true << false;
    // By the third cut, earlier blocks are already decoded. The whole line is still expected as
    // escapes, not just the part from this cut on.
    QTest::newRow("TSCII letter and sign written otherwise side by side, third cut")
            << QByteArray("TSCII") << QByteArray("\x85") << QByteArray("\xA4") << 3 << true << false;
    // Decoded in one run, 'A' and the grave accent become U+00C0, which
    // TCVN5712-1 writes as one byte.
    QTest::newRow("TCVN5712-1 mark composed when decoded")
            << QByteArray("TCVN5712-1") << QByteArray("A") << QByteArray("\xB0") << 1 << false << false;
    // The right half only means a kanji while the shift made in the left half is in force, so a
    // fresh start at the cut would read it as ASCII.
    QTest::newRow("ISO-2022-JP inside a run of kanji") << QByteArray("ISO-2022-JP") << QByteArray("\x1B$B4A")
                                                       << QByteArray(";z\x1B(B") << 1 << false << true;
    // +AOkA6Q- is é twice. The 16 bits of the second é begin in the last two bits of 'k', so no
    // cut between the two can fall on a clean border.
    QTest::newRow("UTF-7 inside a base64 run")
            << QByteArray("UTF-7") << QByteArray("+AOk") << QByteArray("A6Q-") << 1 << false << true;
    // The cut has to fall between the two characters, parting neither the halves of a pair nor the
    // four bytes of a code.
    QTest::newRow("GB18030 between two surrogate pairs")
            << QByteArray("GB18030") << QByteArray("\x94\x39\xFC\x36") << QByteArray("\x94\x39\xFC\x37") << 2
            << false << false;
}

// A line longer than a block is cut after every 16384 characters. The text
// decoded is what its blocks give apart, or all escapes where that text
// would write other bytes; with shift states, what one run gives.
void tst_CodePage::longLineCutBetween()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(int, cut);
    QFETCH(bool, apartWritesOtherBytes);
    QFETCH(bool, asOneRun);

    const CodePage cp(codePage);
    QVERIFY(cp.isValid());
    // One 'a' short of the cut: with cut 1 these are 16383 characters, left is the 16384th, and
    // the cut comes right before right.
    const QByteArray head(16 * 1024 * cut - 1, 'a');
    // Long enough for two more cuts, so decoding also has to go on properly after the one being
    // tested.
    const QByteArray tail(40000, 'a');
    const QByteArray line = head + left + right + tail;
    const QString apart = cp.decode(head) + cp.decode(left) + cp.decode(right) + cp.decode(tail);
    // Tests the row's own claim first, since the expected text below is chosen by it.
    QCOMPARE(cp.encode(apart) != line, apartWritesOtherBytes);
    // Shift states come first, then the fallback: if the text pieced together would write other
    // bytes, every byte of the line is expected as an escape, the plain 'a's included.
    const QString expected = asOneRun ? cp.decode(head) + cp.decode(left + right) + cp.decode(tail)
            : apartWritesOtherBytes   ? escaped(line)
                                      : apart;

    const QString text = cp.decode(line);
    QVERIFY2(cp.encode(text) == line, firstDifference(cp.encode(text), line));
    // Eight units from two before the end of head, in hex: a mistake at the cut is shown there
    // readably before the whole texts are compared.
    QCOMPARE(hex(text.mid(head.size() - 2, 8)), hex(expected.mid(head.size() - 2, 8)));
    QVERIFY2(text == expected, firstDifference(text, expected));
}

void tst_CodePage::randomBytesAndTexts_data()
{
    QTest::addColumn<QByteArray>("codePage");
    for (const QByteArray &codePage : kCodePages)
        QTest::newRow(codePage.constData()) << codePage;
}

void tst_CodePage::randomBytesAndTexts()
{
    QFETCH(QByteArray, codePage);
    const CodePage cp(codePage);
    QVERIFY(cp.isValid());

    // Every string of one or two bytes.
    for (int i = 0; i < 0x10000; ++i) {
        // The high byte comes first: 0x82A0 gives the string 82 A0 and, from its second byte, the
        // string A0. The lengths are explicit, so zero bytes count like the others.
        const char pair[] = {char(i >> 8), char(i)};
        for (const QByteArray &bytes : {QByteArray(pair, 2), QByteArray(pair + 1, 1)}) {
            if (cp.encode(cp.decode(bytes)) != bytes)
                QFAIL(qPrintable("not kept: " + hex(bytes)));
        }
    }

    // The fixed seed gives the same cases on each run. Adding or reordering draws changes all the
    // cases after them.
    QRandomGenerator random(20240611);
    // A mix of bytes that can follow a lead byte in some of these code pages, such as '@', 'A' and
    // '~', and others that cannot, such as the newline and the space.
    const QByteArray lowBytes("\0\n\r A~\\@[", 10);
    QStringList pool;
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes;
        const int length = random.bounded(1, 13);
        for (int k = 0; k < length; ++k) {
            // Three bytes in four are 0x80 or higher, so lead bytes meet both good and bad
            // followers; bounded() leaves out its upper limit.
            bytes += random.bounded(4) != 0 ? char(random.bounded(0x80, 0x100))
                                            : lowBytes[random.bounded(lowBytes.size())];
        }
        const QString text = cp.decode(bytes);
        QVERIFY2(isWellFormedExceptEscapes(text), hex(bytes));
        QVERIFY2(cp.encode(text) == bytes, hex(bytes));
        for (const QString &c : characters(text)) {
            // Escapes stay out of the pool. They are mixed in separately below, at a known rate.
            if (!(c.size() == 1 && c[0].isLowSurrogate()))
                pool += c;
        }
    }
    // The draws below index into the pool and need at least one entry.
    QVERIFY(!pool.isEmpty());

    // Texts of decoded characters, a few arbitrary ones and escapes among
    // them: when encoding calls the result exact, decoding gives the text
    // back; and each character is written as on its own.
    int exactTexts = 0;
    for (int i = 0; i < 3000; ++i) {
        // One entry is one character, so the size of this list is the upper limit for the inexact
        // count. No entry ends in a lone high surrogate, so joining them cannot form a new pair.
        QStringList chars;
        const int length = random.bounded(1, 9);
        for (int k = 0; k < length; ++k) {
            // Of 20 draws, on average one is an escape and one any unit from 0x80 up to just below
            // the surrogates; the other 18 come from the pool.
            const int kind = random.bounded(20);
            if (kind == 0)
                chars += QChar(char16_t(random.bounded(0xDC00, 0xDD00)));
            else if (kind == 1)
                chars += QChar(char16_t(random.bounded(0x80, 0xD800)));
            else
                chars += pool[random.bounded(pool.size())];
        }
        const QString text = chars.join(QString());
        qsizetype inexact = -1;
        const QByteArray bytes = cp.encode(text, &inexact);
        QVERIFY2(inexact >= 0 && inexact <= chars.size(), hex(text));
        // Only this direction is promised. A text with a count above 0 may still come back whole,
        // as an escape for a byte that is invalid anyway does.
        if (inexact == 0) {
            ++exactTexts;
            QVERIFY2(cp.decode(bytes) == text, hex(text) + " -> " + hex(bytes));
        }
        QByteArray oneByOne;
        for (const QString &c : chars)
            oneByOne += cp.encode(c);
        QVERIFY2(bytes == oneByOne, hex(text));
    }
    // Makes sure the check for exact texts was reached at all.
    QCOMPARE_GT(exactTexts, 0);
}

void tst_CodePage::unknownNameFallsBackToUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("unknown") << QByteArray("NO-SUCH-CODE-PAGE");
    QTest::newRow("empty") << QByteArray();
    // glibc's iconv takes these suffixes as orders to replace or drop what does not fit. Names
    // carrying them have to be refused, or losses would go uncounted.
    QTest::newRow("transliterating") << QByteArray("CP1252//TRANSLIT");
    QTest::newRow("dropping") << QByteArray("GBK//IGNORE");
}

void tst_CodePage::unknownNameFallsBackToUtf8()
{
    QFETCH(QByteArray, name);
    const CodePage cp(name);
    // The object reports that the name was not usable, yet still converts as UTF-8, escapes
    // included: in the next check the stray 0xE9 becomes 0xDCE9.
    QVERIFY(!cp.isValid());
    QCOMPARE(cp.name(), QByteArray("UTF-8"));
    QCOMPARE(cp.decode("\xC3\xA9\xE9"), units({0xE9, 0xDCE9}));
    QCOMPARE(cp.encode(u"é你"), QByteArray("\xC3\xA9\xE4\xBD\xA0"));
}

void tst_CodePage::systemFollowsEnvironment_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcCtype");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("codePage");

    // A null array means the variable is to be removed. QByteArray("") would not do: it sets the
    // variable to an empty value.
    const QByteArray unset;
    const QByteArray latin9 = "en_US.ISO-8859-15";
    QTest::newRow("LANG=C") << unset << unset << QByteArray("C") << QByteArray("UTF-8");
    QTest::newRow("LANG=POSIX") << unset << unset << QByteArray("POSIX") << QByteArray("UTF-8");
    QTest::newRow("nothing set") << unset << unset << unset << QByteArray("UTF-8");
    QTest::newRow("LANG=C.UTF-8") << unset << unset << QByteArray("C.UTF-8") << QByteArray("UTF-8");
    // A locale that cannot be loaded must lead to UTF-8 too.
    QTest::newRow("locale not installed")
            << unset << unset << QByteArray("xx_XX.NOPE") << QByteArray("UTF-8");
    QTest::newRow("LANG in Latin-9") << unset << unset << latin9 << QByteArray("ISO-8859-15");
    // With the next row this fixes the order of precedence: LC_ALL, then LC_CTYPE, then LANG.
    QTest::newRow("LC_CTYPE over LANG") << unset << latin9 << QByteArray("C") << QByteArray("ISO-8859-15");
    QTest::newRow("LC_ALL over LC_CTYPE") << QByteArray("C") << latin9 << latin9 << QByteArray("UTF-8");
}

void tst_CodePage::systemFollowsEnvironment()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcCtype);
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, codePage);

    // Also true for the row where LC_ALL=C wins. Without the built locale that row would give
    // UTF-8 in any case and prove nothing.
    const bool needsLatin9 = (lcAll + lcCtype + lang).contains("ISO-8859-15");
    if (needsLatin9 && !m_haveLatin9)
        QSKIP("localedef could not build an ISO-8859-15 locale");

    // Has to stand before the first set(), as it saves the values it finds when it is made.
    const EnvironmentGuard guard;
    // Turns the null arrays of the rows into nullopt, so that they unset the variable.
    const auto set = [](const char *name, const QByteArray &value) {
        EnvironmentGuard::set(name, value.isNull() ? std::nullopt : std::optional(value));
    };
    set("LC_ALL", lcAll);
    set("LC_CTYPE", lcCtype);
    set("LANG", lang);
    set("LOCPATH", m_locales.path().toLocal8Bit());

    // Asked for only after all four variables are set. The rows share one process, so an answer
    // remembered from an earlier row would fail here.
    const CodePage cp = CodePage::system();
    QCOMPARE(cp.name(), codePage);
    QVERIFY(cp.isValid());
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_CodePage)
#include "tst_codepage.moc"
