/*
 * Turns a figure's raw samples into the row that gets reported and judged. figureRow fills in the
 * spreads and the ratio first, because Target::judge reads them back from the row. Trouble found
 * while measuring both fails the verdict and is spelled out in the notes.
 */
#include "figure.h"

namespace bench {

QString codePageLabel(const Scenario &sc)
{
    QString label = QString::fromLatin1(sc.codePage);
    if (sc.wiring == Wiring::Form)
        label += QStringLiteral(" (FormMain)");
    return label;
}

Target Target::ratio(double limit, const QString &also)
{
    return {Kind::Ratio, limit, QStringLiteral("≤ %1x%2").arg(limit).arg(also)};
}

// The limit stays in nanoseconds, like the medians it is held against; only the label is in
// milliseconds, so 5e7 reads "≤ 50 ms".
Target Target::atMost(double ns)
{
    return {Kind::AtMost, ns, QStringLiteral("≤ %1 ms").arg(ns / 1e6)};
}

Met Target::judge(const Row &row, bool checksPassed) const
{
    switch (m_kind) {
    case Kind::Report:
        // Nothing to meet but the figure's own checks.
        return checksPassed ? Met::NoTarget : Met::No;
    case Kind::Ratio:
        // Medians of 30 and 20 ms give 1.5, which meets a limit of 2 but not one of 1.2.
        return checksPassed && row.ratio > 0 && row.ratio <= m_limit ? Met::Yes : Met::No;
    case Kind::AtMost:
        return checksPassed && row.value.median <= m_limit ? Met::Yes : Met::No;
    }
    return Met::No;
}

Row figureRow(const Figure &figure, const Scenario &sc, const Samples &samples)
{
    Row r;
    r.figure = figure.name;
    r.size = sizeLabel(sc.size);
    r.codePage = codePageLabel(sc);
    r.unit = samples.unit;
    r.value = spreadOf(samples.figure);
    r.floor = spreadOf(samples.floor);
    // A figure without a floor, or with a floor median of zero, gets no ratio, which also avoids
    // dividing by zero.
    if (r.floor.count > 0 && r.floor.median > 0)
        r.ratio = r.value.median / r.floor.median;
    const Target target = figure.target(sc);
    r.target = target.label();
    r.met = target.judge(r, samples.trouble.isEmpty());
    QStringList notes;
    if (!samples.notes.isEmpty())
        notes << samples.notes;
    notes << samples.trouble;
    r.notes = notes.join(QStringLiteral("; "));
    return r;
}

} // namespace bench
