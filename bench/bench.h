#pragma once

// One run of the benchmark: the scenarios, each figure measured in them
// beside its floor, and the rows they add to the report.

#include "floors.h"
#include "report.h"
#include "subjects.h"
#include "texts.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <tuple>
#include <vector>

namespace bench {

enum class Wiring { Wired, Form };

struct Scenario
{
    qint64 size;
    QByteArray codePage;
    Wiring wiring;
    int reps;
};

class Bench
{
public:
    Bench(bool quick, bool longLinesOnly) : m_quick(quick), m_longLinesOnly(longLinesOnly) {}

    int run();
    // Only what a screen reader costs with a big file (accessibletext.cpp).
    int runAccessibleText();

private:
    void runScenario(const Scenario &sc);
    void keystroke(const Scenario &sc, Subject &s, BareBox &bare, QByteArray &expected);
    void reloadAfterOwnSave(const Scenario &sc, Subject &s, QByteArray &expected);
    void reloadAfterAppend(const Scenario &sc, Subject &s);
    void mergeOnSave(const Scenario &sc, Subject &s);
    void reloadNewText(const Scenario &sc, Subject &s, BareBox &bare);
    void idleTick(const Scenario &sc, Subject &s);
    void longLines(qint64 size, const QByteArray &codePage, int reps);
    void residentMemory(qint64 size);
    void bigFile(qint64 size);
    QString idleSystemCalls();
    QProcessEnvironment childEnvironment() const;
    QString memoryFile(qint64 size, const QByteArray &codePage) const;

    const Encoded &text(qint64 size, const QByteArray &codePage, int which);
    QString path(const Scenario &sc, const char *what) const;
    Row row(const Scenario &sc, const QString &figure) const;
    // A row for a figure timed against its floor: both medians and their ratio.
    Row timedRow(const Scenario &sc, const QString &figure, const std::vector<double> &fig,
                 const std::vector<double> &floor) const;
    void add(Row r);

    bool m_quick;
    bool m_longLinesOnly;
    QTemporaryDir m_dir;
    Shape m_shape;
    std::vector<Row> m_rows;
    std::map<std::tuple<qint64, QByteArray, int>, Encoded> m_texts;
};

QString codePageLabel(const Scenario &sc);

} // namespace bench
