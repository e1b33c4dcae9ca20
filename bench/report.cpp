#include "report.h"

#include "platform/codepage.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <sys/utsname.h>
#include <unistd.h>

namespace bench {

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

QString rowRatio(const Row &r)
{
    if (r.ratio <= 0)
        return QStringLiteral("—");
    return QString::number(r.ratio, 'f', 2) + u'x';
}

QString verdict(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("no");
}

namespace {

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

} // namespace

void printReport(const RunInfo &info, const std::vector<Row> &rows)
{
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
    std::printf("- Times are medians over repetitions (%s; twice as many for the keystroke and the reload after "
                "it); each figure's floor is measured in the same repetitions on the same data. Resident memory "
                "is the median of several fresh processes.\n",
                qPrintable(info.repetitions));
    std::printf("- File-system calls per idle tick (strace -c -f): %s\n", qPrintable(info.idleSystemCalls));
    std::printf("- Whole run: %.0f s\n\n", info.seconds);
    std::printf("| Figure | Size | Code page | Figure time | Floor time | Ratio | Target | Met | Notes |\n");
    std::printf("|---|---|---|---:|---:|---:|---|---|---|\n");
    for (const Row &r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(r.figure), qPrintable(r.size),
                    qPrintable(r.codePage), qPrintable(r.figureValue), qPrintable(r.floorValue),
                    qPrintable(rowRatio(r)), qPrintable(r.target), qPrintable(r.met), qPrintable(r.notes));
    }
    std::fflush(stdout);
}

} // namespace bench
