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
