#pragma once

// What every figure ends as: a row of the report, and the few ways the
// benchmark says things (progress on stderr, the report on stdout).

#include <QString>
#include <QtGlobal>

#include <vector>

namespace bench {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

void progress(const QString &what);
[[noreturn]] void fail(const QString &what);

QString duration(double ns);
QString mebibytes(double kib);
QString sizeLabel(qint64 bytes);

// What a figure's values are: nanoseconds, or KiB of resident memory.
enum class Unit { Time, Memory };

// The values of the repetitions, told by their median and their range: one
// repetition slowed down by the rest of the machine moves the range, not the
// median.
struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    int count = 0;
};

Spread spreadOf(const std::vector<double> &values);

enum class Met { Yes, No, NoTarget };

struct Row
{
    QString figure;
    QString size;
    QString codePage;
    Unit unit = Unit::Time;
    Spread value;
    Spread floor; // no repetitions where the figure has no floor
    double ratio = 0;
    QString target;
    Met met = Met::NoTarget;
    QString notes;
};

// How the row reads in the table and in progress, and what --filter matches:
// "Figure | Size | Code page".
QString rowLabel(const QString &figure, const QString &size, const QString &codePage);

// What the report says about the run as a whole, above its table.
struct RunInfo
{
    QString repetitions;
    QString idleSystemCalls;
    double seconds = 0;
};

enum class Format { Markdown, Json };

// The report, on stdout.
void printReport(const RunInfo &info, const std::vector<Row> &rows, Format format);

// One line for the progress on stderr.
QString progressLine(const Row &r);

} // namespace bench
