// The figures taken in child processes of their own: resident memory, which
// must start from nothing as the program does, and the idle tick's system
// calls, counted by strace.

#include "bench.h"

#include "children.h"
#include "files.h"
#include "floors.h"
#include "measure.h"

#include "platform/codepage/codepage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace bench {

namespace {

// The line the memory children type in the middle of: its start's byte
// offset is found in the file by counting line ends.
int middleLine(const QByteArray &bytes)
{
    return int(bytes.count('\n') / 2);
}

// What the program's file holds after the memory child's keys and lines:
// a key at the start of each line from the middle one on, the lines, and
// the keys typed at the end after them.
QByteArray usedBytes(const QByteArray &original, const QByteArray &codePage)
{
    qsizetype at = 0;
    for (int line = middleLine(original); line > 0; --line)
        at = original.indexOf('\n', at) + 1;
    QByteArray bytes;
    bytes.reserve(original.size() + 2 * BoxUse::keysAtEnd);
    bytes.append(original.left(at));
    for (int i = 0; i < BoxUse::keysInMiddle; ++i) {
        const qsizetype next = original.indexOf('\n', at) + 1;
        bytes.append('x').append(original.sliced(at, next - at));
        at = next;
    }
    bytes.append(original.sliced(at));
    // The keys at the end are the user's unfinished last line: the logged
    // lines go before it.
    const CodePage page(codePage);
    for (int step = 0; step < BoxUse::appendSteps; ++step)
        bytes.append(page.encode(appendedStep(step)));
    return bytes.append(BoxUse::keysAtEnd, 'x');
}

qsizetype appendedCharacters()
{
    qsizetype n = 0;
    for (int step = 0; step < BoxUse::appendSteps; ++step)
        n += appendedStep(step).size();
    return n;
}

} // namespace

// One child per figure: each starts from nothing, as the program does.
void Bench::residentMemory(const std::vector<Scenario> &kinds)
{
    // Several runs of each, taken in turns, as the allocator need not end up
    // the same way in identical processes (glibc moves its mmap threshold
    // as large blocks are freed); the median and the range.
    // The bare box's runs serve every row of their code page.
    const qint64 size = kinds.front().size;
    const int runs = kinds.front().reps;
    const bool use = std::ranges::any_of(kinds, [&](const Scenario &kind) {
        return std::ranges::any_of(wanted(Stage::ResidentMemory, kind),
                                   [](const Figure *f) { return f->name.endsWith(QLatin1String(afterUse)); });
    });
    // A 200 MB child loads for half a minute and more, and types for longer.
    const int timeoutMs = size >= 100 * MiB ? 1'800'000 : 120'000;
    auto once = [&](const QString &kind, const QByteArray &codePage, Resident &into) {
        const Encoded &original = text(size, codePage, 0);
        const bool programChild = kind != u"bare";
        QString file = memoryFile(size, codePage);
        // The program's child writes into its file: each starts from a copy.
        if (use && programChild) {
            file = memoryFile(size, codePage, "used");
            QFile::remove(file);
            if (!QFile::copy(memoryFile(size, codePage), file))
                fail(QStringLiteral("cannot copy %1").arg(memoryFile(size, codePage)));
        }
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rss-child"), kind, file, QString::fromLatin1(codePage),
                 QString::number(size), QString::number(use ? middleLine(original.bytes) : -1)});
        if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0)
            fail(QStringLiteral("the %1 memory child failed").arg(kind));
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        into.loaded.push_back(out.value(0).toDouble());
        into.settled.push_back(out.value(1).toDouble());
        qsizetype characters = original.text.size() + 1;
        if (use) {
            into.used.push_back(out.value(2).toDouble());
            characters += BoxUse::keysAtEnd + BoxUse::keysInMiddle + appendedCharacters();
        }
        auto trouble = [&](const QString &what) {
            if (!into.trouble.contains(what))
                into.trouble << what;
        };
        if (out.value(use ? 3 : 2).toLongLong() != characters)
            trouble(QStringLiteral("THE %1 BOX DOES NOT HOLD THE TEXT")
                            .arg(programChild ? "PROGRAM'S" : "BARE"));
        if (use && out.value(4) != "1")
            trouble(QStringLiteral("THE BOX DOES NOT SHOW THE FILE"));
        if (use && programChild && readFile(native(file)) != usedBytes(original.bytes, codePage))
            trouble(QStringLiteral("FILE DOES NOT HOLD THE KEYS AND THE LINES"));
    };
    QByteArrayList codePages;
    for (const Scenario &kind : kinds)
        if (!codePages.contains(kind.codePage))
            codePages << kind.codePage;
    for (const QByteArray &cp : codePages)
        writeFile(memoryFile(size, cp), text(size, cp, 0).bytes);
    std::map<QByteArray, Resident> bare;
    std::vector<Resident> program(kinds.size());
    for (int i = 0; i < runs; ++i) {
        progress(QStringLiteral("%1: resident memory%2, round %3 of %4")
                         .arg(sizeLabel(size), use ? QStringLiteral(" and after use") : QString())
                         .arg(i + 1)
                         .arg(runs));
        for (const QByteArray &cp : codePages)
            once(QStringLiteral("bare"), cp, bare[cp]);
        for (size_t k = 0; k < kinds.size(); ++k)
            once(kinds[k].wiring == Wiring::Form ? QStringLiteral("form") : QStringLiteral("wired"),
                 kinds[k].codePage, program[k]);
    }
    for (const QByteArray &cp : codePages) {
        QFile::remove(memoryFile(size, cp));
        QFile::remove(memoryFile(size, cp, "used"));
    }
    for (size_t k = 0; k < kinds.size(); ++k)
        m_resident[{size, kinds[k].codePage, kinds[k].wiring}] = std::move(program[k]);
    for (auto &[cp, figures] : bare)
        m_residentBare[{size, cp}] = std::move(figures);
}

Samples Bench::resident(const Scenario &sc, std::vector<double> Resident::*when) const
{
    const Resident &program = m_resident.at({sc.size, sc.codePage, sc.wiring});
    const Resident &floor = m_residentBare.at({sc.size, sc.codePage});
    Samples out;
    out.unit = Unit::Memory;
    out.figure = program.*when;
    out.floor = floor.*when;
    out.notes = QStringLiteral("VmRSS, median of %1 fresh processes").arg(out.figure.size());
    if (when == &Resident::used) {
        out.notes += QStringLiteral("; %1 keys at the end and one at the start of each of %2 lines from the "
                                    "middle one on, then %3 lines appended in %4 steps, a tick each; bare "
                                    "box: the same keys, and the lines inserted at its end in as many "
                                    "undoable edits")
                             .arg(BoxUse::keysAtEnd)
                             .arg(BoxUse::keysInMiddle)
                             .arg(BoxUse::appendSteps * BoxUse::linesPerStep)
                             .arg(BoxUse::appendSteps);
    }
    out.trouble = program.trouble + floor.trouble;
    return out;
}

// A big file of ordinary lines, loaded by the program's window and given to
// a bare box: each load in a fresh process, taken in turns.
void Bench::bigFile(const Scenario &sc)
{
    const qint64 size = sc.size;
    // The program's child types into its file: each run starts from a copy.
    const QString original = path(sc, "big-original");
    const QString file = path(sc, "big");
    qint64 characters = 0;
    {
        const Encoded big = encodedText(size, sc.codePage, textSeed(0));
        writeFile(original, big.bytes);
        characters = big.text.size();
    }
    auto once = [&](const QString &kind, BigFileFigures &into) {
        QFile::remove(file);
        if (!QFile::copy(original, file))
            fail(QStringLiteral("cannot copy %1").arg(original));
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--big-file-child"), kind, file, QString::number(size)});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            fail(QStringLiteral("the %1 big-file child failed").arg(kind));
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        into.load.push_back(out.value(0).toDouble());
        into.gap.push_back(out.value(1).toDouble());
        into.firstKey.push_back(out.value(2).toDouble());
        into.laterKey.push_back(out.value(3).toDouble());
        into.resident.push_back(out.value(4).toDouble());
        into.untouchedKey.push_back(out.value(6).toDouble());
        // The text, its closing paragraph and the eleven typed characters.
        if (out.value(5).toLongLong() != characters + 12)
            fail(QStringLiteral("the %1 big-file child does not hold the text").arg(kind));
    };
    BigFileFigures program, bare;
    for (int i = 0; i < sc.reps; ++i) {
        progress(QStringLiteral("%1 big file: round %2 of %3").arg(sizeLabel(size)).arg(i + 1).arg(sc.reps));
        once(QStringLiteral("bare"), bare);
        once(QStringLiteral("form"), program);
    }
    QFile::remove(file);
    QFile::remove(original);

    m_bigProgram = std::move(program);
    m_bigBare = std::move(bare);
}

QString Bench::memoryFile(qint64 size, const QByteArray &codePage, const char *what) const
{
    return m_dir.filePath(QStringLiteral("%1-%2-%3.txt")
                                  .arg(QString::fromLatin1(what))
                                  .arg(size)
                                  .arg(QString::fromLatin1(codePage)));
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
        p.start(strace,
                {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), out,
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
            .arg(QString::number(total, 'f', 2),
                 parts.isEmpty() ? QStringLiteral("none") : parts.join(u", "));
}

} // namespace bench
