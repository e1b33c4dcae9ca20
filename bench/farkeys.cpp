// Keys typed far from the end of a big log: the whole tail after the key
// moves by a byte in the file, while another process may keep appending.
// The window must go on answering, and every key and every logged line
// must reach the file, once.

#include "bench.h"

#include "files.h"
#include "logger.h"
#include "measure.h"
#include "report.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

// A key not in the file after this long is as good as lost to its user.
constexpr qint64 keyLimitNs = 30'000'000'000;

// The file's `n` bytes from `offset`, as far as it holds them.
QByteArray fileBytesAt(const QByteArray &nativePath, qint64 offset, qint64 n)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(n, Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::pread(fd, bytes.data(), size_t(n), offset);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    bytes.truncate(std::max<ssize_t>(got, 0));
    return bytes;
}

QByteArray fileStart(const QByteArray &nativePath, qint64 n)
{
    return fileBytesAt(nativePath, 0, n);
}

// Where line `line` (from 1) of the text starts.
qsizetype lineStart(const QByteArray &bytes, int line)
{
    qsizetype at = 0;
    for (int i = 1; i < line && at >= 0; ++i)
        at = bytes.indexOf('\n', at) + 1;
    return at;
}

// Runs the event loop until `done` holds, timing every pass of it; false
// when it did not within the limit.
bool runUntil(const std::function<bool()> &done, LoopProbe &probe, qint64 limitNs = keyLimitNs)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    probe.onPass = [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (clock.nsecsElapsed() > limitNs) {
            loop.quit();
        }
    };
    loop.exec();
    probe.onPass = nullptr;
    return met;
}

// Reads the file whole and writes it back one byte further on, as a key at
// its start must: the floor of a rewrite of the tail. On a copy, so that
// the program's file is left alone.
qint64 tailRewrite(const QString &file, const QByteArray &bytes)
{
    const QString copy = file + QStringLiteral(".floor");
    writeFile(copy, bytes);
    const QByteArray nativeCopy = native(copy);
    const qint64 ns = timed([&] {
        const int fd = ::open(nativeCopy.constData(), O_RDWR | O_CLOEXEC);
        QByteArray all(bytes.size(), Qt::Uninitialized);
        if (fd < 0 || ::pread(fd, all.data(), size_t(all.size()), 0) != all.size())
            fail(QStringLiteral("cannot read %1").arg(copy));
        all.prepend('x');
        writeAll(fd, all, copy);
        ::close(fd);
    });
    ::unlink(nativeCopy.constData());
    return ns;
}

} // namespace

Samples Bench::keyOnLineSix(const Scenario &sc, int appendEveryMs)
{
    auto &s = static_cast<FormMainSubject &>(*m_loaded->subject);
    const QString file = path(sc, "log");
    const QByteArray nativeFile = native(file);
    settle();
    s.tick();
    settle();
    const QByteArray base = readFile(nativeFile);
    const qsizetype at = lineStart(base, 6);
    // Far enough to tell the keys apart, near enough to read at every pass.
    const QByteArray after = base.mid(at, 256);

    Samples out;
    Logger logger(file, appendEveryMs, childEnvironment());
    settleFor(std::min(appendEveryMs * 3, 1000));
    LoopProbe probe;
    probe.start();
    QElapsedTimer budget;
    budget.start();
    int typed = 0;
    while (typed < std::min(sc.reps, 5) && budget.elapsed() < 60'000) {
        // The sixth line's start by its block: a cursor moved down goes by
        // the lines as laid out, which a long line's wrapping makes more.
        s.box()->setTextCursor(QTextCursor(s.box()->document()->findBlockByNumber(5)));
        typeCharacter(s.box());
        ++typed;
        const QByteArray expected = base.left(at) + QByteArray(typed, 'x') + after;
        QElapsedTimer sinceKey;
        sinceKey.start();
        const bool arrived =
                runUntil([&] { return fileStart(nativeFile, expected.size()) == expected; }, probe);
        out.figure.push_back(double(sinceKey.nsecsElapsed()));
        if (!arrived) {
            out.trouble << QStringLiteral("KEY %1 NOT IN THE FILE WITHIN %2 s")
                                   .arg(typed)
                                   .arg(keyLimitNs / 1'000'000'000);
            break;
        }
    }
    const int lines = logger.stop();
    // Every key at line 6, every logged line once, in order, after the text
    // and before the user's unfinished last line that the keys at the end
    // left there, once the program has written what it still had.
    QByteArray logged;
    for (int i = 0; i < lines; ++i)
        logged += loggedLine(i);
    const QByteArray expected = lineMovedAfter(base.left(at) + QByteArray(typed, 'x') + base.mid(at), logged);
    const bool whole = runUntil([&] { return readFile(nativeFile) == expected; }, probe, 10'000'000'000);
    probe.stop();
    if (!whole)
        out.trouble << QStringLiteral("THE FILE LOST OR CHANGED KEYS OR LOGGED LINES (%1 lines logged)")
                               .arg(lines);
    out.notes = QStringLiteral("%1 keys on line 6, %2 lines logged, longest gap between events %3")
                        .arg(typed)
                        .arg(lines)
                        .arg(duration(double(probe.longestGapNs())));
    return out;
}

const Bench::StartRun &Bench::tenKeysAtStart(const Scenario &sc)
{
    if (m_startRun)
        return *m_startRun;
    auto &s = static_cast<FormMainSubject &>(*m_loaded->subject);
    const QString file = path(sc, "log");
    const QByteArray nativeFile = native(file);
    settle();
    s.tick();
    settle();
    const QByteArray base = readFile(nativeFile);
    StartRun run;
    run.inFile.floor.push_back(double(tailRewrite(file, base)));

    constexpr int keyCount = 10;
    LoopProbe probe;
    probe.start();
    int typed = 0;
    QTimer keys;
    keys.setInterval(100);
    QObject::connect(&keys, &QTimer::timeout, &keys, [&] {
        if (typed == keyCount)
            return;
        s.box()->moveCursor(QTextCursor::Start);
        typeCharacter(s.box());
        ++typed;
    });
    keys.start();
    runUntil([&] { return typed == keyCount; }, probe);
    keys.stop();
    // A write goes from its start to its end, so that the file's last bytes
    // come last: the keys are all in once the start has them and the end
    // is the text's, a byte on for each key.
    const QByteArray expected = QByteArray(keyCount, 'x') + base.left(256);
    const QByteArray end = base.right(256);
    const qint64 endAt = base.size() + keyCount - end.size();
    QElapsedTimer sinceLast;
    sinceLast.start();
    const bool arrived = runUntil(
            [&] {
                return fileStart(nativeFile, expected.size()) == expected
                        && fileBytesAt(nativeFile, endAt, end.size() + 1) == end;
            },
            probe);
    run.inFile.figure.push_back(double(sinceLast.nsecsElapsed()));
    probe.stop();
    run.gap.figure.push_back(double(probe.longestGapNs()));
    if (!arrived)
        run.inFile.trouble << QStringLiteral("THE KEYS WERE NOT IN THE FILE WITHIN %1 s")
                                      .arg(keyLimitNs / 1'000'000'000);
    s.tick();
    settle();
    if (readFile(nativeFile) != QByteArray(keyCount, 'x') + base)
        run.inFile.trouble << QStringLiteral("THE FILE IS NOT THE TEN KEYS AND THE TEXT");
    run.inFile.notes = QStringLiteral("floor: one rewrite of the tail, read whole and written one byte on");
    run.gap.notes = QStringLiteral("ten keys typed at the start, one every 100 ms");
    run.gap.trouble = run.inFile.trouble;
    m_startRun = std::move(run);
    return *m_startRun;
}

} // namespace bench
