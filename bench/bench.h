#pragma once

// One run of the benchmark: the registered figures, measured scenario by
// scenario in their stages' set-ups, each beside its floor, and the rows
// they add to the report.

#include "figure.h"
#include "floors.h"
#include "report.h"
#include "subjects.h"
#include "texts.h"
#include "xdisplay.h"

#include "platform/bytes/packedbytes.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace bench {

// The memory stage's log, measured only after typing and appends.
constexpr qint64 residentLogSize = 200 * MiB;
// How the rows of memory after use end: the child types and appends for them.
inline constexpr char afterUse[] = "after 100 keys and 1,000 appended lines";

struct Options
{
    bool quick = false;
    bool longLinesOnly = false;
    // Also the start on a 1 GB file, which takes minutes and GBs.
    bool huge = false;
    // Rows whose "Figure | Size | Code page" matches; all where empty.
    QRegularExpression filter;
    Format format = Format::Markdown;
};

// What was measured on one shape of text in its own window.
struct LineShapeResult
{
    LineShape shape;
    std::vector<double> keys, appends, newTexts, idleCpu;
    int repaints = 0;
    int ticks = 0;
    QStringList trouble;
};

class Bench
{
public:
    explicit Bench(Options options) : m_options(std::move(options)) { }

    // The rows measured, in the order the report shows them.
    const std::vector<Row> &run();
    RunInfo info() const { return m_info; }

    // Every figure, in the order of the report.
    static const std::vector<Figure> &figures();
    // Only what a screen reader costs with a big file (accessibletext.cpp).
    int runAccessibleText();
    // Whether KWrite, the figure beside the start on a file, can be run.
    static bool kwriteInstalled();

private:
    // Resident memory of fresh processes, KiB, one a process: once
    // loaded, once its events are processed, and after use where asked.
    struct Resident
    {
        std::vector<double> loaded;
        std::vector<double> settled;
        std::vector<double> used;
        QStringList trouble;
    };
    struct BigFileFigures
    {
        std::vector<double> load, gap, firstKey, laterKey, resident;
        // A later key with the file untouched since the last save.
        std::vector<double> untouchedKey;
    };
    // The start on a file named on the command line (firstkey.cpp): the
    // program's first key taken, its longest gap between events and its
    // peak memory; KWrite's first key and peak; a bare box's memory.
    struct StartFigures
    {
        std::vector<double> key, gap, peak;
        // The longest gap from the start, the window's first showing in it.
        std::vector<double> startGap;
        // From the start: the tick's start and end, the first and the last
        // text into the box, the box taking input, and the window made.
        std::array<std::vector<double>, 6> phases;
        bool kwrite = false;
        std::vector<double> kwriteKey, kwritePeak;
        std::vector<double> bareResident;
        QStringList trouble;
    };
    // The file loaded into the window measured and into the floor's box.
    struct Loaded
    {
        std::unique_ptr<Subject> subject;
        std::unique_ptr<BareBox> bare;
        QByteArray expected; // what the file must hold after the program's saves
    };

    std::vector<Scenario> scenarios(Stage stage) const;
    // The figures of the stage measured in the scenario that this run asks for.
    std::vector<const Figure *> wanted(Stage stage, const Scenario &sc) const;
    void setUp(Stage stage, const Scenario &sc);
    void tearDown(Stage stage);

    // Stage::Scenario
    void load(const Scenario &sc);
    Samples idleTick(const Scenario &sc);
    Samples keystroke(const Scenario &sc);
    Samples reloadAfterOwnSave(const Scenario &sc);
    Samples reloadAfterAppend(const Scenario &sc);
    Samples mergeOnSave(const Scenario &sc);
    Samples reloadNewText(const Scenario &sc);

    // Stage::LongLines: every shape measured in turns.
    std::vector<LineShapeResult> longLines(const Scenario &sc);
    Samples longLineSamples(LineShape shape, std::vector<double> LineShapeResult::*values) const;
    Samples idleLines() const;

    // Stage::ResidentMemory and Stage::BigFile: fresh child processes.
    // Every kind of window of one size, taken in turns.
    void residentMemory(const std::vector<Scenario> &kinds);
    Samples resident(const Scenario &sc, std::vector<double> Resident::*when) const;
    void bigFile(const Scenario &sc);

    // Stage::StartOnFile: the program and KWrite started afresh on X.
    void startOnFile(const Scenario &sc);
    Samples startKey() const;
    Samples startGap() const;
    Samples startPeak() const;

    // Stage::GrowingLog: the window on a log another process appends to.
    struct LogRun
    {
        Samples latency;
        Samples gap;
    };
    void loadLog(const Scenario &sc);
    Samples keystrokeWhileAppending(const Scenario &sc);
    // Measured once for the two figures it gives.
    const LogRun &keyInGrowingLog(const Scenario &sc);
    // Keys far from the end (farkeys.cpp): on line 6 while another process
    // appends, and ten at the start, measured once for their two figures.
    Samples keyOnLineSix(const Scenario &sc, int appendEveryMs);
    struct StartRun
    {
        Samples inFile;
        Samples gap;
    };
    const StartRun &tenKeysAtStart(const Scenario &sc);

    // Stage::PackedBytes: the text's bytes packed, without a window.
    void packBytes(const Scenario &sc);
    Samples packedSize(const Scenario &sc);
    Samples packTime(const Scenario &sc);
    Samples unpackTime(const Scenario &sc);
    Samples keyInPackedBytes(const Scenario &sc, bool atEnd);
    Samples compareWithFile(const Scenario &sc);

    QString idleSystemCalls();
    QProcessEnvironment childEnvironment() const;
    QString memoryFile(qint64 size, const QByteArray &codePage, const char *what = "memory") const;

    const Encoded &text(qint64 size, const QByteArray &codePage, int which);
    QString path(const Scenario &sc, const char *what) const;
    QString repetitions() const;

    Options m_options;
    QTemporaryDir m_dir;
    Shape m_shape;
    std::vector<Row> m_rows;
    RunInfo m_info;
    std::map<std::tuple<qint64, QByteArray, int>, Encoded> m_texts;

    // What the current stage set up, or measured for all its figures at once.
    std::optional<Loaded> m_loaded;
    std::vector<LineShapeResult> m_longLines;
    std::map<std::tuple<qint64, QByteArray, Wiring>, Resident> m_resident;
    std::map<std::pair<qint64, QByteArray>, Resident> m_residentBare;
    BigFileFigures m_bigProgram, m_bigBare;
    StartFigures m_start;
    std::unique_ptr<XDisplay> m_xdisplay;
    std::optional<LogRun> m_logRun;
    std::optional<StartRun> m_startRun;
    QByteArray m_packedRaw;
    std::optional<PackedBytes> m_packed;
};

} // namespace bench
