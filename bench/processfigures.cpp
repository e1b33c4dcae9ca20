// The figures taken in child processes of their own: resident memory, which
// must start from nothing as the program does, and the idle tick's system
// calls, counted by strace.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace bench {

namespace {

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

} // namespace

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

// A big file of ordinary lines, loaded by the program's window and given to
// a bare box: each load in a fresh process, taken in turns.
void Bench::bigFile(qint64 size)
{
    const Scenario sc{size, "UTF-8", Wiring::Form, m_quick ? 1 : 3};
    if (CodePage::system().name() != "UTF-8") {
        progress(QStringLiteral("big file: skipped, the window's code page is not UTF-8"));
        return;
    }
    // The program's child types into its file: each run starts from a copy.
    const QString original = path(sc, "big-original");
    const QString file = path(sc, "big");
    qint64 characters = 0;
    {
        const Encoded big = encodedText(size, sc.codePage, textSeed(0));
        writeFile(original, big.bytes);
        characters = big.text.size();
    }
    struct Figures
    {
        std::vector<double> load, gap, firstKey, laterKey, resident;
    };
    auto once = [&](const QString &kind, Figures &into) {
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
        // The text and the six typed characters.
        if (out.value(5).toLongLong() != characters + 7)
            fail(QStringLiteral("the %1 big-file child does not hold the text").arg(kind));
    };
    Figures program, bare;
    for (int i = 0; i < sc.reps; ++i) {
        progress(QStringLiteral("%1 big file: round %2 of %3").arg(sizeLabel(size)).arg(i + 1).arg(sc.reps));
        once(QStringLiteral("bare"), bare);
        once(QStringLiteral("form"), program);
    }
    QFile::remove(file);
    QFile::remove(original);

    Row r = timedRow(sc, QStringLiteral("Big file: load into the box"), program.load, bare.load);
    r.target = QStringLiteral("≤ 1.2x");
    r.met = verdict(r.ratio <= 1.2);
    r.notes = QStringLiteral("bare box: setPlainText of the text in memory");
    add(r);

    r = timedRow(sc, QStringLiteral("Big file: longest gap between events during the load"), program.gap, bare.gap);
    r.target = QStringLiteral("≤ 100 ms");
    r.met = verdict(median(program.gap) <= 100e6);
    add(r);

    r = timedRow(sc, QStringLiteral("Big file: first keystroke after the load"), program.firstKey, program.laterKey);
    r.target = QStringLiteral("≤ 2x");
    r.met = verdict(r.ratio <= 2);
    r.notes = QStringLiteral("floor: a later keystroke, both with a save of the whole file; bare box %1, later %2")
                      .arg(duration(median(bare.firstKey)), duration(median(bare.laterKey)));
    add(r);

    r = row(sc, QStringLiteral("Big file: resident memory, loaded and typed into"));
    r.figureValue = mebibytes(median(program.resident));
    r.floorValue = mebibytes(median(bare.resident));
    r.ratio = median(program.resident) / median(bare.resident);
    r.target = QStringLiteral("≤ 1.5x");
    r.met = verdict(r.ratio <= 1.5);
    r.notes = QStringLiteral("VmRSS, median of %1 fresh processes; program %2, bare box %3")
                      .arg(sc.reps)
                      .arg(spread(program.resident), spread(bare.resident));
    add(r);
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


} // namespace bench
