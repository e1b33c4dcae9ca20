// The figures of a log that another process appends to while keys are
// typed into the program's own window, its timer ticking as in use: the
// logger is a separate process writing through O_APPEND, as loggers do.

#include "bench.h"

#include "files.h"
#include "logger.h"
#include "measure.h"
#include "report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTextDocument>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// The time between two keys: a quick typist's pace, so that the keys meet
// the logger's lines and, now and then, the window's tick.
constexpr int keyPauseMs = 60;

// Where a key costs seconds, typing stops after this long with the keys it
// has: enough to tell, and the run still ends.
constexpr qint64 typingBudgetMs = 30'000;

// The log as it was before the logger started: its text, and the user's
// unfinished last line at its end, the keys typed before. The logger's lines
// go after the text, and the line, with every key typed since, after them.
struct LogStart
{
    explicit LogStart(const QByteArray &bytes) : line(unfinishedLine(bytes).size()), text(bytes.chopped(line))
    {
    }
    qsizetype line; // its keys, all of them an "x"
    QByteArray text;
};

// The keys typed since `start` in the file: only the keys and the logger's
// lines come after its text, and the logger writes no "x". Reads only that
// end, as it is asked at every pass of the event loop.
qint64 keysAfter(const QByteArray &nativePath, const LogStart &start)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 keys = 0;
    char buffer[64 * 1024];
    for (qint64 at = start.text.size();;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        keys += std::count(buffer, buffer + got, 'x');
        at += got;
    }
    ::close(fd);
    return keys - start.line;
}

// What is wrong with the file, if anything, once `keys` keys were typed at
// the end of the log while the logger wrote `lines` lines: every one of
// both must be there, the logged lines whole and in order after the text,
// the user's line whole after them with every key, and nothing before them
// changed.
QStringList lostWrites(const QByteArray &nativePath, const LogStart &start, int keys, int lines)
{
    const QByteArray bytes = readFile(nativePath);
    if (!bytes.startsWith(start.text))
        return {QStringLiteral("THE LOG'S TEXT BEFORE THE KEYS CHANGED")};
    QByteArray rest = bytes.mid(start.text.size());
    QStringList trouble;
    const qsizetype typed = rest.count('x') - start.line;
    if (typed != keys)
        trouble << QStringLiteral("%1 OF %2 KEYS IN THE FILE").arg(typed).arg(keys);
    QByteArray logged;
    for (int i = 0; i < lines; ++i)
        logged += loggedLine(i);
    const QByteArray line(rest.count('x'), 'x');
    rest.replace('x', QByteArray());
    if (rest != logged)
        trouble << QStringLiteral("LOGGED LINES LOST OR CHANGED (%1 written)").arg(lines);
    else if (!bytes.endsWith('\n' + line))
        trouble << QStringLiteral("THE USER'S LINE NOT WHOLE AFTER THE LOGGED LINES");
    return trouble;
}

// The last lines, and any key still unwritten, reach the box and the file
// at the next tick, which also moves the user's line after those lines.
void lastTick(FormMainSubject &s)
{
    s.settleWrites();
    s.tick();
    s.settleWrites();
    settle();
}

} // namespace

void Bench::loadLog(const Scenario &sc)
{
    progress(QStringLiteral("growing log, %1: %2 repetitions").arg(sizeLabel(sc.size)).arg(sc.reps));
    const QString file = path(sc, "log");
    auto subject = std::make_unique<FormMainSubject>(file);
    {
        // Made afresh rather than kept: at 100 MB the text and its bytes
        // take a third of a gigabyte.
        const Encoded start = encodedText(sc.size, sc.codePage, textSeed(0));
        writeFile(file, start.bytes);
        // A log that has grown for a while has its old lines on the disk
        // already; a fresh file's would be written out by the program's
        // first sync, while the keys are timed.
        syncFile(file);
        subject->loadOrFail(file, start.bytes.size(), start.text);
    }
    activate(subject->window(), subject->box());
    subject->runTimer();
    m_loaded = Loaded{std::move(subject), nullptr, {}};
    m_logRun.reset();
    m_startRun.reset();
}

// Keys at a typist's pace, first with the file to themselves, then with the
// logger appending: the same window, the same size, the timer ticking
// throughout. A key whose save found the file changing too often is written
// by the next tick; its time counts only what the key itself took.
//
// Before each of the first keys the file is touched, its times changed and
// not its bytes: a save that finds the file no longer as the program left
// it reads it whole, as it must with the logger too. So the ratio is what
// merging the logger's lines costs a key, not what reading the file costs.
Samples Bench::keystrokeWhileAppending(const Scenario &sc)
{
    auto &s = static_cast<FormMainSubject &>(*m_loaded->subject);
    const QString file = path(sc, "log");
    const QByteArray nativeFile = native(file);
    Samples out;
    int unwritten = 0;
    auto typeKeys = [&](std::vector<double> &into, bool touchFirst) {
        QElapsedTimer budget;
        budget.start();
        for (int i = 0; i < sc.reps && budget.elapsed() < typingBudgetMs; ++i) {
            if (touchFirst && ::utimensat(AT_FDCWD, nativeFile.constData(), nullptr, 0) != 0)
                fail(QStringLiteral("cannot touch %1").arg(file));
            into.push_back(timed([&] { s.type(); }));
            unwritten += s.saveFailed();
            settleFor(keyPauseMs);
        }
        return int(into.size());
    };
    std::vector<double> untouched;
    typeKeys(untouched, false);
    typeKeys(out.floor, true);
    lastTick(s);
    const LogStart start(readFile(nativeFile));
    Logger logger(file, 10, childEnvironment());
    settleFor(100);
    unwritten = 0;
    const int keys = typeKeys(out.figure, false);
    const int lines = logger.stop();
    lastTick(s);
    out.trouble = lostWrites(nativeFile, start, keys, lines);
    out.notes = QStringLiteral("floor: the keystroke save alone, same window, the file touched before each "
                               "key (untouched: %4); %1 keys, %2 lines logged; "
                               "keys left to the next tick: %3")
                        .arg(keys)
                        .arg(lines)
                        .arg(unwritten)
                        .arg(duration(median(untouched)));
    return out;
}

// One key at a time at the end of the log, each typed once the one before
// is in the file, while the logger appends every 100 ms and the timer
// ticks. Everything runs from the event loop, so that a zero timer times
// every pass of it: the key's own handling is one of the gaps.
const Bench::LogRun &Bench::keyInGrowingLog(const Scenario &sc)
{
    if (m_logRun)
        return *m_logRun;
    auto &s = static_cast<FormMainSubject &>(*m_loaded->subject);
    const QString file = path(sc, "log");
    const QByteArray nativeFile = native(file);
    settle();
    lastTick(s);
    const LogStart start(readFile(nativeFile));
    // A key not in the file after this long is as good as lost to its user.
    constexpr qint64 keyLimitNs = 20'000'000'000;

    LogRun run;
    Logger logger(file, 100, childEnvironment());
    settleFor(300);
    LoopProbe probe;
    QEventLoop loop;
    QElapsedTimer sinceKey;
    QElapsedTimer budget;
    budget.start();
    int typed = 0;
    bool waiting = false;
    QStringList trouble;
    // A key every few hundred milliseconds at most: each is timed alone, and
    // the log grows by a few lines between two.
    QTimer keys;
    keys.setInterval(keyPauseMs * 5);
    QObject::connect(&keys, &QTimer::timeout, &keys, [&] {
        if (waiting)
            return;
        if (typed == sc.reps || budget.elapsed() >= typingBudgetMs) {
            loop.quit();
            return;
        }
        // At the end, as the figure says: the caret stays right after the
        // last key, before the lines logged since.
        s.box()->moveCursor(QTextCursor::End);
        sinceKey.start();
        typeCharacter(s.box());
        ++typed;
        waiting = true;
    });
    probe.onPass = [&] {
        if (!waiting)
            return;
        if (keysAfter(nativeFile, start) >= typed) {
            run.latency.figure.push_back(double(sinceKey.nsecsElapsed()));
            waiting = false;
        } else if (sinceKey.nsecsElapsed() > keyLimitNs) {
            // Counted at the limit: the figure is at least that.
            run.latency.figure.push_back(double(sinceKey.nsecsElapsed()));
            trouble << QStringLiteral("KEY %1 NOT IN THE FILE WITHIN %2 s")
                               .arg(typed)
                               .arg(keyLimitNs / 1'000'000'000);
            loop.quit();
        }
    };
    probe.start();
    keys.start();
    loop.exec();
    keys.stop();
    probe.stop();
    run.gap.figure.push_back(double(probe.longestGapNs()));
    const int lines = logger.stop();
    lastTick(s);
    trouble << lostWrites(nativeFile, start, typed, lines);
    const QString notes = QStringLiteral("%1 keys, %2 lines logged").arg(typed).arg(lines);
    for (Samples *samples : {&run.latency, &run.gap}) {
        samples->trouble = trouble;
        samples->notes = notes;
    }
    m_logRun = std::move(run);
    return *m_logRun;
}

} // namespace bench
