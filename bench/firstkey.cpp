// The first key after a start on a file named on the command line, beside
// KWrite's: each program started afresh on the benchmark's own X server and
// typed into with real X key events, as a person who starts it and types at
// once would. Also the longest gap between the window's events during the
// load, and the peak memory against a bare box holding the same text.

#include "bench.h"

#include "children.h"
#include "files.h"
#include "measure.h"
#include "xdisplay.h"

#include "platform/box/inputhold.h"
#include "window/formmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench {

namespace {

// How often the probe is typed until a key is in: the figures are as fine
// as this.
constexpr qint64 probeEveryMs = 20;
// A 1 GB load takes minutes on a busy machine.
constexpr qint64 startTimeoutMs = 600'000;

// The probe, typed again and again from the moment the editor's window
// shows: a click into the text, the caret to the end, and a new line there.
// Keys a box that does not take input yet drops are typed again; in a path
// box the click and the keys change nothing. The program's window has
// looked at its file before it shows, and its box holds the keys typed
// before the text is in, to put them in after it, so both editors are
// probed alike.
QStringList probe(const QString &window, int x, int y)
{
    // No delays: xdotool waits 100 ms after a click and 12 ms after each
    // key by default, and the key's arrival is looked for only between
    // two probes.
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(x),          QString::number(y),         QStringLiteral("click"),
            QStringLiteral("--delay"),   QStringLiteral("0"),        QStringLiteral("1"),
            QStringLiteral("key"),       QStringLiteral("--delay"),  QStringLiteral("0"),
            QStringLiteral("ctrl+End"),  QStringLiteral("Return")};
}

// The child's phases are told from the moment its parent started it, as
// the first key is, on the clock both read.
const char spawnedAt[] = "SABLEWICK_BENCH_SPAWNED_NS";

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// KWrite's title names the file once it is loaded, and marks a changed
// text with a star: a key typed before the file is in marks another name.
bool kwriteChanged(const XDisplay &x, const QString &window, const QString &file)
{
    return x.xdotool({QStringLiteral("getwindowname"), window})
            .startsWith(QFileInfo(file).fileName() + QStringLiteral(" * "));
}

struct Editor
{
    QString program;
    QStringList args;
    // Where in its window the probe clicks: inside the text.
    int x, y;
    // Whether a key is in, given its window.
    std::function<bool(const QString &)> taken;
};

struct Taken
{
    qint64 ns = 0;
    qint64 peakKiB = 0;
};

// Starts the editor and types the probe into its window until a key is in:
// the time from the start. The process is left running for the caller.
std::optional<Taken> firstKey(const XDisplay &x, QProcess &p, const Editor &editor, QString *trouble)
{
    QProcessEnvironment env = p.processEnvironment();
    env.insert(QString::fromLatin1(spawnedAt), QString::number(monotonicNs()));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(editor.program, editor.args);
    if (!p.waitForStarted()) {
        *trouble = QStringLiteral("%1 did not start").arg(editor.program);
        return std::nullopt;
    }
    const QString pid = QString::number(p.processId());
    const auto timedOut = [&] {
        if (p.state() == QProcess::NotRunning)
            *trouble =
                    QStringLiteral("%1 ended before a key was in").arg(QFileInfo(editor.program).fileName());
        else if (clock.elapsed() > startTimeoutMs)
            *trouble = QStringLiteral("no key in after %1 s").arg(startTimeoutMs / 1000);
        return !trouble->isEmpty();
    };
    QString window;
    while (window.isEmpty()) {
        if (timedOut())
            return std::nullopt;
        window = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), pid})
                         .section(u'\n', 0, 0);
        if (window.isEmpty())
            QThread::msleep(2);
    }
    // No window manager gives it the keyboard.
    x.xdotool({QStringLiteral("windowfocus"), window});
    qint64 probed = -probeEveryMs;
    while (!editor.taken(window)) {
        if (timedOut())
            return std::nullopt;
        if (clock.elapsed() - probed >= probeEveryMs) {
            probed = clock.elapsed();
            x.xdotool(probe(window, editor.x, editor.y));
        } else {
            QThread::msleep(2);
        }
    }
    return Taken{clock.nsecsElapsed(), statusKiB(p.processId(), "VmHWM")};
}

void end(QProcess &p)
{
    p.kill();
    p.waitForFinished(60000);
}

} // namespace

int firstKeyChild(const QString &file, qint64 size)
{
    // Its phases, from the start: the window made, its first look at the
    // file (where the load starts, before the window shows), the first and
    // the last of the text going into the box, and the pass that finds the
    // box taking input. The load's gaps are those between the passes of
    // the event loop from its first on: the window's showing, made before
    // the loop runs, is the start's longest gap, told apart.
    LoopProbe loopProbe;
    const qint64 spawned =
            qEnvironmentVariableIsSet(spawnedAt) ? qgetenv(spawnedAt).toLongLong() : monotonicNs();
    struct Since
    {
        qint64 from;
        qint64 nsecsElapsed() const { return monotonicNs() - from; }
    } clock{spawned};
    // What the program's main does, with the same window.
    FormMain window;
    const qint64 made = clock.nsecsElapsed();
    qint64 firstIn = -1, lastIn = -1;
    QObject::connect(&window.mirror().content(), &MirroredBox::loadProgress, [&](qint64 done, qint64) {
        if (done > 0 && firstIn < 0)
            firstIn = clock.nsecsElapsed();
        lastIn = clock.nsecsElapsed();
    });
    const qint64 lookStart = clock.nsecsElapsed();
    window.startOn(file);
    const qint64 lookEnd = clock.nsecsElapsed();
    qint64 last = -1;
    qint64 loadGap = 0;
    loopProbe.onPass = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            loadGap = std::max(loadGap, now - last);
        last = now;
        // The keys typed at the end change the file's length before the
        // load is over: the load's end is told by the box itself.
        if (!window.mirror().content().isLoading() && window.loadedLength() >= size
            && window.Text2->isEnabled() && !InputHold::holds(*window.Text2)) {
            loopProbe.stop();
            // The key is in long before the load ends: the load's peak is
            // the process's own once it has.
            std::printf("%lld %lld %lld %lld %lld %lld %lld %lld %lld\n", loadGap, loopProbe.longestGapNs(),
                        lookStart, lookEnd, firstIn, lastIn, now, made, qlonglong(statusKiB(0, "VmHWM")));
            std::fflush(stdout);
        }
    };
    loopProbe.start();
    window.show();
    return QCoreApplication::exec();
}

bool Bench::kwriteInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty();
}

void Bench::startOnFile(const Scenario &sc)
{
    if (!m_xdisplay)
        m_xdisplay = std::make_unique<XDisplay>(m_dir.filePath(QStringLiteral("xvfb.log")));
    const XDisplay &x = *m_xdisplay;
    const qint64 size = sc.size;
    const QString original = path(sc, "start-original");
    const QString file = path(sc, "start");
    qint64 bytes = 0;
    writeText(size, original);
    bytes = QFileInfo(original).size();
    // Both keep their settings, swap files and journals apart from the
    // user's.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcessEnvironment env = x.environment(childEnvironment());
    env.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));

    StartFigures figures;
    figures.kwrite = kwriteInstalled();
    const Editor sablewick{QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--first-key-child"), file, QString::number(bytes)},
                           240,
                           200,
                           [&](const QString &) { return QFileInfo(file).size() > bytes; }};
    const Editor kwrite{QStandardPaths::findExecutable(QStringLiteral("kwrite")),
                        {file},
                        400,
                        300,
                        [&](const QString &window) { return kwriteChanged(x, window, file); }};
    auto fresh = [&] {
        QFile::remove(file);
        // KWrite keeps a swap file beside a changed text, and asks about it
        // at the next start.
        QFile::remove(QFileInfo(file).dir().filePath(
                QStringLiteral(".%1.kate-swp").arg(QFileInfo(file).fileName())));
        if (!QFile::copy(original, file))
            fail(QStringLiteral("cannot copy %1").arg(original));
    };
    auto trouble = [&](const QString &what) {
        if (!figures.trouble.contains(what))
            figures.trouble << what;
    };
    auto once = [&](const Editor &editor, bool program) {
        fresh();
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(program ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
        QString why;
        const std::optional<Taken> taken = firstKey(x, p, editor, &why);
        if (!taken) {
            trouble(why);
            end(p);
            return;
        }
        if (!program) {
            figures.kwriteKey.push_back(double(taken->ns));
            figures.kwritePeak.push_back(double(taken->peakKiB));
            end(p);
            return;
        }
        figures.key.push_back(double(taken->ns));
        if (p.canReadLine() || p.waitForReadyRead(int(startTimeoutMs))) {
            const QList<QByteArray> gaps = p.readLine().trimmed().split(' ');
            figures.peak.push_back(std::max(double(taken->peakKiB), gaps.value(8).toDouble()));
            figures.gap.push_back(gaps.value(0).toDouble());
            figures.startGap.push_back(gaps.value(1).toDouble());
            for (int i = 0; i < 6; ++i)
                figures.phases[i].push_back(gaps.value(2 + i).toDouble());
        } else
            trouble(QStringLiteral("the program's window did not say when its load ended"));
        end(p);
        // The keys went in after the text, and nothing else changed.
        QFile f(file);
        const QByteArray tail = f.open(QIODevice::ReadOnly) && f.seek(bytes) ? f.readAll() : QByteArray();
        if (tail.isEmpty() || tail.count('\n') != tail.size())
            trouble(QStringLiteral("FILE DOES NOT END WITH THE KEYS"));
    };
    // A first start of each, untimed, on a small file: KWrite's first start
    // in a fresh home builds its caches, and both find their libraries in
    // memory afterwards, as on a desktop where they were started before.
    {
        const QString warm = m_dir.filePath(QStringLiteral("warm.txt"));
        writeFile(warm, "warm\n");
        for (const Editor *e : {&sablewick, &kwrite}) {
            if (e == &kwrite && !figures.kwrite)
                continue;
            Editor small = *e;
            small.args.replace(e == &sablewick ? 1 : 0, warm);
            if (e == &sablewick)
                small.args[2] = QStringLiteral("5");
            small.taken = [&](const QString &window) {
                return e == &sablewick ? QFileInfo(warm).size() > 5 : kwriteChanged(x, window, warm);
            };
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            QString why;
            firstKey(x, p, small, &why);
            end(p);
            writeFile(warm, "warm\n");
            QFile::remove(m_dir.filePath(QStringLiteral(".warm.txt.kate-swp")));
        }
    }
    for (int i = 0; i < sc.reps; ++i) {
        progress(QStringLiteral("%1 start on a file: round %2 of %3")
                         .arg(sizeLabel(size))
                         .arg(i + 1)
                         .arg(sc.reps));
        once(sablewick, true);
        if (figures.kwrite)
            once(kwrite, false);
    }
    // The bare box's resident memory once it holds the same text, as in the
    // big file's rows, on the same X server.
    progress(QStringLiteral("%1 start on a file: the bare box").arg(sizeLabel(size)));
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--big-file-child"), QStringLiteral("bare"), original,
                 QString::number(size)});
        if (!p.waitForFinished(int(startTimeoutMs)) || p.exitCode() != 0)
            fail(QStringLiteral("the bare big-file child failed"));
        figures.bareResident.push_back(p.readAllStandardOutput().trimmed().split(' ').value(4).toDouble());
    }
    QFile::remove(file);
    QFile::remove(original);
    m_start = std::move(figures);
}

Samples Bench::startKey() const
{
    Samples out{m_start.key, m_start.kwriteKey, Unit::Time, m_start.trouble, {}};
    out.notes = QStringLiteral("floor: KWrite started on the same file; from the start until a key typed in "
                               "the window is in the file (Sablewick) or marks the text changed (KWrite); "
                               "the key typed every %1 ms from the window's showing, for both")
                        .arg(probeEveryMs);
    const auto at = [&](int phase) { return duration(median(m_start.phases[phase])); };
    if (!m_start.phases[0].empty() && m_start.phases[2].front() >= 0 && m_start.phases[5].front() > 0) {
        out.notes += QStringLiteral("; from the start: the window made at %1, its first look at the file "
                                    "from %2 to %3, the text "
                                    "into the box from %4 to %5, input taken at %6")
                             .arg(at(5), at(0), at(1), at(2), at(3), at(4));
    }
    if (!m_start.kwrite)
        out.notes =
                QStringLiteral("KWrite skipped: not installed (scripts/run-bench installs it); ") + out.notes;
    return out;
}

Samples Bench::startGap() const
{
    return {m_start.gap,
            {},
            Unit::Time,
            m_start.trouble,
            QStringLiteral(
                    "between passes of the window's event loop, from its first until the whole text is "
                    "in and the box takes input; from the start, the window's first showing included: "
                    "%1")
                    .arg(duration(median(m_start.startGap)))};
}

Samples Bench::startPeak() const
{
    Samples out{m_start.peak, m_start.bareResident, Unit::Memory, m_start.trouble, {}};
    out.notes = QStringLiteral("VmHWM once the key is in and the whole text is, against the bare box's VmRSS "
                               "once it holds the text and a few keys");
    if (m_start.kwrite)
        out.notes += QStringLiteral("; KWrite's peak %1").arg(mebibytes(median(m_start.kwritePeak)));
    return out;
}

} // namespace bench
