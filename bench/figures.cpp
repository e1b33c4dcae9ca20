// The figures taken in the benchmark's own process, each beside its floor.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextDocument>

#include <algorithm>

#include <sys/stat.h>

namespace bench {

namespace {

// A line another program appends to the file, in its code page.
QByteArray appendLine(const QString &filePath, const CodePage &page, int i)
{
    const QByteArray line =
            page.encode(QStringLiteral("Another program wrote line %1 here: 文件 saved, then read back.\n").arg(i));
    appendFile(filePath, line);
    return line;
}

// The floor of taking another program's change: reading the whole file and
// decoding it.
double readAndDecode(const QByteArray &nativeFile, const CodePage &page)
{
    return timed([&] {
        if (page.decode(readFile(nativeFile)).isEmpty())
            fail(QStringLiteral("the floor read nothing"));
    });
}

} // namespace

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
        const double target = sc.size >= 10 * MiB ? 1.5 : 3;
        r.target = QStringLiteral("≤ %1x").arg(target);
        r.met = verdict(r.ratio <= target);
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
        appendLine(path(sc, "file"), page, i);
        activate(s.window(), s.box());
        const int blocks = s.box()->document()->blockCount();
        fig.push_back(timed([&] { s.tick(); }));
        shown = shown && s.box()->document()->blockCount() == blocks + 1
                && s.loadedLength() == QFileInfo(path(sc, "file")).size();
        settle();
        floor.push_back(readAndDecode(file, page));
    }
    Row r = timedRow(sc, QStringLiteral("Reload after append"), fig, floor);
    r.target = QStringLiteral("≤ 2x");
    r.met = verdict(r.ratio <= 2);
    if (!shown)
        r.notes = QStringLiteral("APPENDED LINE NOT SHOWN");
    add(r);
}

void Bench::mergeOnSave(const Scenario &sc, Subject &s)
{
    const QByteArray file = native(path(sc, "file"));
    const CodePage page(sc.codePage);
    std::vector<double> fig, floor;
    bool merged = true;
    for (int i = 0; i < sc.reps; ++i) {
        // Another program appends before the tick has shown it: the
        // keystroke's save finds the file changed and merges.
        const QByteArray appended = appendLine(path(sc, "file"), page, i);
        activate(s.window(), s.box());
        fig.push_back(timed([&] { typeCharacter(s.box()); }));
        merged = merged && readFile(file).endsWith(appended + 'x');
        s.tick();
        settle();
        floor.push_back(readAndDecode(file, page));
    }
    Row r = timedRow(sc, QStringLiteral("Merge on save"), fig, floor);
    r.target = QStringLiteral("≤ 2x");
    r.met = verdict(r.ratio <= 2);
    if (!merged)
        r.notes = QStringLiteral("APPENDED LINE OR KEY MISSING FROM THE FILE");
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


} // namespace bench
