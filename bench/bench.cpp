#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage/codepage.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextDocument>

#include <memory>

namespace bench {

namespace {

// Fewer repetitions where one costs more, so the whole run stays within a
// few minutes on two cores.
std::vector<std::pair<qint64, int>> scenarioSizes(bool quick)
{
    if (quick)
        return {{KiB, 15}, {MiB, 5}};
    return {{KiB, 61}, {MiB, 25}, {10 * MiB, 7}};
}

// Long lines cost per keystroke and per reload about ten times what lines
// of the same size do when something goes wrong with them, so fewer
// repetitions keep their part of the run as short as the rest.
std::vector<std::pair<qint64, int>> longLineSizes(bool quick)
{
    if (quick)
        return {{MiB, 3}};
    return {{MiB, 11}, {10 * MiB, 5}};
}

// The sizes of the log another process appends to while keys are typed.
std::vector<std::pair<qint64, int>> logSizes(bool quick)
{
    if (quick)
        return {{MiB, 9}, {20 * MiB, 5}};
    return {{MiB, 21}, {10 * MiB, 15}, {20 * MiB, 5}, {100 * MiB, 11}};
}

// Fresh processes for each, taken in turns; the 100 MB and 200 MB children
// take most of a minute each.
std::vector<std::pair<qint64, int>> residentSizes(bool quick)
{
    if (quick)
        return {{MiB, 3}};
    return {{10 * MiB, 7}, {100 * MiB, 3}, {residentLogSize, 2}};
}

// The sizes of the texts packed.
std::vector<std::pair<qint64, int>> packedSizes(bool quick)
{
    if (quick)
        return {{MiB, 5}, {10 * MiB, 3}};
    return {{10 * MiB, 7}, {100 * MiB, 5}};
}

// Each a start of the program and one of KWrite; 1 GB only when asked.
std::vector<std::pair<qint64, int>> startSizes(bool quick, bool huge)
{
    if (quick)
        return {{10 * MiB, 1}};
    std::vector<std::pair<qint64, int>> sizes{{10 * MiB, 3}, {100 * MiB, 2}};
    if (huge)
        sizes.push_back({1024 * MiB, 1});
    return sizes;
}

QString repetitionsLabel(const std::vector<std::pair<qint64, int>> &sizes)
{
    QStringList repetitions;
    for (const auto &[size, reps] : sizes)
        repetitions << QStringLiteral("%1: %2").arg(sizeLabel(size)).arg(reps);
    return repetitions.join(QStringLiteral(", "));
}

const QByteArray codePages[] = {"UTF-8", "GBK"};

bool windowReadsUtf8()
{
    return CodePage::system().name() == "UTF-8";
}

} // namespace

QString Bench::repetitions() const
{
    const bool quick = m_options.quick;
    QString label = QStringLiteral("long lines %1").arg(repetitionsLabel(longLineSizes(quick)));
    if (!m_options.longLinesOnly) {
        label = QStringLiteral("%1; %2; resident memory %3; growing log %4; packed bytes %5; start on a "
                               "file %6")
                        .arg(repetitionsLabel(scenarioSizes(quick)), label,
                             repetitionsLabel(residentSizes(quick)), repetitionsLabel(logSizes(quick)),
                             repetitionsLabel(packedSizes(quick)),
                             repetitionsLabel(startSizes(quick, m_options.huge)));
    }
    return label;
}

std::vector<Scenario> Bench::scenarios(Stage stage) const
{
    const bool quick = m_options.quick;
    std::vector<Scenario> list;
    switch (stage) {
    case Stage::Scenario:
        for (const auto &[size, reps] : scenarioSizes(quick)) {
            for (const QByteArray &cp : codePages)
                list.push_back({size, cp, Wiring::Wired, reps});
            // The program's own window, in this locale's code page, as a
            // check that the wiring above measures what the program does.
            if (size == MiB && windowReadsUtf8())
                list.push_back({size, "UTF-8", Wiring::Form, reps});
        }
        break;
    case Stage::LongLines:
        for (const auto &[size, reps] : longLineSizes(quick))
            for (const QByteArray &cp : codePages)
                list.push_back({size, cp, Wiring::Wired, reps});
        break;
    case Stage::ResidentMemory:
        for (const auto &[size, runs] : residentSizes(quick)) {
            // The window reads in the locale's code page, which has UTF-8
            // texts only where the locale is UTF-8; past 10 MB it stands for
            // the wiring where it can, as those children are slow.
            const bool big = size >= 100 * MiB;
            if (!big || !windowReadsUtf8())
                list.push_back({size, "UTF-8", Wiring::Wired, runs});
            if (size != residentLogSize)
                list.push_back({size, "GBK", Wiring::Wired, runs});
            if (windowReadsUtf8())
                list.push_back({size, "UTF-8", Wiring::Form, runs});
        }
        break;
    case Stage::BigFile:
    case Stage::GrowingLog:
        // Both drive the program's own window, which reads UTF-8 texts only
        // in a UTF-8 locale.
        if (!windowReadsUtf8()) {
            progress(QStringLiteral("big files: skipped, the window's code page is not UTF-8"));
            break;
        }
        if (stage == Stage::BigFile) {
            list.push_back({quick ? 20 * MiB : 100 * MiB, "UTF-8", Wiring::Form, quick ? 1 : 3});
            break;
        }
        for (const auto &[size, reps] : logSizes(quick))
            list.push_back({size, "UTF-8", Wiring::Form, reps});
        break;
    case Stage::PackedBytes:
        for (const auto &[size, reps] : packedSizes(quick))
            for (const QByteArray &cp : codePages)
                list.push_back({size, cp, Wiring::Wired, reps});
        break;
    case Stage::StartOnFile:
        if (!windowReadsUtf8()) {
            progress(QStringLiteral("start on a file: skipped, the window's code page is not UTF-8"));
            break;
        }
        if (const QString missing = XDisplay::missingTools(); !missing.isEmpty()) {
            progress(QStringLiteral("start on a file: skipped, %1").arg(missing));
            break;
        }
        for (const auto &[size, reps] : startSizes(quick, m_options.huge))
            list.push_back({size, "UTF-8", Wiring::Form, reps});
        break;
    }
    return list;
}

std::vector<const Figure *> Bench::wanted(Stage stage, const Scenario &sc) const
{
    std::vector<const Figure *> list;
    for (const Figure &f : figures()) {
        if (f.stage != stage || !f.measuredIn(sc))
            continue;
        if (m_options.longLinesOnly && stage != Stage::LongLines)
            continue;
        const QString label = rowLabel(f.name, sizeLabel(sc.size), codePageLabel(sc));
        if (m_options.filter.pattern().isEmpty() || m_options.filter.match(label).hasMatch())
            list.push_back(&f);
    }
    return list;
}

void Bench::setUp(Stage stage, const Scenario &sc)
{
    // Texts are made per size; those of another size are not needed again.
    std::erase_if(m_texts, [&](const auto &entry) { return std::get<0>(entry.first) != sc.size; });
    switch (stage) {
    case Stage::Scenario:
        load(sc);
        break;
    case Stage::LongLines:
        m_longLines = longLines(sc);
        break;
    case Stage::ResidentMemory:
        // One measurement for every kind of window of the size wanted, taken
        // in turns.
        if (!m_resident.contains({sc.size, sc.codePage, sc.wiring})) {
            std::vector<Scenario> kinds = scenarios(stage);
            std::erase_if(kinds, [&](const Scenario &kind) {
                return kind.size != sc.size || wanted(stage, kind).empty();
            });
            residentMemory(kinds);
        }
        break;
    case Stage::BigFile:
        bigFile(sc);
        break;
    case Stage::GrowingLog:
        loadLog(sc);
        break;
    case Stage::PackedBytes:
        packBytes(sc);
        break;
    case Stage::StartOnFile:
        startOnFile(sc);
        break;
    }
}

void Bench::tearDown(Stage stage)
{
    if (stage == Stage::Scenario || stage == Stage::GrowingLog)
        m_loaded.reset();
    if (stage == Stage::PackedBytes) {
        m_packed.reset();
        m_packedRaw.clear();
    }
}

const Encoded &Bench::text(qint64 size, const QByteArray &codePage, int which)
{
    auto key = std::make_tuple(size, codePage, which);
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        // The same seeds for both code pages: the same words, differently
        // encoded.
        it = m_texts.emplace(key, encodedText(size, codePage, textSeed(which))).first;
    }
    return it->second;
}

QString Bench::path(const Scenario &sc, const char *what) const
{
    return m_dir.filePath(QStringLiteral("%1-%2-%3-%4.txt")
                                  .arg(QString::fromLatin1(what))
                                  .arg(sc.size)
                                  .arg(QString::fromLatin1(sc.codePage))
                                  .arg(sc.wiring == Wiring::Form ? "form" : "wired"));
}

void Bench::load(const Scenario &sc)
{
    progress(
            QStringLiteral("%1, %2: %3 repetitions").arg(sizeLabel(sc.size), codePageLabel(sc)).arg(sc.reps));
    const Encoded &start = text(sc.size, sc.codePage, 0);
    writeFile(path(sc, "file"), start.bytes);

    Loaded loaded;
    if (sc.wiring == Wiring::Form)
        loaded.subject = std::make_unique<FormMainSubject>(path(sc, "file"));
    else
        loaded.subject = std::make_unique<WiredSubject>(path(sc, "file"), sc.codePage, m_shape);
    loaded.bare = std::make_unique<BareBox>(m_shape);
    loaded.bare->box->setPlainText(start.text);
    loaded.subject->loadOrFail(path(sc, "file"), start.bytes.size(), start.text);
    loaded.bare->box->moveCursor(QTextCursor::End);
    loaded.expected = start.bytes;
    m_loaded = std::move(loaded);
}

// Qt complains on every start where there is no runtime directory, as in a
// bare container; the temporary directory is private enough to stand in.
QProcessEnvironment Bench::childEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    return env;
}

const std::vector<Row> &Bench::run()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary directory"));
    QElapsedTimer total;
    total.start();
    m_shape = windowShape();

    for (const Stage stage : {Stage::Scenario, Stage::LongLines, Stage::ResidentMemory, Stage::BigFile,
                              Stage::GrowingLog, Stage::PackedBytes, Stage::StartOnFile}) {
        for (const Scenario &sc : scenarios(stage)) {
            const std::vector<const Figure *> todo = wanted(stage, sc);
            if (todo.empty())
                continue;
            setUp(stage, sc);
            for (const Figure *f : todo) {
                Row r = figureRow(*f, sc, f->measure(*this, sc));
                progress(progressLine(r));
                m_rows.push_back(std::move(r));
            }
            tearDown(stage);
        }
    }
    m_texts.clear();
    // Counted in the full run only: it is a note on the whole program.
    if (m_options.filter.pattern().isEmpty() && !m_options.longLinesOnly) {
        progress(QStringLiteral("idle tick under strace"));
        m_info.idleSystemCalls = idleSystemCalls();
    } else {
        m_info.idleSystemCalls = QStringLiteral("not measured");
    }
    m_info.repetitions = repetitions();
    m_info.seconds = total.nsecsElapsed() / 1e9;
    return m_rows;
}

} // namespace bench
