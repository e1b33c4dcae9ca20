#pragma once

// A figure of the benchmark as it is registered: its name, the scenarios
// it is measured in, how it is measured beside its floor, and its target.
// The run, the report and --check all go by this one description.

#include "report.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench {

class Bench;

enum class Wiring { Wired, Form };

// The file a figure is measured on, and the program it is measured in.
struct Scenario
{
    qint64 size;
    QByteArray codePage;
    Wiring wiring;
    int reps;
};

QString codePageLabel(const Scenario &sc);

// What a figure's measurement gives: one value a repetition for the figure
// and (in the same repetitions, in turns) for its floor, and the checks
// that failed on the way, which fail the target whatever the times.
struct Samples
{
    std::vector<double> figure;
    std::vector<double> floor; // empty where the figure has no floor
    Unit unit = Unit::Time;
    QStringList trouble;
    QString notes;
};

// What a figure should come to: a ratio to its floor, a time, or nothing
// (reported only).
class Target
{
public:
    static Target report() { return {Kind::Report, 0, QStringLiteral("report")}; }
    // `also` names what else the figure's checks ask for, in the label.
    static Target ratio(double limit, const QString &also = {});
    static Target atMost(double ns);

    QString label() const { return m_label; }
    Met judge(const Row &row, bool checksPassed) const;

private:
    enum class Kind { Report, Ratio, AtMost };
    Target(Kind kind, double limit, QString label) : m_kind(kind), m_limit(limit), m_label(std::move(label))
    {
    }
    Kind m_kind;
    double m_limit;
    QString m_label;
};

// The set-up a figure shares with the others measured in the same scenario:
// a file loaded into a window, long-line windows measured in turns, fresh
// child processes, the window on a log another process appends to, a
// file's bytes packed, programs started afresh on a file on an X server.
enum class Stage { Scenario, LongLines, ResidentMemory, BigFile, GrowingLog, PackedBytes, StartOnFile };

struct Figure
{
    QString name;
    Stage stage;
    std::function<Target(const Scenario &)> target;
    // Runs in the stage's set-up for the scenario; the timed body and the
    // floor, repetition by repetition.
    std::function<Samples(Bench &, const Scenario &)> measure;
    // Where the stage has scenarios the figure is not measured in.
    std::function<bool(const Scenario &)> measuredIn = [](const Scenario &) { return true; };
};

Row figureRow(const Figure &figure, const Scenario &sc, const Samples &samples);

} // namespace bench
