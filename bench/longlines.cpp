// The figures for long lines: the same words as one line and as lines of
// 100 KB, each against the same-size text in ordinary lines, in the same
// kind of window, measured in turns. A bare box is no floor here: laying out
// a long line as one paragraph is exactly the cost the program avoids.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage/codepage.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>

namespace bench {

namespace {

constexpr std::array<LineShape, 3> lineShapes{LineShape::Ordinary, LineShape::OneLine, LineShape::Lines100K};

// The program ticks once a second and the caret blinks on and off in that
// time; both run five times faster here, so that an idle figure takes a
// fifth of the time it would in use and still sees two blinks a tick.
constexpr int idleTickMs = 200;

// Counts the repaints of the box's text while armed: the caret's blinking
// shows as one on every blink, so a count of zero means the figure missed
// what it is about.
class PaintCounter : public QObject
{
public:
    bool armed = false;
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (armed && e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// One text shape loaded in its own window, with what was measured on it.
struct LongLineCase : LineShapeResult
{
    QString path;
    std::array<Encoded, 3> texts; // the first is loaded, the others replace it
    std::unique_ptr<WiredSubject> subject;
};

// Text appended to the file without a line end: it goes on the last line,
// which in the long shapes is a long one.
QString appendToLastLine(const QString &filePath, const CodePage &page, int i)
{
    const QString more = QStringLiteral(" and another program wrote %1 more words, 文件 too").arg(i);
    appendFile(filePath, page.encode(more));
    return more;
}

// CPU time of the idle window per tick, over about `ms` of the event loop
// with the tick's timer running and the caret blinking.
double idleCpuPerTick(LongLineCase &c, int ms)
{
    Subject &s = *c.subject;
    activate(s.window(), s.box());
    PaintCounter paints;
    s.box()->viewport()->installEventFilter(&paints);
    const int revision = s.box()->document()->revision();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(idleTickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        s.startTick();
        ++ticks;
    });
    paints.armed = true;
    const qint64 c0 = cpuNs();
    timer.start();
    // The event loop sleeps between events, as the program's does.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    timer.stop();
    const qint64 cpu = cpuNs() - c0;
    paints.armed = false;
    s.box()->viewport()->removeEventFilter(&paints);
    c.repaints += paints.count;
    c.ticks += ticks;
    if (s.box()->document()->revision() != revision)
        c.trouble << QStringLiteral("AN IDLE TICK RELOADED");
    return ticks ? double(cpu) / ticks : 0;
}

} // namespace

std::vector<LineShapeResult> Bench::longLines(const Scenario &sc)
{
    const qint64 size = sc.size;
    const QByteArray &codePage = sc.codePage;
    const int reps = sc.reps;
    progress(QStringLiteral("long lines, %1, %2: %3 repetitions")
                     .arg(sizeLabel(size), codePageLabel(sc))
                     .arg(reps));
    const CodePage page(codePage);
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(idleTickMs);
    std::array<LongLineCase, lineShapes.size()> cases;
    for (size_t k = 0; k < cases.size(); ++k) {
        LongLineCase &c = cases[k];
        c.shape = lineShapes[k];
        c.path = m_dir.filePath(
                QStringLiteral("long-%1-%2-%3.txt").arg(k).arg(size).arg(QString::fromLatin1(codePage)));
        for (int which = 0; which < 3; ++which)
            c.texts[which] = shapedText(size, codePage, textSeed(which), c.shape);
        writeFile(c.path, c.texts[0].bytes);
        c.subject = std::make_unique<WiredSubject>(c.path, codePage, m_shape);
        c.subject->loadOrFail(c.path, c.texts[0].bytes.size(), c.texts[0].text);
    }

    // In turns, so that whatever else the machine does falls on all shapes
    // alike.
    const int idleRounds = m_options.quick ? 1 : 3;
    for (int round = 0; round < idleRounds; ++round)
        for (LongLineCase &c : cases)
            c.idleCpu.push_back(idleCpuPerTick(c, 1000));

    for (int i = 0; i < 2 * reps; ++i) {
        for (LongLineCase &c : cases) {
            activate(c.subject->window(), c.subject->box());
            c.keys.push_back(timed([&] { c.subject->type(); }));
        }
    }
    settle();
    for (LongLineCase &c : cases) {
        if (readFile(native(c.path)) != c.texts[0].bytes + QByteArray(2 * reps, 'x'))
            c.trouble << QStringLiteral("FILE DOES NOT HOLD THE TYPED TEXT");
    }

    // The keys are the user's unfinished last line, at the end of the
    // file's own last line: what another program appends to that line
    // without a line end stays after them, where the kernel put it, and the
    // tick only shows it there.
    const QByteArray typed(2 * reps, 'x');
    std::array<QByteArray, lineShapes.size()> before;
    std::array<QString, lineShapes.size()> appended;
    for (size_t k = 0; k < cases.size(); ++k)
        before[k] = cases[k].texts[0].bytes + typed;
    for (int i = 0; i < reps; ++i) {
        for (size_t k = 0; k < cases.size(); ++k) {
            LongLineCase &c = cases[k];
            const QString more = appendToLastLine(c.path, page, i);
            before[k] += page.encode(more);
            appended[k] += more;
            activate(c.subject->window(), c.subject->box());
            c.appends.push_back(timed([&] { c.subject->tick(); }));
            c.subject->settleWrites();
            if (c.subject->loadedLength() != QFileInfo(c.path).size()
                || readFile(native(c.path)) != before[k])
                c.trouble << QStringLiteral("APPEND NOT LOADED, OR MOVED BEFORE THE KEYS");
            else if (i == reps - 1) {
                // The append went on the last line, after the keys: no line
                // was added.
                const QString shown = c.subject->box()->plainText();
                if (shown != c.texts[0].text + QString::fromLatin1(typed) + appended[k]
                    || shown.count(u'\n') != c.texts[0].text.count(u'\n'))
                    c.trouble << QStringLiteral("APPENDED TEXT NOT SHOWN ON THE LAST LINE, AFTER THE KEYS");
            }
            settle();
        }
    }

    // A new text written over the file: the keys go on at its end, as in
    // any file emptied or replaced under them. The tick shows them there,
    // and the writer then writes them, away from the window.
    for (int i = 0; i < reps; ++i) {
        for (LongLineCase &c : cases) {
            const Encoded &next = c.texts[1 + i % 2];
            writeFile(c.path, next.bytes);
            activate(c.subject->window(), c.subject->box());
            c.newTexts.push_back(timed([&] { c.subject->tick(); }));
            const bool shown = c.subject->box()->plainText() == next.text + QString::fromLatin1(typed);
            // A write the tick could not start while a long text was still
            // going into the box starts at the next; the tick after the
            // write takes up its length.
            c.subject->settleWrites();
            c.subject->tick();
            c.subject->settleWrites();
            c.subject->tick();
            if (!shown || c.subject->loadedLength() != next.bytes.size() + typed.size()
                || readFile(native(c.path)) != next.bytes + typed)
                c.trouble << QStringLiteral("NEW TEXT NOT SHOWN WITH THE KEYS AT ITS END");
            settle();
        }
    }

    QApplication::setCursorFlashTime(flashTime);
    for (LongLineCase &c : cases)
        c.trouble.removeDuplicates();
    return {cases.begin(), cases.end()};
}

Samples Bench::idleLines() const
{
    const LineShapeResult &lines = m_longLines.front();
    Samples out;
    out.figure = lines.idleCpu;
    out.notes = QStringLiteral("repaints of the box per tick: %1")
                        .arg(double(lines.repaints) / std::max(lines.ticks, 1), 0, 'f', 1);
    out.trouble = lines.trouble;
    return out;
}

// A long shape against the same words in lines, measured in turns in the
// same run.
Samples Bench::longLineSamples(LineShape shape, std::vector<double> LineShapeResult::*values) const
{
    const LineShapeResult &lines = m_longLines.front();
    const auto c = std::find_if(m_longLines.begin(), m_longLines.end(),
                                [&](const LineShapeResult &r) { return r.shape == shape; });
    Samples out;
    out.figure = (*c).*values;
    out.floor = lines.*values;
    QStringList notes{QStringLiteral("floor: the same words in lines")};
    if (values == &LineShapeResult::idleCpu)
        notes << QStringLiteral("repaints per tick %1, lines %2")
                         .arg(double(c->repaints) / std::max(c->ticks, 1), 0, 'f', 1)
                         .arg(double(lines.repaints) / std::max(lines.ticks, 1), 0, 'f', 1);
    out.notes = notes.join(QStringLiteral("; "));
    out.trouble = c->trouble;
    for (const QString &t : lines.trouble)
        out.trouble << QStringLiteral("lines: %1").arg(t);
    return out;
}

} // namespace bench
