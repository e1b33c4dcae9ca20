/*
 * Turns measured values into text and prints the finished benchmark report. spreadOf reduces the
 * repetitions to a median and a range. The label helpers and spreadJson then present that as table
 * cells or JSON values, with a count of zero meaning that nothing was measured. printReport
 * chooses one of the two printers, which both collect the machine's details afresh and walk the
 * rows in the order given. Progress and errors go to stderr, so stdout holds just the report and
 * can be redirected or parsed.
 */
#include "report.h"

#include "measure.h"

#include "platform/codepage/codepage.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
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

// std::exit flushes the stdio streams and runs static destructors, but it does not unwind the
// stack, so the callers' local objects are not destroyed.
[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "sablewick_bench: %s\n", qPrintable(what));
    std::exit(2);
}

// Takes nanoseconds and drops decimals as the value grows: 1,234 gives "1.23 µs", 45,678 gives
// "45.7 µs", 2,500,000 gives "2.50 ms" and 250,000,000 gives "250 ms".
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

// The divisions are on integers and round down, so 1536 KiB reads "1 MB" and anything under 1 KiB
// reads "0 KB". The largest unit has to be tested first.
QString sizeLabel(qint64 bytes)
{
    if (bytes >= 1024 * MiB)
        return QStringLiteral("%1 GB").arg(bytes / (1024 * MiB));
    if (bytes >= MiB)
        return QStringLiteral("%1 MB").arg(bytes / MiB);
    return QStringLiteral("%1 KB").arg(bytes / KiB);
}

Spread spreadOf(const std::vector<double> &values)
{
    // minmax_element returns the end iterator for an empty range, which must not be dereferenced.
    // The default Spread has count 0, which the labels and the JSON show as absent.
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The fields are filled by position, so this order must follow Spread's declaration. The cast
    // is needed because braces refuse to narrow size_t to int.
    return {median(values), *low, *high, int(values.size())};
}

// The three texts are put in by one arg call, so a "%1" inside one of them is not replaced in
// turn.
QString rowLabel(const QString &figure, const QString &size, const QString &codePage)
{
    return QStringLiteral("%1 | %2 | %3").arg(figure, size, codePage);
}

namespace {

// Matches by prefix and returns what follows the first colon, with runs of white space collapsed:
// "MemTotal:    16777216 kB" gives "16777216 kB". A line without a colon comes back whole, since
// indexOf's -1 becomes 0.
QString firstLineWith(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    // Files under /proc report a size of zero, so the content is read until the end rather than by
    // size.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key.toLatin1()))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).simplified();
    }
    return QStringLiteral("unknown");
}

QString amount(Unit unit, double value)
{
    return unit == Unit::Memory ? mebibytes(value) : duration(value);
}

// The median, then the range in brackets where there was more than one
// repetition.
QString spreadLabel(Unit unit, const Spread &s)
{
    if (s.count == 0)
        return QStringLiteral("—");
    if (s.count == 1)
        return amount(unit, s.median);
    // Each amount picks its own unit, so one cell can mix them, as in "980.0 µs (950.0 µs–1.05
    // ms)".
    return QStringLiteral("%1 (%2–%3)").arg(amount(unit, s.median), amount(unit, s.min), amount(unit, s.max));
}

QString ratioLabel(const Row &r)
{
    // Zero is the default in Row and stands for no ratio; printJson writes null by the same test.
    if (r.ratio <= 0)
        return QStringLiteral("—");
    return QString::number(r.ratio, 'f', 2) + u'x';
}

QString metLabel(Met met)
{
    // There is no default case, so a compiler with switch warnings on can point out a new
    // enumerator that is not handled here.
    switch (met) {
    case Met::Yes:
        return QStringLiteral("yes");
    case Met::No:
        return QStringLiteral("no");
    case Met::NoTarget:
        break;
    }
    return QStringLiteral("—");
}

// Values stay unrounded in the row's own unit, which printJson names beside them in "unit".
QJsonValue spreadJson(const Spread &s)
{
    if (s.count == 0)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("median"), s.median},
                       {QStringLiteral("min"), s.min},
                       {QStringLiteral("max"), s.max},
                       {QStringLiteral("repetitions"), s.count}};
}

struct Machine
{
    long cpus;
    QString model;
    QString memory;
    double memoryGiB;
    QString kernel;
};

Machine thisMachine()
{
    struct utsname un;
    ::uname(&un);
    const QString memTotal = firstLineWith(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    // Initialised by position, in Machine's field order. The memory figure is in kB, so two
    // divisions by 1024 give GiB: 16777216 becomes 16.0. If the line was not found, "unknown"
    // converts to 0.
    return {sysconf(_SC_NPROCESSORS_ONLN),
            firstLineWith(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")), memTotal,
            memTotal.split(u' ').value(0).toDouble() / (1024.0 * 1024.0), QString::fromLatin1(un.release)};
}

QString source()
{
    return qEnvironmentVariable("SABLEWICK_BENCH_SOURCE");
}

QString repetitionsNote(const RunInfo &info)
{
    return QStringLiteral(
                   "Times are medians over repetitions, with the fastest and the slowest in brackets (%1; "
                   "twice as many for the keystroke and the reload after it); each figure's floor is "
                   "measured in the same repetitions on the same data. Resident memory is the median of "
                   "several fresh processes.")
            .arg(info.repetitions);
}

void printMarkdown(const RunInfo &info, const std::vector<Row> &rows)
{
    const Machine m = thisMachine();
    std::printf("### Sablewick benchmark, %s\n\n",
                qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    std::printf("- Machine: %ld CPUs, %s, %s RAM (%.1f GiB), Linux %s\n", m.cpus, qPrintable(m.model),
                qPrintable(m.memory), m.memoryGiB, qPrintable(m.kernel));
    // The line is left out when the variable is unset or empty, whereas the JSON report keeps the
    // key with an empty string.
    if (!source().isEmpty())
        std::printf("- Source: %s\n", qPrintable(source()));
    std::printf("- Qt %s, offscreen platform, locale code page %s\n", qVersion(),
                CodePage::system().name().constData());
    std::printf("- %s\n", qPrintable(repetitionsNote(info)));
    std::printf("- File-system calls per idle tick (strace -c -f): %s\n", qPrintable(info.idleSystemCalls));
    std::printf("- Whole run: %.0f s\n\n", info.seconds);
    // The header, the alignment row and the format for each row must keep the same nine columns in
    // the same order.
    std::printf("| Figure | Size | Code page | Figure time | Floor time | Ratio | Target | Met | Notes |\n");
    std::printf("|---|---|---|---:|---:|---:|---|---|---|\n");
    for (const Row &r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(r.figure),
                    qPrintable(r.size), qPrintable(r.codePage), qPrintable(spreadLabel(r.unit, r.value)),
                    qPrintable(spreadLabel(r.unit, r.floor)), qPrintable(ratioLabel(r)), qPrintable(r.target),
                    qPrintable(metLabel(r.met)), qPrintable(r.notes));
    }
}

void printJson(const RunInfo &info, const std::vector<Row> &rows)
{
    const Machine m = thisMachine();
    QJsonArray table;
    for (const Row &r : rows) {
        // Missing values become null rather than the dash used in the table, so a reader can tell
        // "no target" from a "met" of false.
        table.append(QJsonObject{
                {QStringLiteral("figure"), r.figure},
                {QStringLiteral("size"), r.size},
                {QStringLiteral("codePage"), r.codePage},
                {QStringLiteral("unit"),
                 r.unit == Unit::Memory ? QStringLiteral("KiB") : QStringLiteral("ns")},
                {QStringLiteral("value"), spreadJson(r.value)},
                {QStringLiteral("floor"), spreadJson(r.floor)},
                {QStringLiteral("ratio"), r.ratio > 0 ? QJsonValue(r.ratio) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("target"), r.target},
                {QStringLiteral("met"),
                 r.met == Met::NoTarget ? QJsonValue(QJsonValue::Null) : QJsonValue(r.met == Met::Yes)},
                {QStringLiteral("notes"), r.notes},
        });
    }
    // cpus is cast to double because QJsonValue has no constructor for long, and the call would be
    // ambiguous.
    const QJsonObject report{
            {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
            {QStringLiteral("machine"),
             QJsonObject{{QStringLiteral("cpus"), double(m.cpus)},
                         {QStringLiteral("model"), m.model},
                         {QStringLiteral("memory"), m.memory},
                         {QStringLiteral("kernel"), m.kernel}}},
            {QStringLiteral("source"), source()},
            {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
            {QStringLiteral("codePage"), QString::fromLatin1(CodePage::system().name())},
            {QStringLiteral("repetitions"), info.repetitions},
            {QStringLiteral("idleSystemCalls"), info.idleSystemCalls},
            {QStringLiteral("seconds"), info.seconds},
            {QStringLiteral("rows"), table},
    };
    std::printf("%s", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
}

} // namespace

// Uses the same labels as the markdown table but leaves out the target, so both show identical
// figures for a row.
QString progressLine(const Row &r)
{
    return QStringLiteral("  %1 | %2 | %3 | %4 | %5 %6")
            .arg(rowLabel(r.figure, r.size, r.codePage), spreadLabel(r.unit, r.value),
                 spreadLabel(r.unit, r.floor), ratioLabel(r), metLabel(r.met), r.notes);
}

void printReport(const RunInfo &info, const std::vector<Row> &rows, Format format)
{
    if (format == Format::Json)
        printJson(info, rows);
    else
        printMarkdown(info, rows);
    // Stdout is fully buffered when it goes to a file or a pipe; flushing hands the whole report
    // over before the caller goes on.
    std::fflush(stdout);
}

} // namespace bench
