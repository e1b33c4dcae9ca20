// The figures taken in the benchmark's own process, each beside its floor.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage/codepage.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include <sys/stat.h>

namespace bench {

namespace {

// A line another program appends to the file, in its code page.
QByteArray appendLine(const QString &filePath, const CodePage &page, int i)
{
    const QByteArray line = page.encode(
            QStringLiteral("Another program wrote line %1 here: 文件 saved, then read back.\n").arg(i));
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

Samples Bench::keystroke(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    BareBox &bare = *m_loaded->bare;
    QByteArray &expected = m_loaded->expected;
    const QByteArray floorPath = native(path(sc, "floor"));
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
    QByteArray floorBytes = expected;
    // A keystroke is cheap next to a reload: twice the repetitions for
    // about the same time.
    for (int i = 0; i < 2 * sc.reps; ++i) {
        floorBytes.append('x');
        activate(s.window(), s.box());
        fig.push_back(timed([&] { s.type(); }));
        activate(&bare.window, bare.box);
        floor.push_back(timed([&] {
            typeCharacter(bare.box);
            rewriteWhole(floorPath, floorBytes);
        }));
    }
    settle();
    expected = floorBytes;
    // The median hides a first keystroke that pays for work left over from
    // the load; it is worth seeing on its own.
    out.notes = QStringLiteral("first key after the load: %1").arg(duration(fig.front()));
    if (readFile(native(path(sc, "file"))) != expected)
        out.trouble << QStringLiteral("FILE DOES NOT HOLD THE TYPED TEXT");
    if (bare.box->document()->characterCount() != s.box()->document()->characterCount())
        out.trouble << QStringLiteral("BOXES DIFFER");
    return out;
}

Samples Bench::reloadAfterOwnSave(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    QByteArray &expected = m_loaded->expected;
    const QByteArray file = native(path(sc, "file"));
    EventCounter events;
    qApp->installEventFilter(&events);
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
    int edits = 0;
    bool lengthsRight = true;
    const int reps = 2 * sc.reps;
    for (int i = 0; i < reps; ++i) {
        activate(s.window(), s.box());
        s.type();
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
    out.notes = QStringLiteral("widget events in %1 ticks: %2; box edits: %3")
                        .arg(reps)
                        .arg(events.count)
                        .arg(edits);
    if (events.count != 0 || edits != 0)
        out.trouble << QStringLiteral("WIDGET WORK IN THE TICK");
    if (!lengthsRight)
        out.trouble << QStringLiteral("LOADED LENGTH NOT UPDATED");
    return out;
}

// The keystroke figures before left the user's line unfinished at the
// file's end: the append lands right after it, inside it, and the tick
// moves the line after the appended one. What it costs is the tick and the
// writer's mend, until the box shows it.
Samples Bench::reloadAfterAppend(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    QByteArray &expected = m_loaded->expected;
    const QByteArray file = native(path(sc, "file"));
    const CodePage page(sc.codePage);
    const QString line = page.decode(unfinishedLine(expected));
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
    bool shown = true;
    bool moved = true;
    for (int i = 0; i < sc.reps; ++i) {
        expected = lineMovedAfter(expected, appendLine(path(sc, "file"), page, i));
        activate(s.window(), s.box());
        const int blocks = s.box()->document()->blockCount();
        fig.push_back(timed([&] {
            s.tick();
            s.settleWrites();
        }));
        shown = shown && s.box()->document()->blockCount() == blocks + 1
                && s.loadedLength() == QFileInfo(path(sc, "file")).size();
        moved = moved && readFile(file) == expected && s.box()->plainText().endsWith(u'\n' + line);
        settle();
        floor.push_back(readAndDecode(file, page));
    }
    if (!shown)
        out.trouble << QStringLiteral("APPENDED LINE NOT SHOWN");
    if (!moved)
        out.trouble << QStringLiteral("THE USER'S LINE NOT WHOLE AFTER THE APPENDED ONE");
    return out;
}

Samples Bench::mergeOnSave(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    QByteArray &expected = m_loaded->expected;
    const QByteArray file = native(path(sc, "file"));
    const CodePage page(sc.codePage);
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
    std::vector<double> bare;
    bool merged = true;
    for (int i = 0; i < sc.reps; ++i) {
        // Another program appends before the tick has shown it: the
        // keystroke's save finds the file changed and merges, and the
        // user's unfinished line, which the append went after, goes after
        // the appended line with the key.
        expected = lineMovedAfter(expected, appendLine(path(sc, "file"), page, 2 * i)) + 'x';
        activate(s.window(), s.box());
        s.box()->moveCursor(QTextCursor::End);
        fig.push_back(timed([&] { s.type(); }));
        merged = merged && readFile(file) == expected;
        s.tick();
        settle();
        // The floor: the program's own taking of the same kind of change at
        // a tick, without a key: the same move of the user's line.
        expected = lineMovedAfter(expected, appendLine(path(sc, "file"), page, 2 * i + 1));
        activate(s.window(), s.box());
        floor.push_back(timed([&] {
            s.tick();
            s.settleWrites();
        }));
        merged = merged && readFile(file) == expected;
        settle();
        bare.push_back(readAndDecode(file, page));
    }
    out.notes = QStringLiteral("floor: the program's tick after an append, which moves the user's line "
                               "too; a bare read and decode: %1")
                        .arg(duration(median(bare)));
    if (!merged)
        out.trouble << QStringLiteral(
                "APPENDED LINE OR KEY MISSING FROM THE FILE, OR THE USER'S LINE NOT LAST");
    return out;
}

// Another program writes a new text over the file in place. The user's
// unfinished last line goes on at the end of the new text, as in any file
// emptied or replaced under it: the tick shows the new text with it, and
// the writer then puts it there, away from the window.
Samples Bench::reloadNewText(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    BareBox &bare = *m_loaded->bare;
    const Encoded *texts[2] = {&text(sc.size, sc.codePage, 1), &text(sc.size, sc.codePage, 2)};
    const QByteArray line = unfinishedLine(m_loaded->expected);
    const QString lineText = CodePage(sc.codePage).decode(line);
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
    bool shown = true;
    for (int i = 0; i < sc.reps; ++i) {
        const Encoded &next = *texts[i % 2];
        writeFile(path(sc, "file"), next.bytes);
        activate(s.window(), s.box());
        fig.push_back(timed([&] { s.tick(); }));
        shown = shown && s.box()->plainText() == next.text + lineText;
        // A write the tick could not start while a long text was still
        // going into the box starts at the next; the tick after the write
        // takes up its length.
        s.settleWrites();
        s.tick();
        s.settleWrites();
        s.tick();
        shown = shown && readFile(native(path(sc, "file"))) == next.bytes + line
                && s.loadedLength() == next.bytes.size() + line.size();
        activate(&bare.window, bare.box);
        floor.push_back(timed([&] { bare.box->setPlainText(next.text); }));
    }
    settle();
    if (!shown)
        out.trouble << QStringLiteral("NEW TEXT NOT SHOWN WITH THE USER'S LINE AT ITS END");
    return out;
}

Samples Bench::idleTick(const Scenario &sc)
{
    Subject &s = *m_loaded->subject;
    const QByteArray file = native(path(sc, "file"));
    settle();
    const int revision = s.box()->document()->revision();
    const qint32 loaded = s.loadedLength();
    struct stat st;
    const int batches = m_options.quick ? 11 : 31;
    const int perBatch = 400;
    Samples out;
    std::vector<double> &fig = out.figure, &floor = out.floor;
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

    out.notes = QStringLiteral("CPU per tick %1 (per stat %2)").arg(duration(cpuTick), duration(cpuStat));
    if (s.box()->document()->revision() != revision || s.loadedLength() != loaded)
        out.trouble << QStringLiteral("AN IDLE TICK RELOADED");
    return out;
}

} // namespace bench
