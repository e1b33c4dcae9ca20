// Every figure of the benchmark, in the order of the report: its name, the
// stage it is measured in, its target, and what measures it.

#include "bench.h"
#include "measure.h"

namespace bench {

namespace {

// Wraps one fixed target in the callable a figure holds, for goals that are the same in every
// scenario. The target is captured by copy, so a temporary such as Target::report() can be passed
// and still be there when the row is measured.
std::function<Target(const Scenario &)> always(const Target &target)
{
    return [target](const Scenario &) { return target; };
}

// Only at the largest size of the stage's files.
bool atLargeSize(const Scenario &sc)
{
    // Inclusive and without an upper limit: 20 MiB and 100 MiB both pass, 10 MiB does not.
    return sc.size >= 20 * MiB;
}

// A tiny file's memory is the toolkit's; from 10 MB on it is the text's.
Target residentTarget(const Scenario &sc)
{
    // A 1 MiB file may take 1.5 times the bare box's memory; at exactly 10 MiB the limit is
    // already 1.25 times.
    return Target::ratio(sc.size >= 10 * MiB ? 1.25 : 1.5);
}

// Makes a Scenario row from a pointer to a Bench member function, which the stored closure calls
// on whichever Bench it is given. No Bench is bound while the list is built, so one shared list
// can serve any instance.
template<typename Measure>
Figure scenarioFigure(const char *name, std::function<Target(const Scenario &)> target, Measure measure)
{
    return {QString::fromUtf8(name), Stage::Scenario, std::move(target),
            [measure](Bench &b, const Scenario &sc) { return (b.*measure)(sc); }};
}

} // namespace

// Built on the first call and kept until the program ends, so callers share one list by reference.
// Each entry gives a name, a stage, a target and a measuring function; some add a last function
// that limits the row to certain scenarios. The push order matters, as it is the order of the
// report.
const std::vector<Figure> &Bench::figures()
{
    // Everything local to this lambda is gone once the list is built. The closures stored in the
    // rows must therefore capture loop variables and table entries by copy, never by reference.
    static const std::vector<Figure> all = [] {
        std::vector<Figure> f;
        // A file loaded into the window, and into a bare box for the floors.
        f.push_back(scenarioFigure("Idle tick", always(Target::report()), &Bench::idleTick));
        f.push_back(scenarioFigure(
                "Keystroke save",
                [](const Scenario &sc) {
                    // The larger bound has to be tested first, or files of 10 MiB and more would
                    // get the looser limit. So 1 KiB is only reported, 1 MiB may take 3 times its
                    // floor, and 10 MiB 1.5 times.
                    if (sc.size >= 10 * MiB)
                        return Target::ratio(1.5);
                    return sc.size >= MiB ? Target::ratio(3) : Target::report();
                },
                &Bench::keystroke));
        f.push_back(scenarioFigure("Reload after own save",
                                   always(Target::ratio(1.5, QStringLiteral(", no widget work"))),
                                   &Bench::reloadAfterOwnSave));
        f.push_back(
                scenarioFigure("Reload after append", always(Target::ratio(2)), &Bench::reloadAfterAppend));
        f.push_back(scenarioFigure("Merge on save", always(Target::ratio(2)), &Bench::mergeOnSave));
        f.push_back(
                scenarioFigure("Reload of a new text", always(Target::ratio(1.2)), &Bench::reloadNewText));

        // Long lines against the same words in lines, measured in turns.
        f.push_back({QStringLiteral("Idle CPU per tick, caret blinking, lines"), Stage::LongLines,
                     always(Target::report()), [](Bench &b, const Scenario &) { return b.idleLines(); }});
        // Each name is paired with the vector of LineShapeResult that holds its values, so the
        // loop below can build the rows without a measuring function for each. A further figure of
        // that result needs only an entry here.
        const std::pair<const char *, std::vector<double> LineShapeResult::*> longLineFigures[] = {
                {"Keystroke save", &LineShapeResult::keys},
                {"Reload after append to the last line", &LineShapeResult::appends},
                {"Reload of a new text", &LineShapeResult::newTexts},
                {"Idle CPU per tick, caret blinking", &LineShapeResult::idleCpu},
        };
        // Two shapes by four figures make eight rows, with those of the single line first.
        for (const LineShape shape : {LineShape::OneLine, LineShape::Lines100K}) {
            for (const auto &[name, values] : longLineFigures) {
                f.push_back({QStringLiteral("%1, %2").arg(QString::fromUtf8(name), lineShapeLabel(shape)),
                             Stage::LongLines, always(Target::ratio(1.5, QStringLiteral(" lines"))),
                             [shape, values](Bench &b, const Scenario &) {
                                 // Both captures are copies: the table that the pointer to member
                                 // comes from does not outlive the building of the list.
                                 return b.longLineSamples(shape, values);
                             }});
            }
        }

        // Fresh processes, each loading the file once, and typing into it
        // and taking a logger's lines for the figures after use.
        const std::pair<QString, std::vector<double> Resident::*> residentFigures[] = {
                {QStringLiteral("Resident memory, loaded"), &Resident::loaded},
                {QStringLiteral("Resident memory, events processed"), &Resident::settled},
                {QStringLiteral("Resident memory, %1").arg(QLatin1String(afterUse)), &Resident::used},
        };
        // The name of the last entry must end with afterUse. Bench::residentMemory() looks for
        // that ending among the wanted rows to decide whether its children type and append at all;
        // without it they only load the file, and Resident::used stays empty.
        for (const auto &[name, when] : residentFigures) {
            // The size test here is the exact opposite of the one on the log row below, so a
            // scenario gets either these three rows or that one, never both.
            f.push_back({name, Stage::ResidentMemory, residentTarget,
                         [when](Bench &b, const Scenario &sc) { return b.resident(sc, when); },
                         [](const Scenario &sc) { return sc.size != residentLogSize; }});
        }
        // This name ends with afterUse too, which is what makes the children of the log's size
        // type and append. Their loaded and settled figures are still collected but get no row.
        f.push_back({QStringLiteral("Resident memory, %1 log %2")
                             .arg(sizeLabel(residentLogSize), QLatin1String(afterUse)),
                     Stage::ResidentMemory, residentTarget,
                     [](Bench &b, const Scenario &sc) { return b.resident(sc, &Resident::used); },
                     [](const Scenario &sc) { return sc.size == residentLogSize; }});

        // A big file loaded by the window in a fresh process, against a bare
        // box given the same text.
        f.push_back({QStringLiteral("Big file: load into the box"), Stage::BigFile,
                     always(Target::ratio(1.2)), [](Bench &b, const Scenario &) {
                         // The four big-file rows only read what Bench::bigFile() has stored, so
                         // it must have run first. It has already failed outright if a child did
                         // not hold the expected text, which leaves no trouble to pass on here.
                         return Samples{b.m_bigProgram.load,
                                        b.m_bigBare.load,
                                        Unit::Time,
                                        {},
                                        QStringLiteral("bare box: setPlainText of the text in memory")};
                     }});
        // Times are in nanoseconds, as timed() returns them, so 100e6 is 100 ms. The limit is
        // absolute, and the bare box's gap is there for comparison.
        f.push_back({QStringLiteral("Big file: longest gap between events during the load"), Stage::BigFile,
                     always(Target::atMost(100e6)), [](Bench &b, const Scenario &) {
                         return Samples{b.m_bigProgram.gap, b.m_bigBare.gap, Unit::Time, {}, {}};
                     }});
        f.push_back({QStringLiteral("Big file: first keystroke after the load"), Stage::BigFile,
                     always(Target::ratio(2)), [](Bench &b, const Scenario &) {
                         // The floor here is the program's own later keystroke, not the bare box,
                         // whose keys appear only in the notes. If a later key takes 10 ms, the
                         // first one after the load may take 20 ms.
                         return Samples{
                                 b.m_bigProgram.firstKey,
                                 b.m_bigProgram.laterKey,
                                 Unit::Time,
                                 {},
                                 QStringLiteral("floor: a later keystroke, both with a save that reads the "
                                                "whole file, touched before each; with the file untouched "
                                                "a later key takes %1; bare box %2, later %3")
                                         .arg(duration(median(b.m_bigProgram.untouchedKey)),
                                              duration(median(b.m_bigBare.firstKey)),
                                              duration(median(b.m_bigBare.laterKey)))};
                     }});
        f.push_back({QStringLiteral("Big file: resident memory, loaded and typed into"), Stage::BigFile,
                     always(Target::ratio(1.25)), [](Bench &b, const Scenario &) {
                         // bigFile() adds one value for each round, each from a new process, so
                         // the length of the vector is the number of processes.
                         return Samples{b.m_bigProgram.resident,
                                        b.m_bigBare.resident,
                                        Unit::Memory,
                                        {},
                                        QStringLiteral("VmRSS, median of %1 fresh processes")
                                                .arg(b.m_bigProgram.resident.size())};
                     }});

        // The window, its timer running, on a log another process appends to.
        f.push_back({QStringLiteral("Keystroke save while another process appends a line every 10 ms"),
                     Stage::GrowingLog, always(Target::ratio(2)),
                     [](Bench &b, const Scenario &sc) { return b.keystrokeWhileAppending(sc); }});
        // 50 ms is half the time between two appended lines. This row and the next read the two
        // parts of one result: how long the key takes to reach the file, and how long the event
        // loop was held up.
        f.push_back({QStringLiteral("Key typed at the end of a log appended every 100 ms: in the file after"),
                     Stage::GrowingLog, always(Target::atMost(50e6)),
                     [](Bench &b, const Scenario &sc) { return b.keyInGrowingLog(sc).latency; },
                     atLargeSize});
        f.push_back(
                {QStringLiteral(
                         "Key typed at the end of a log appended every 100 ms: longest gap between events"),
                 Stage::GrowingLog, always(Target::atMost(100e6)),
                 [](Bench &b, const Scenario &sc) { return b.keyInGrowingLog(sc).gap; }, atLargeSize});

        // Keys far from the end of the log: the tail after them moves.
        f.push_back({QStringLiteral("Key typed on line 6 of a log appended every 10 ms: in the file after"),
                     Stage::GrowingLog, always(Target::atMost(2e9)),
                     [](Bench &b, const Scenario &sc) { return b.keyOnLineSix(sc, 10); },
                     [](const Scenario &sc) { return sc.size == 20 * MiB; }});
        // The second argument is the time between appends in milliseconds, and must agree with the
        // row's name. These rows test for an exact size, so changing the sizes the stage runs at
        // would drop them from the report without any message.
        f.push_back({QStringLiteral("Key typed on line 6 of a log appended every second: in the file after"),
                     Stage::GrowingLog, always(Target::atMost(5e9)),
                     [](Bench &b, const Scenario &sc) { return b.keyOnLineSix(sc, 1000); },
                     [](const Scenario &sc) { return sc.size == 100 * MiB; }});
        f.push_back({QStringLiteral("Ten keys at 10 a second at the start: all in the file after the last"),
                     Stage::GrowingLog, always(Target::ratio(2, QStringLiteral(" rewrites of the tail"))),
                     [](Bench &b, const Scenario &sc) { return b.tenKeysAtStart(sc).inFile; },
                     [](const Scenario &sc) { return sc.size == 100 * MiB; }});
        // 50 ms is half the time between two keys at 10 a second.
        f.push_back({QStringLiteral("Ten keys at 10 a second at the start: longest gap between events"),
                     Stage::GrowingLog, always(Target::atMost(50e6)),
                     [](Bench &b, const Scenario &sc) { return b.tenKeysAtStart(sc).gap; },
                     [](const Scenario &sc) { return sc.size == 100 * MiB; }});

        // The program started on a file named on its command line, and KWrite
        // on the same file, each afresh on an X server of the benchmark's own.
        f.push_back({QStringLiteral("Start on a file: first key taken"), Stage::StartOnFile,
                     [](const Scenario &) {
                         // Asked whenever the row's target is needed, not while the list is built.
                         // With KWrite installed the program must be at least as quick; without it
                         // there is nothing to compare with, and the figure is only reported.
                         return kwriteInstalled() ? Target::ratio(1.0, QStringLiteral(" KWrite"))
                                                  : Target::report();
                     },
                     [](Bench &b, const Scenario &) { return b.startKey(); }});
        f.push_back({QStringLiteral("Start on a file: longest gap between events during the load"),
                     Stage::StartOnFile, always(Target::atMost(50e6)),
                     [](Bench &b, const Scenario &) { return b.startGap(); }});
        // Measured against the bare box, unlike the first key above, so this target holds whether
        // or not KWrite is installed.
        f.push_back({QStringLiteral("Start on a file: peak memory"), Stage::StartOnFile,
                     always(Target::ratio(1.25, QStringLiteral(" bare box"))),
                     [](Bench &b, const Scenario &) { return b.startPeak(); }});

        // The file's bytes packed, against the same work on them held plain.
        const auto packedFigure = [&f](const char *name, auto measure) {
            // f is captured by reference, which works only because packedFigure is called while
            // the list is being built. The measure parameter is auto since each lambda passed in
            // has a type of its own.
            f.push_back({QStringLiteral("Packed bytes: %1").arg(QString::fromUtf8(name)), Stage::PackedBytes,
                         always(Target::report()), measure});
        };
        // The packed rows work on the bytes that Bench::packBytes() prepares, so it must have run
        // for the scenario before any of them.
        packedFigure("size", [](Bench &b, const Scenario &sc) { return b.packedSize(sc); });
        // Measuring this row replaces the packed store with a new one made from the same raw
        // bytes, so the rows after it still find equal contents.
        packedFigure("pack", [](Bench &b, const Scenario &sc) { return b.packTime(sc); });
        packedFigure("unpack all", [](Bench &b, const Scenario &sc) { return b.unpackTime(sc); });
        // The keys go into copies made for the row, so neither this one nor the next changes the
        // bytes that later rows compare. The flag picks where typing begins: after the last byte,
        // or at half the size.
        packedFigure("key at the end",
                     [](Bench &b, const Scenario &sc) { return b.keyInPackedBytes(sc, true); });
        packedFigure("key in the middle",
                     [](Bench &b, const Scenario &sc) { return b.keyInPackedBytes(sc, false); });
        // Writes the raw bytes to a file of its own first, so it does not depend on a file left by
        // another row.
        packedFigure("compare with the file",
                     [](Bench &b, const Scenario &sc) { return b.compareWithFile(sc); });
        return f;
    }();
    return all;
}

} // namespace bench
