// Sablewick's benchmark: what a keystroke, each kind of reload, an idle tick
// and a loaded file cost, each next to the cheapest thing that could do the
// same job, measured in the same run on the same data.
//
// It drives the program only through what the window and the mirror offer
// to everyone (FormMain, BoxContent, saveOnEdit, reloadOnChange), so that it
// goes on building and measuring the same things while their insides change.
//
//   sablewick_bench            the full run, a markdown report on stdout
//   sablewick_bench --quick    1 KB and 1 MB only, fewer repetitions
//   sablewick_bench --write-texts DIR
//                              writes the texts it measures with, to profile
//
// The other modes are the child processes it starts itself.

#include "mirror/boxcontent.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/codepage.h"
#include "window/formmain.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// ---------------------------------------------------------------- output

void progress(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::fflush(stderr);
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "sablewick_bench: %s\n", qPrintable(what));
    std::exit(2);
}

QString duration(double ns)
{
    if (ns < 10'000)
        return QString::number(ns / 1e3, 'f', 2) + QStringLiteral(" µs");
    if (ns < 1'000'000)
        return QString::number(ns / 1e3, 'f', 1) + QStringLiteral(" µs");
    if (ns < 100'000'000)
        return QString::number(ns / 1e6, 'f', 2) + QStringLiteral(" ms");
    return QString::number(ns / 1e6, 'f', 0) + QStringLiteral(" ms");
}

QString mebibytes(double kib)
{
    return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString sizeLabel(qint64 bytes)
{
    if (bytes >= MiB)
        return QStringLiteral("%1 MB").arg(bytes / MiB);
    return QStringLiteral("%1 KB").arg(bytes / KiB);
}

// ---------------------------------------------------------------- text

// splitmix64: the same numbers on every machine and compiler, unlike the
// standard distributions.
struct Rng
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    bool perMille(int p) { return below(1000) < p; }
};

const char *const englishWords[] = {
    "the", "of", "and", "to", "in", "is", "that", "it", "was", "for", "on", "are", "with",
    "as", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "word",
    "but", "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up",
    "use", "your", "how", "said", "an", "each", "she", "which", "do", "their", "time", "if",
    "will", "way", "about", "many", "then", "them", "write", "would", "like", "so", "these",
    "her", "long", "make", "thing", "see", "him", "two", "has", "look", "more", "day",
    "could", "go", "come", "did", "number", "sound", "no", "most", "people", "my", "over",
    "know", "water", "than", "call", "first", "who", "may", "down", "side", "been", "now",
    "find", "any", "new", "work", "part", "take", "get", "place", "made", "live", "where",
    "after", "back", "little", "only", "round", "man", "year", "came", "show", "every",
    "good", "me", "give", "our", "under", "name", "very", "through", "just", "form",
    "sentence", "great", "think", "say", "help", "low", "line", "differ", "turn", "cause",
    "much", "mean", "before", "move", "right", "boy", "old", "too", "same", "tell", "does",
    "set", "three", "want", "air", "well", "also", "play", "small", "end", "put", "home",
    "read", "hand", "port", "large", "spell", "add", "even", "land", "here", "must", "big",
    "high", "such", "follow", "act", "why", "ask", "men", "change", "went", "light", "kind",
    "off", "need", "house", "picture", "try", "us", "again", "animal", "point", "mother",
    "world", "near", "build", "self", "earth", "father", "file", "window", "text", "box",
    "mirror", "timer", "save", "reload", "letter", "river", "mountain", "morning", "winter",
};

const char16_t *const chineseWords[] = {
    u"文件", u"窗口", u"文本", u"保存", u"时间", u"我们", u"中国", u"工作", u"问题", u"因为",
    u"所以", u"已经", u"现在", u"可以", u"没有", u"知道", u"东西", u"朋友", u"学生", u"老师",
    u"天气", u"今天", u"明天", u"喜欢", u"电脑", u"程序", u"编辑", u"内容", u"路径", u"大小",
    u"字符", u"编码", u"读取", u"写入", u"每秒", u"检查", u"变化", u"同步", u"简单", u"工具",
    u"桌面", u"系统", u"用户", u"输入", u"输出", u"数据", u"记录", u"修改", u"显示", u"北京",
    u"上海", u"春天", u"山水", u"音乐", u"图书馆", u"火车站", u"计算机", u"中文字符",
};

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
    const int wanted = 60 + rng.below(21);
    QString line;
    for (;;) {
        QString word = nextWord(rng, sentenceStart);
        sentenceStart = false;
        // A Chinese full stop or comma already ends its clause.
        const bool punctuated = word.endsWith(u'，') || word.endsWith(u'。');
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

qint64 encodedLength(QStringView text, bool utf8)
{
    qint64 n = 0;
    for (const QChar c : text)
        n += c.unicode() < 0x80 ? 1 : (utf8 ? 3 : 2);
    return n;
}

// Lines of words until the encoded text reaches the size.
QString ordinaryText(qint64 bytes, bool utf8, quint64 seed)
{
    Rng rng{seed};
    QString text;
    text.reserve(bytes + 100);
    qint64 length = 0;
    bool sentenceStart = true;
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

// ---------------------------------------------------------------- files

struct Encoded
{
    QString text;
    QByteArray bytes;
};

Encoded encodedText(qint64 bytes, const QByteArray &codePage, quint64 seed)
{
    const CodePage page(codePage);
    if (!page.isValid())
        fail(QStringLiteral("code page %1 is not available").arg(QString::fromLatin1(codePage)));
    Encoded e{ordinaryText(bytes, codePage == "UTF-8", seed), {}};
    e.bytes = page.encode(e.text);
    if (page.decode(e.bytes) != e.text)
        fail(QStringLiteral("the generated text does not survive %1").arg(QString::fromLatin1(codePage)));
    return e;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(QStringLiteral("cannot write %1").arg(path));
        done += put;
    }
}

// Another program replacing the file's text.
void writeFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(QStringLiteral("cannot create %1").arg(path));
    writeAll(fd, bytes, path);
    ::close(fd);
}

// Another program adding a line.
void appendFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open %1").arg(path));
    writeAll(fd, bytes, path);
    ::close(fd);
}

// The whole file, the plain way: open, one read into a buffer of its size,
// close. The floor of every reload.
QByteArray readFile(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    QByteArray bytes;
    if (::fstat(fd, &st) == 0) {
        bytes.resize(qsizetype(st.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        bytes.truncate(qsizetype(done));
    }
    ::close(fd);
    return bytes;
}

// The floor of a save: the file's whole new text written over it. Opening
// is inside, as it is inside the program's save.
void rewriteWhole(const QByteArray &nativePath, const QByteArray &bytes)
{
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(QStringLiteral("cannot open the floor's file"));
    writeAll(fd, bytes, QStringLiteral("the floor's file"));
    ::close(fd);
}

// ---------------------------------------------------------------- process figures

// Nanoseconds this thread has been on a CPU: the first field of schedstat.
qint64 cpuNs()
{
    QFile f(QStringLiteral("/proc/self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).trimmed().toLongLong();
}

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// ---------------------------------------------------------------- timing

template <typename F>
qint64 timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Lets the widgets finish what the last step posted (layout, repaint) so
// that it is not billed to the next timed step.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// What a person typing at the end of the text sends.
void typeCharacter(QWidget *box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &release);
}

// Counts every event delivered anywhere while armed: work the widgets do
// shows up as events (enable changes, focus moves, updates).
class EventCounter : public QObject
{
public:
    bool armed = false;
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        if (armed)
            ++count;
        return false;
    }
};

// ---------------------------------------------------------------- windows

// Where the window puts its boxes, taken from the window itself.
struct Shape
{
    QSize window;
    QRect pathBox;
    QRect contentBox;
};

Shape windowShape()
{
    FormMain probe;
    probe.Timer1->stop();
    return {probe.size(), probe.Text1->geometry(), probe.Text2->geometry()};
}

void likeContentBox(QPlainTextEdit *box, const Shape &shape)
{
    box->setGeometry(shape.contentBox);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Typing goes to the focused box of the active window, as a person's would:
// the caret, its blinking and the scrolling to it are part of a keystroke.
void activate(QWidget *window, QWidget *box)
{
    window->activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    settle();
    static bool warned = false;
    if (!box->hasFocus() && !warned) {
        warned = true;
        progress(QStringLiteral("warning: the box did not get the keyboard focus"));
    }
}

// The program as measured: a shown window with the two boxes, the save on
// every change of the content box, and a tick that runs the reload.
class Subject
{
public:
    virtual ~Subject() = default;
    virtual QWidget *window() = 0;
    virtual QPlainTextEdit *box() = 0;
    virtual void tick() = 0;
    virtual qint32 loadedLength() const = 0;
};

// The program's own window, in the locale's code page. Its timer is stopped:
// the benchmark ticks by hand.
class FormMainSubject : public Subject
{
public:
    explicit FormMainSubject(const QString &path)
    {
        m_form.Timer1->stop();
        m_form.Text1->setText(path);
        m_form.show();
    }
    QWidget *window() override { return &m_form; }
    QPlainTextEdit *box() override { return m_form.Text2; }
    void tick() override { m_form.timer1Timer(); }
    qint32 loadedLength() const override { return m_form.loadedLength(); }

private:
    FormMain m_form;
};

// The same two directions wired as the window wires them, in a window of the
// same shape, with the code page named.
class WiredSubject : public Subject
{
public:
    WiredSubject(const QString &path, const QByteArray &codePage, const Shape &shape)
        : m_path(path),
          m_pathBox(new QLineEdit(&m_window)),
          m_box(new QPlainTextEdit(&m_window)),
          m_content(m_box, CodePage(codePage))
    {
        m_window.resize(shape.window);
        m_pathBox->setGeometry(shape.pathBox);
        m_pathBox->setText(path);
        likeContentBox(m_box, shape);
        m_save = QObject::connect(m_box, &QPlainTextEdit::textChanged, m_box,
                                  [this] { saveOnEdit(m_path, *m_box, m_content); });
        m_window.show();
    }
    ~WiredSubject() override { QObject::disconnect(m_save); }
    QWidget *window() override { return &m_window; }
    QPlainTextEdit *box() override { return m_box; }
    void tick() override { reloadOnChange(m_path, *m_box, m_content, m_loadedLength); }
    qint32 loadedLength() const override { return m_loadedLength; }

private:
    QString m_path;
    QWidget m_window;
    QLineEdit *m_pathBox;
    QPlainTextEdit *m_box;
    BoxContent m_content;
    QMetaObject::Connection m_save;
    qint32 m_loadedLength = 0;
};

// The floor's box: a plain QPlainTextEdit, placed and set up like the
// program's, with nothing connected to it.
struct BareBox
{
    explicit BareBox(const Shape &shape) : box(new QPlainTextEdit(&window))
    {
        window.resize(shape.window);
        likeContentBox(box, shape);
        window.show();
    }
    QWidget window;
    QPlainTextEdit *box;
};

// ---------------------------------------------------------------- the report

struct Row
{
    QString figure;
    QString size;
    QString codePage;
    QString figureValue;
    QString floorValue;
    double ratio = 0;
    QString target;
    QString met; // yes, no, or — where there is no target
    QString notes;
};

QString rowRatio(const Row &r)
{
    return QString::number(r.ratio, 'f', 2) + u'x';
}

QString verdict(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("no");
}

// ---------------------------------------------------------------- the runs

enum class Wiring { Wired, Form };

struct Scenario
{
    qint64 size;
    QByteArray codePage;
    Wiring wiring;
    int reps;
};

class Bench
{
public:
    explicit Bench(bool quick) : m_quick(quick) {}

    int run();

private:
    void runScenario(const Scenario &sc);
    void keystroke(const Scenario &sc, Subject &s, BareBox &bare, QByteArray &expected);
    void reloadAfterOwnSave(const Scenario &sc, Subject &s, QByteArray &expected);
    void reloadAfterAppend(const Scenario &sc, Subject &s);
    void reloadNewText(const Scenario &sc, Subject &s, BareBox &bare);
    void idleTick(const Scenario &sc, Subject &s);
    void residentMemory(qint64 size);
    QString idleSystemCalls();
    QProcessEnvironment childEnvironment() const;
    QString memoryFile(qint64 size, const QByteArray &codePage) const;

    const Encoded &text(qint64 size, const QByteArray &codePage, int which);
    QString path(const Scenario &sc, const char *what) const;
    Row row(const Scenario &sc, const QString &figure) const;
    // A row for a figure timed against its floor: both medians and their ratio.
    Row timedRow(const Scenario &sc, const QString &figure, const std::vector<double> &fig,
                 const std::vector<double> &floor) const;
    void add(Row r);

    bool m_quick;
    QTemporaryDir m_dir;
    Shape m_shape;
    std::vector<Row> m_rows;
    std::map<std::tuple<qint64, QByteArray, int>, Encoded> m_texts;
};

QString codePageLabel(const Scenario &sc)
{
    QString label = QString::fromLatin1(sc.codePage);
    if (sc.wiring == Wiring::Form)
        label += QStringLiteral(" (FormMain)");
    return label;
}

const Encoded &Bench::text(qint64 size, const QByteArray &codePage, int which)
{
    auto key = std::make_tuple(size, codePage, which);
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        // The same seeds for both code pages: the same words, differently
        // encoded.
        it = m_texts.emplace(key, encodedText(size, codePage, textSeed(which))).first;
    }
    return it->second;
}

QString Bench::path(const Scenario &sc, const char *what) const
{
    return m_dir.filePath(QStringLiteral("%1-%2-%3-%4.txt")
                                  .arg(QString::fromLatin1(what))
                                  .arg(sc.size)
                                  .arg(QString::fromLatin1(sc.codePage))
                                  .arg(sc.wiring == Wiring::Form ? "form" : "wired"));
}

Row Bench::row(const Scenario &sc, const QString &figure) const
{
    Row r;
    r.figure = figure;
    r.size = sizeLabel(sc.size);
    r.codePage = codePageLabel(sc);
    return r;
}

Row Bench::timedRow(const Scenario &sc, const QString &figure, const std::vector<double> &fig,
                    const std::vector<double> &floor) const
{
    Row r = row(sc, figure);
    const double a = median(fig), b = median(floor);
    r.figureValue = duration(a);
    r.floorValue = duration(b);
    r.ratio = a / b;
    return r;
}

void Bench::add(Row r)
{
    progress(QStringLiteral("  %1 | %2 | %3 | %4 | %5 | %6 %7")
                     .arg(r.figure, r.size, r.codePage, r.figureValue, r.floorValue, rowRatio(r), r.notes));
    m_rows.push_back(std::move(r));
}

void Bench::keystroke(const Scenario &sc, Subject &s, BareBox &bare, QByteArray &expected)
{
    const QByteArray floorPath = native(path(sc, "floor"));
    std::vector<double> fig, floor;
    QByteArray floorBytes = expected;
    // A keystroke is cheap next to a reload: twice the repetitions for
    // about the same time.
    for (int i = 0; i < 2 * sc.reps; ++i) {
        floorBytes.append('x');
        activate(s.window(), s.box());
        fig.push_back(timed([&] { typeCharacter(s.box()); }));
        activate(&bare.window, bare.box);
        floor.push_back(timed([&] {
            typeCharacter(bare.box);
            rewriteWhole(floorPath, floorBytes);
        }));
    }
    settle();
    expected = floorBytes;
    Row r = timedRow(sc, QStringLiteral("Keystroke save"), fig, floor);
    if (sc.size >= MiB) {
        r.target = QStringLiteral("≤ 3x");
        r.met = verdict(r.ratio <= 3);
    } else {
        r.target = QStringLiteral("report");
        r.met = QStringLiteral("—");
    }
    // The median hides a first keystroke that pays for work left over from
    // the load; it is worth seeing on its own.
    r.notes = QStringLiteral("first key after the load: %1").arg(duration(fig.front()));
    if (readFile(native(path(sc, "file"))) != expected)
        r.notes += QStringLiteral("; FILE DOES NOT HOLD THE TYPED TEXT");
    if (bare.box->document()->characterCount() != s.box()->document()->characterCount())
        r.notes += QStringLiteral("; BOXES DIFFER");
    add(r);
}

void Bench::reloadAfterOwnSave(const Scenario &sc, Subject &s, QByteArray &expected)
{
    const QByteArray file = native(path(sc, "file"));
    EventCounter events;
    qApp->installEventFilter(&events);
    std::vector<double> fig, floor;
    int edits = 0;
    bool lengthsRight = true;
    const int reps = 2 * sc.reps;
    for (int i = 0; i < reps; ++i) {
        activate(s.window(), s.box());
        typeCharacter(s.box());
        expected.append('x');
        settle();
        const int revision = s.box()->document()->revision();
        events.armed = true;
        fig.push_back(timed([&] { s.tick(); }));
        events.armed = false;
        edits += s.box()->document()->revision() != revision;
        lengthsRight = lengthsRight && s.loadedLength() == expected.size();
        floor.push_back(timed([&] {
            const QByteArray bytes = readFile(file);
            if (bytes.size() != expected.size())
                fail(QStringLiteral("the file changed under the floor"));
        }));
    }
    qApp->removeEventFilter(&events);
    settle();
    Row r = timedRow(sc, QStringLiteral("Reload after own save"), fig, floor);
    r.target = QStringLiteral("≤ 1.5x, no widget work");
    const bool noWidgetWork = events.count == 0 && edits == 0;
    r.met = verdict(r.ratio <= 1.5 && noWidgetWork);
    r.notes = QStringLiteral("widget events in %1 ticks: %2; box edits: %3")
                      .arg(reps)
                      .arg(events.count)
                      .arg(edits);
    if (!lengthsRight)
        r.notes += QStringLiteral("; LOADED LENGTH NOT UPDATED");
    add(r);
}

void Bench::reloadAfterAppend(const Scenario &sc, Subject &s)
{
    const QByteArray file = native(path(sc, "file"));
    const CodePage page(sc.codePage);
    std::vector<double> fig, floor;
    bool shown = true;
    for (int i = 0; i < sc.reps; ++i) {
        const QString line = QStringLiteral("Another program wrote line %1 here: 文件 saved, then read back.\n").arg(i);
        appendFile(path(sc, "file"), page.encode(line));
        activate(s.window(), s.box());
        const int blocks = s.box()->document()->blockCount();
        fig.push_back(timed([&] { s.tick(); }));
        shown = shown && s.box()->document()->blockCount() == blocks + 1
                && s.loadedLength() == QFileInfo(path(sc, "file")).size();
        settle();
        floor.push_back(timed([&] {
            const QString text = page.decode(readFile(file));
            if (text.isEmpty())
                fail(QStringLiteral("the floor read nothing"));
        }));
    }
    Row r = timedRow(sc, QStringLiteral("Reload after append"), fig, floor);
    r.target = QStringLiteral("≤ 2x");
    r.met = verdict(r.ratio <= 2);
    if (!shown)
        r.notes = QStringLiteral("APPENDED LINE NOT SHOWN");
    add(r);
}

void Bench::reloadNewText(const Scenario &sc, Subject &s, BareBox &bare)
{
    const Encoded *texts[2] = {&text(sc.size, sc.codePage, 1), &text(sc.size, sc.codePage, 2)};
    std::vector<double> fig, floor;
    bool shown = true;
    for (int i = 0; i < sc.reps; ++i) {
        const Encoded &next = *texts[i % 2];
        writeFile(path(sc, "file"), next.bytes);
        activate(s.window(), s.box());
        fig.push_back(timed([&] { s.tick(); }));
        shown = shown && s.loadedLength() == next.bytes.size()
                && s.box()->document()->characterCount() - 1 == next.text.size();
        activate(&bare.window, bare.box);
        floor.push_back(timed([&] { bare.box->setPlainText(next.text); }));
    }
    settle();
    Row r = timedRow(sc, QStringLiteral("Reload of a new text"), fig, floor);
    r.target = QStringLiteral("≤ 1.2x");
    r.met = verdict(r.ratio <= 1.2);
    if (!shown)
        r.notes = QStringLiteral("NEW TEXT NOT SHOWN");
    add(r);
}

void Bench::idleTick(const Scenario &sc, Subject &s)
{
    const QByteArray file = native(path(sc, "file"));
    settle();
    const int revision = s.box()->document()->revision();
    const qint32 loaded = s.loadedLength();
    struct stat st;
    const int batches = m_quick ? 11 : 31;
    const int perBatch = 400;
    std::vector<double> fig, floor;
    for (int b = 0; b < batches; ++b) {
        fig.push_back(double(timed([&] {
                          for (int i = 0; i < perBatch; ++i)
                              s.tick();
                      }))
                      / perBatch);
        floor.push_back(double(timed([&] {
                            for (int i = 0; i < perBatch; ++i)
                                ::stat(file.constData(), &st);
                        }))
                        / perBatch);
    }
    // CPU time comes from the scheduler's own count, which moves in steps:
    // a loop of a few hundred milliseconds makes the step negligible.
    const int cpuTicks = std::max(20000, int(0.3e9 / std::max(median(fig), 1.0)));
    qint64 c0 = cpuNs();
    for (int i = 0; i < cpuTicks; ++i)
        s.tick();
    const double cpuTick = double(cpuNs() - c0) / cpuTicks;
    c0 = cpuNs();
    for (int i = 0; i < cpuTicks; ++i)
        ::stat(file.constData(), &st);
    const double cpuStat = double(cpuNs() - c0) / cpuTicks;

    Row r = timedRow(sc, QStringLiteral("Idle tick"), fig, floor);
    r.target = QStringLiteral("report");
    r.met = QStringLiteral("—");
    r.notes = QStringLiteral("CPU per tick %1 (per stat %2)").arg(duration(cpuTick), duration(cpuStat));
    if (s.box()->document()->revision() != revision || s.loadedLength() != loaded)
        r.notes += QStringLiteral("; AN IDLE TICK RELOADED");
    add(r);
}

void Bench::runScenario(const Scenario &sc)
{
    progress(QStringLiteral("%1, %2: %3 repetitions").arg(sizeLabel(sc.size), codePageLabel(sc)).arg(sc.reps));
    const Encoded &start = text(sc.size, sc.codePage, 0);
    writeFile(path(sc, "file"), start.bytes);

    std::unique_ptr<Subject> subject;
    if (sc.wiring == Wiring::Form)
        subject = std::make_unique<FormMainSubject>(path(sc, "file"));
    else
        subject = std::make_unique<WiredSubject>(path(sc, "file"), sc.codePage, m_shape);
    BareBox bare(m_shape);
    bare.box->setPlainText(start.text);
    settle();
    subject->tick();
    settle();
    if (subject->loadedLength() != start.bytes.size()
        || subject->box()->document()->characterCount() - 1 != start.text.size())
        fail(QStringLiteral("the program did not load %1").arg(path(sc, "file")));
    subject->box()->moveCursor(QTextCursor::End);
    bare.box->moveCursor(QTextCursor::End);

    idleTick(sc, *subject);
    QByteArray expected = start.bytes;
    keystroke(sc, *subject, bare, expected);
    reloadAfterOwnSave(sc, *subject, expected);
    reloadAfterAppend(sc, *subject);
    reloadNewText(sc, *subject, bare);
}

// Qt complains on every start where there is no runtime directory, as in a
// bare container; the temporary directory is private enough to stand in.
QProcessEnvironment Bench::childEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    return env;
}

struct Resident
{
    std::vector<double> loaded; // KiB, one a process
    std::vector<double> settled;
};

QString spread(const std::vector<double> &kib)
{
    const auto [low, high] = std::minmax_element(kib.begin(), kib.end());
    return QStringLiteral("%1–%2").arg(QString::number(*low / 1024.0, 'f', 1), mebibytes(*high));
}

// One child per figure: each starts from nothing, as the program does.
void Bench::residentMemory(qint64 size)
{
    struct Kind
    {
        QByteArray codePage;
        QString program;
    };
    std::vector<Kind> kinds = {{"UTF-8", QStringLiteral("wired")}, {"GBK", QStringLiteral("wired")}};
    // The window reads in the locale's code page, which has UTF-8 texts only
    // where the locale is UTF-8.
    if (CodePage::system().name() == "UTF-8")
        kinds.push_back({"UTF-8", QStringLiteral("form")});
    // Several runs of each, taken in turns, as the allocator need not end up
    // the same way in identical processes (glibc moves its mmap threshold
    // as large blocks are freed); the median, and the spread in the notes.
    // The bare box's runs serve every row of their code page.
    const int runs = m_quick ? 3 : 7;
    auto once = [&](const QString &kind, const QByteArray &codePage, Resident &into) {
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rss-child"), kind, memoryFile(size, codePage), QString::fromLatin1(codePage),
                 QString::number(size)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            fail(QStringLiteral("the %1 memory child failed").arg(kind));
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        into.loaded.push_back(out.value(0).toDouble());
        into.settled.push_back(out.value(1).toDouble());
        if (out.value(2).toLongLong() != text(size, codePage, 0).text.size() + 1)
            fail(QStringLiteral("the %1 memory child does not hold the text").arg(kind));
    };
    const QByteArray codePages[] = {"UTF-8", "GBK"};
    for (const QByteArray &cp : codePages)
        writeFile(memoryFile(size, cp), text(size, cp, 0).bytes);
    std::map<QByteArray, Resident> bare;
    std::vector<Resident> program(kinds.size());
    for (int i = 0; i < runs; ++i) {
        progress(QStringLiteral("%1: resident memory, round %2 of %3").arg(sizeLabel(size)).arg(i + 1).arg(runs));
        for (const QByteArray &cp : codePages)
            once(QStringLiteral("bare"), cp, bare[cp]);
        for (size_t k = 0; k < kinds.size(); ++k)
            once(kinds[k].program, kinds[k].codePage, program[k]);
    }
    for (size_t k = 0; k < kinds.size(); ++k) {
        const Scenario sc{size, kinds[k].codePage, kinds[k].program == u"form" ? Wiring::Form : Wiring::Wired, runs};
        for (int stage = 0; stage < 2; ++stage) {
            const Resident &floor = bare[kinds[k].codePage];
            const std::vector<double> &a = stage == 0 ? program[k].loaded : program[k].settled;
            const std::vector<double> &b = stage == 0 ? floor.loaded : floor.settled;
            Row r = row(sc, stage == 0 ? QStringLiteral("Resident memory, loaded")
                                       : QStringLiteral("Resident memory, events processed"));
            r.figureValue = mebibytes(median(a));
            r.floorValue = mebibytes(median(b));
            r.ratio = median(a) / median(b);
            r.target = QStringLiteral("≤ 1.5x");
            r.met = verdict(r.ratio <= 1.5);
            r.notes = QStringLiteral("VmRSS, median of %1 fresh processes; program %2, bare box %3")
                              .arg(runs)
                              .arg(spread(a), spread(b));
            add(r);
        }
    }
}

QString Bench::memoryFile(qint64 size, const QByteArray &codePage) const
{
    return m_dir.filePath(QStringLiteral("memory-%1-%2.txt").arg(size).arg(QString::fromLatin1(codePage)));
}

// Counted as the difference between two traced runs that differ only in
// how many idle ticks they make, so start-up and shut-down cancel out.
QString Bench::idleSystemCalls()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return QStringLiteral("not measured (strace is not installed)");
    Scenario sc{KiB, "UTF-8", Wiring::Form, 0};
    const QString file = path(sc, "strace");
    writeFile(file, text(KiB, "UTF-8", 0).bytes);
    const int few = 1000, many = 11000;
    auto counts = [&](int ticks) -> std::optional<std::map<QString, qint64>> {
        const QString out = m_dir.filePath(QStringLiteral("strace-%1.txt").arg(ticks));
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(strace, {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), out,
                         QCoreApplication::applicationFilePath(), QStringLiteral("--idle-child"), file,
                         QString::number(ticks)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return std::nullopt;
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return std::nullopt;
        std::map<QString, qint64> calls;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() < 5 || cols.size() > 6 || cols.last() == "total" || cols.last() == "syscall")
                continue;
            bool ok = false;
            const qint64 n = cols[3].toLongLong(&ok);
            if (ok)
                calls[QString::fromLatin1(cols.last())] = n;
        }
        return calls;
    };
    const auto a = counts(few);
    const auto b = counts(many);
    if (!a || !b || b->empty())
        return QStringLiteral("not measured (strace could not trace the program here)");
    QStringList parts;
    double total = 0;
    for (const auto &[name, n] : *b) {
        const double perTick = double(n - (a->count(name) ? a->at(name) : 0)) / (many - few);
        total += perTick;
        if (perTick >= 0.01)
            parts << QStringLiteral("%1 %2").arg(name, QString::number(perTick, 'f', 2));
    }
    return QStringLiteral("%1 per tick (%2)")
            .arg(QString::number(total, 'f', 2), parts.isEmpty() ? QStringLiteral("none") : parts.join(u", "));
}

QString firstLineWith(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key.toLatin1()))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).simplified();
    }
    return QStringLiteral("unknown");
}

int Bench::run()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary directory"));
    QElapsedTimer total;
    total.start();
    m_shape = windowShape();

    // Fewer repetitions where one costs more, so the whole run stays within
    // a few minutes on two cores.
    const std::vector<std::pair<qint64, int>> sizes =
            m_quick ? std::vector<std::pair<qint64, int>>{{KiB, 15}, {MiB, 5}}
                    : std::vector<std::pair<qint64, int>>{{KiB, 61}, {MiB, 25}, {10 * MiB, 7}};
    for (const auto &[size, reps] : sizes) {
        for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")})
            runScenario({size, cp, Wiring::Wired, reps});
        // The program's own window, in this locale's code page, as a check
        // that the wiring above measures what the program does.
        if (size == MiB && CodePage::system().name() == "UTF-8")
            runScenario({size, "UTF-8", Wiring::Form, reps});
        m_texts.clear();
    }
    residentMemory(m_quick ? MiB : 10 * MiB);
    progress(QStringLiteral("idle tick under strace"));
    const QString syscalls = idleSystemCalls();

    struct utsname un;
    ::uname(&un);
    const QString memTotal = firstLineWith(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    std::printf("### Sablewick benchmark, %s\n\n", qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    std::printf("- Machine: %ld CPUs, %s, %s RAM (%.1f GiB), Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                qPrintable(firstLineWith(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"))),
                qPrintable(memTotal), memTotal.split(u' ').value(0).toDouble() / (1024.0 * 1024.0), un.release);
    if (!qEnvironmentVariableIsEmpty("SABLEWICK_BENCH_SOURCE"))
        std::printf("- Source: %s\n", qPrintable(qEnvironmentVariable("SABLEWICK_BENCH_SOURCE")));
    std::printf("- Qt %s, offscreen platform, locale code page %s\n", qVersion(),
                CodePage::system().name().constData());
    QStringList repetitions;
    for (const auto &[size, reps] : sizes)
        repetitions << QStringLiteral("%1: %2").arg(sizeLabel(size)).arg(reps);
    std::printf("- Times are medians over repetitions (%s; twice as many for the keystroke and the reload after "
                "it); each figure's floor is measured in the same repetitions on the same data. Resident memory "
                "is the median of several fresh processes.\n",
                qPrintable(repetitions.join(QStringLiteral(", "))));
    std::printf("- File-system calls per idle tick (strace -c -f): %s\n", qPrintable(syscalls));
    std::printf("- Whole run: %.0f s\n\n", total.nsecsElapsed() / 1e9);
    std::printf("| Figure | Size | Code page | Figure time | Floor time | Ratio | Target | Met | Notes |\n");
    std::printf("|---|---|---|---:|---:|---:|---|---|---|\n");
    for (const Row &r : m_rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(r.figure), qPrintable(r.size),
                    qPrintable(r.codePage), qPrintable(r.figureValue), qPrintable(r.floorValue),
                    qPrintable(rowRatio(r)), qPrintable(r.target), qPrintable(r.met), qPrintable(r.notes));
    }
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- children

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        settle();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// Prints VmRSS in KiB once the text is in the box and again once the
// widgets have done what that posted (layout, painting), then how many
// characters the box holds. The bare box gets its text straight from the
// generator, so that neither the program's file reading nor its decoder
// leaves anything behind in the floor.
int rssChild(const QString &kind, const QString &file, const QByteArray &codePage, qint64 size)
{
    const Shape shape = windowShape();
    std::unique_ptr<Subject> subject;
    std::unique_ptr<BareBox> bare;
    if (kind == u"form")
        subject = std::make_unique<FormMainSubject>(file);
    else if (kind == u"wired")
        subject = std::make_unique<WiredSubject>(file, codePage, shape);
    else
        bare = std::make_unique<BareBox>(shape);
    settleFor(100);
    if (subject) {
        subject->tick();
    } else {
        const QString text = ordinaryText(size, codePage == "UTF-8", textSeed(0));
        bare->box->setPlainText(text);
    }
    const qint64 loaded = residentKiB();
    settleFor(500);
    const qint64 afterEvents = residentKiB();
    QPlainTextEdit *box = subject ? subject->box() : bare->box;
    std::printf("%lld %lld %d\n", loaded, afterEvents, box->document()->characterCount());
    return 0;
}

// The benchmark's texts as files, for looking into a figure with a profiler.
int writeTexts(const QString &dir)
{
    for (const qint64 size : {KiB, MiB, 10 * MiB}) {
        for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")}) {
            const QString file = QStringLiteral("%1/text-%2-%3.txt").arg(dir).arg(size).arg(QString::fromLatin1(cp));
            writeFile(file, encodedText(size, cp, textSeed(0)).bytes);
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}

// The program's window, loaded, then only idle ticks: run under strace.
int idleChild(const QString &file, int ticks)
{
    FormMainSubject subject(file);
    settle();
    subject.tick();
    settle();
    if (subject.loadedLength() == 0)
        fail(QStringLiteral("the idle child loaded nothing"));
    for (int i = 0; i < ticks; ++i)
        subject.tick();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();

    if (args.value(1) == u"--rss-child" && args.size() == 6)
        return rssChild(args[2], args[3], args[4].toLatin1(), args[5].toLongLong());
    if (args.value(1) == u"--idle-child" && args.size() == 4)
        return idleChild(args[2], args[3].toInt());
    if (args.value(1) == u"--write-texts" && args.size() == 3)
        return writeTexts(args[2]);
    if (args.size() > 2 || (args.size() == 2 && args[1] != u"--quick")) {
        std::fprintf(stderr, "usage: sablewick_bench [--quick | --write-texts DIR]\n"
                             "Measures Sablewick's save and reload against their floors and prints a\n"
                             "markdown report on stdout; progress goes to stderr.\n");
        return 2;
    }
    return Bench(args.size() == 2).run();
}
