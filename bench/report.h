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

struct Row
{
    QString figure;
    QString size;
    QString codePage;
    QString figureValue;
    QString floorValue;
    double ratio = 0;
    QString target;
    QString met; // yes, no, or — where there is no target
    QString notes;
};

QString rowRatio(const Row &r);
QString verdict(bool met);

// What the report says about the run as a whole, above its table.
struct RunInfo
{
    QString repetitions;
    QString idleSystemCalls;
    double seconds = 0;
};

// The markdown report, on stdout.
void printReport(const RunInfo &info, const std::vector<Row> &rows);

} // namespace bench
