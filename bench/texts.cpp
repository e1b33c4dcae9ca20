/*
 * Builds texts from a seed: random draws pick words, words and punctuation make lines, and lines
 * are added until their encoded size reaches the one asked for. That size is counted from the
 * characters without encoding them, which works because the word lists hold only ASCII and
 * characters of one fixed width per encoding. Reshaping swaps line ends for spaces, and the last
 * step encodes the finished text and decodes it again to prove that nothing was lost. The draws of
 * a text come from one sequence, so their order decides its words.
 */
#include "texts.h"

#include "report.h"

#include "platform/codepage/codepage.h"

#include <iterator>
#include <utility>

namespace bench {

namespace {

// splitmix64: the same numbers on every machine and compiler, unlike the
// standard distributions.
struct Rng
{
    // Starts as the seed and is all the generator remembers. One draw more or less anywhere
    // changes the rest of the text.
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be above zero. The remainder's bias is negligible for ranges as
    // small as these.
    int below(int n) { return int(next() % quint64(n)); }
    bool perMille(int p) { return below(1000) < p; }
};

// Kept to ASCII, so a letter is one byte in either encoding. Adding, removing or reordering words
// changes the text of every seed.
const char *const englishWords[] = {
        "the",    "of",    "and",     "to",     "in",     "is",       "that",    "it",     "was",    "for",
        "on",     "are",   "with",    "as",     "his",    "they",     "be",      "at",     "one",    "have",
        "this",   "from",  "or",      "had",    "by",     "word",     "but",     "what",   "some",   "we",
        "can",    "out",   "other",   "were",   "all",    "there",    "when",    "up",     "use",    "your",
        "how",    "said",  "an",      "each",   "she",    "which",    "do",      "their",  "time",   "if",
        "will",   "way",   "about",   "many",   "then",   "them",     "write",   "would",  "like",   "so",
        "these",  "her",   "long",    "make",   "thing",  "see",      "him",     "two",    "has",    "look",
        "more",   "day",   "could",   "go",     "come",   "did",      "number",  "sound",  "no",     "most",
        "people", "my",    "over",    "know",   "water",  "than",     "call",    "first",  "who",    "may",
        "down",   "side",  "been",    "now",    "find",   "any",      "new",     "work",   "part",   "take",
        "get",    "place", "made",    "live",   "where",  "after",    "back",    "little", "only",   "round",
        "man",    "year",  "came",    "show",   "every",  "good",     "me",      "give",   "our",    "under",
        "name",   "very",  "through", "just",   "form",   "sentence", "great",   "think",  "say",    "help",
        "low",    "line",  "differ",  "turn",   "cause",  "much",     "mean",    "before", "move",   "right",
        "boy",    "old",   "too",     "same",   "tell",   "does",     "set",     "three",  "want",   "air",
        "well",   "also",  "play",    "small",  "end",    "put",      "home",    "read",   "hand",   "port",
        "large",  "spell", "add",     "even",   "land",   "here",     "must",    "big",    "high",   "such",
        "follow", "act",   "why",     "ask",    "men",    "change",   "went",    "light",  "kind",   "off",
        "need",   "house", "picture", "try",    "us",     "again",    "animal",  "point",  "mother", "world",
        "near",   "build", "self",    "earth",  "father", "file",     "window",  "text",   "box",    "mirror",
        "timer",  "save",  "reload",  "letter", "river",  "mountain", "morning", "winter",
};

const char16_t *const chineseWords[] = {
        u"文件", u"窗口", u"文本", u"保存", u"时间",   u"我们",   u"中国",   u"工作",     u"问题", u"因为",
        u"所以", u"已经", u"现在", u"可以", u"没有",   u"知道",   u"东西",   u"朋友",     u"学生", u"老师",
        u"天气", u"今天", u"明天", u"喜欢", u"电脑",   u"程序",   u"编辑",   u"内容",     u"路径", u"大小",
        u"字符", u"编码", u"读取", u"写入", u"每秒",   u"检查",   u"变化",   u"同步",     u"简单", u"工具",
        u"桌面", u"系统", u"用户", u"输入", u"输出",   u"数据",   u"记录",   u"修改",     u"显示", u"北京",
        u"上海", u"春天", u"山水", u"音乐", u"图书馆", u"火车站", u"计算机", u"中文字符",
};

// Chinese words ignore `capital`. The English decorations exclude each other, and a later chance
// is drawn only when the earlier ones failed.
QString nextWord(Rng &rng, bool capital)
{
    // About one word in eight is Chinese, so a GBK file has a fair share of
    // double-byte characters.
    if (rng.perMille(125)) {
        QString word = QString::fromUtf16(chineseWords[rng.below(int(std::size(chineseWords)))]);
        if (rng.perMille(150))
            word += rng.perMille(500) ? u'，' : u'。';
        return word;
    }
    QString word = QString::fromLatin1(englishWords[rng.below(int(std::size(englishWords)))]);
    if (capital)
        word[0] = word[0].toUpper();
    if (rng.perMille(15))
        word = u'"' + word + u'"';
    else if (rng.perMille(8))
        word = u'(' + word + u')';
    else if (rng.perMille(10))
        word += u'-' + QString::fromLatin1(englishWords[rng.below(int(std::size(englishWords)))]);
    return word;
}

QString nextLine(Rng &rng, bool &sentenceStart)
{
    // Between 60 and 80 characters. With 70 wanted, a line that reaches 75 ends there.
    const int wanted = 60 + rng.below(21);
    QString line;
    for (;;) {
        QString word = nextWord(rng, sentenceStart);
        sentenceStart = false;
        // A Chinese full stop or comma already ends its clause.
        const bool punctuated = word.endsWith(u'，') || word.endsWith(u'。');
        // 1000 lies past every range below, so a punctuated word gets no second mark and uses no
        // draw. The limits are cumulative: 0 to 69 is a comma, 70 to 129 a full stop, and 135
        // falls to the semicolon.
        const int punct = punctuated ? 1000 : rng.below(1000);
        if (punct < 70) {
            word += u',';
        } else if (punct < 130) {
            word += u'.';
            sentenceStart = true;
        } else if (punct < 140) {
            word += u';';
        } else if (punct < 150) {
            word += u'?';
            sentenceStart = true;
        } else if (punct < 155) {
            word += u'!';
            sentenceStart = true;
        } else if (punct < 160) {
            word += u':';
        }
        // A word that would pass 80 characters is dropped, not carried over: at 75, a word of 7
        // would make 83 with its space. The first word is exempt, so a line is never empty.
        if (!line.isEmpty() && line.size() + 1 + word.size() > 80)
            break;
        if (!line.isEmpty())
            line += u' ';
        line += word;
        if (line.size() >= wanted)
            break;
    }
    return line + u'\n';
}

// Holds only for ASCII and the two-byte or three-byte characters used here: two Chinese
// characters, a space and a letter count 8 in UTF-8 and 6 otherwise. A surrogate pair would be
// miscounted.
qint64 encodedLength(QStringView text, bool utf8)
{
    qint64 n = 0;
    for (const QChar c : text)
        n += c.unicode() < 0x80 ? 1 : (utf8 ? 3 : 2);
    return n;
}

} // namespace

QString ordinaryText(qint64 bytes, bool utf8, quint64 seed)
{
    Rng rng{seed};
    QString text;
    // A character takes at least one byte, so `bytes` bounds the characters before the last line,
    // and the extra 100 leaves room for that line.
    text.reserve(bytes + 100);
    qint64 length = 0;
    bool sentenceStart = true;
    // Only whole lines are added, so the result may pass the size by part of a line. A size of
    // zero gives an empty text.
    while (length < bytes) {
        const QString line = nextLine(rng, sentenceStart);
        length += encodedLength(line, utf8);
        text += line;
    }
    return text;
}

// The texts a run uses: the first is loaded, the others replace it.
quint64 textSeed(int which)
{
    return 20240601 + quint64(which) * 7919;
}

namespace {

Encoded encodedChecked(QString text, const QByteArray &codePage)
{
    const CodePage page(codePage);
    if (!page.isValid())
        fail(QStringLiteral("code page %1 is not available").arg(QString::fromLatin1(codePage)));
    Encoded e{std::move(text), {}};
    e.bytes = page.encode(e.text);
    // A character the code page cannot hold would come back different, and the box could then
    // never show the expected text.
    if (page.decode(e.bytes) != e.text)
        fail(QStringLiteral("the generated text does not survive %1").arg(QString::fromLatin1(codePage)));
    return e;
}

} // namespace

Encoded encodedText(qint64 bytes, const QByteArray &codePage, quint64 seed)
{
    // Only this exact spelling selects three bytes per Chinese character; another name is sized at
    // two.
    return encodedChecked(ordinaryText(bytes, codePage == "UTF-8", seed), codePage);
}

QString lineShapeLabel(LineShape shape)
{
    switch (shape) {
    case LineShape::Ordinary:
        return QStringLiteral("lines");
    case LineShape::OneLine:
        return QStringLiteral("one line");
    case LineShape::Lines100K:
        return QStringLiteral("100 KB lines");
    }
    return {};
}

Encoded shapedText(qint64 bytes, const QByteArray &codePage, quint64 seed, LineShape shape)
{
    const bool utf8 = codePage == "UTF-8";
    QString text = ordinaryText(bytes, utf8, seed);
    // Drops the line end that closes the last line, which leaves the text one byte shorter.
    text.chop(1);
    // A line end and a space are one byte in either code page, so moving
    // line ends keeps the size.
    if (shape != LineShape::Ordinary) {
        // Bytes since the last kept line end, not characters.
        qint64 sinceBreak = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\n') {
                // The first line end at or past the limit stays, so a long line overshoots by less
                // than one ordinary line. OneLine never gets here and loses them all.
                if (shape == LineShape::Lines100K && sinceBreak >= 100 * KiB) {
                    sinceBreak = 0;
                    continue;
                }
                text[i] = u' ';
            }
            // `c` still holds the old line end after a swap, which counts one byte just as the
            // space does.
            sinceBreak += c.unicode() < 0x80 ? 1 : (utf8 ? 3 : 2);
        }
    }
    return encodedChecked(std::move(text), codePage);
}

} // namespace bench
