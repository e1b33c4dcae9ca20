#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/codepage.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextDocument>

#include <memory>

namespace bench {

QString codePageLabel(const Scenario &sc)
{
    QString label = QString::fromLatin1(sc.codePage);
    if (sc.wiring == Wiring::Form)
        label += QStringLiteral(" (FormMain)");
    return label;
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

Row Bench::row(const Scenario &sc, const QString &figure) const
{
    Row r;
    r.figure = figure;
    r.size = sizeLabel(sc.size);
    r.codePage = codePageLabel(sc);
    return r;
}

Row Bench::timedRow(const Scenario &sc, const QString &figure, const std::vector<double> &fig,
                    const std::vector<double> &floor) const
{
    Row r = row(sc, figure);
    const double a = median(fig), b = median(floor);
    r.figureValue = duration(a);
    r.floorValue = duration(b);
    r.ratio = a / b;
    return r;
}

void Bench::add(Row r)
{
    progress(QStringLiteral("  %1 | %2 | %3 | %4 | %5 | %6 %7")
                     .arg(r.figure, r.size, r.codePage, r.figureValue, r.floorValue, rowRatio(r), r.notes));
    m_rows.push_back(std::move(r));
}

void Bench::runScenario(const Scenario &sc)
{
    progress(QStringLiteral("%1, %2: %3 repetitions").arg(sizeLabel(sc.size), codePageLabel(sc)).arg(sc.reps));
    const Encoded &start = text(sc.size, sc.codePage, 0);
    writeFile(path(sc, "file"), start.bytes);

    std::unique_ptr<Subject> subject;
    if (sc.wiring == Wiring::Form)
        subject = std::make_unique<FormMainSubject>(path(sc, "file"));
    else
        subject = std::make_unique<WiredSubject>(path(sc, "file"), sc.codePage, m_shape);
    BareBox bare(m_shape);
    bare.box->setPlainText(start.text);
    settle();
    subject->tick();
    settle();
    if (subject->loadedLength() != start.bytes.size()
        || subject->box()->plainText() != start.text)
        fail(QStringLiteral("the program did not load %1").arg(path(sc, "file")));
    subject->box()->moveCursor(QTextCursor::End);
    bare.box->moveCursor(QTextCursor::End);

    idleTick(sc, *subject);
    QByteArray expected = start.bytes;
    keystroke(sc, *subject, bare, expected);
    reloadAfterOwnSave(sc, *subject, expected);
    reloadAfterAppend(sc, *subject);
    mergeOnSave(sc, *subject);
    reloadNewText(sc, *subject, bare);
}

namespace {

QString repetitionsLabel(const std::vector<std::pair<qint64, int>> &sizes)
{
    QStringList repetitions;
    for (const auto &[size, reps] : sizes)
        repetitions << QStringLiteral("%1: %2").arg(sizeLabel(size)).arg(reps);
    return repetitions.join(QStringLiteral(", "));
}

} // namespace

// Qt complains on every start where there is no runtime directory, as in a
// bare container; the temporary directory is private enough to stand in.
QProcessEnvironment Bench::childEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    return env;
}
int Bench::run()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary directory"));
    QElapsedTimer total;
    total.start();
    m_shape = windowShape();

    // Fewer repetitions where one costs more, so the whole run stays within
    // a few minutes on two cores.
    const std::vector<std::pair<qint64, int>> sizes =
            m_quick ? std::vector<std::pair<qint64, int>>{{KiB, 15}, {MiB, 5}}
                    : std::vector<std::pair<qint64, int>>{{KiB, 61}, {MiB, 25}, {10 * MiB, 7}};
    // Long lines cost per keystroke and per reload about ten times what
    // lines of the same size do when something goes wrong with them, so
    // fewer repetitions keep their part of the run as short as the rest.
    const std::vector<std::pair<qint64, int>> longLineSizes =
            m_quick ? std::vector<std::pair<qint64, int>>{{MiB, 3}}
                    : std::vector<std::pair<qint64, int>>{{MiB, 11}, {10 * MiB, 5}};
    const auto runLongLines = [&] {
        for (const auto &[size, reps] : longLineSizes)
            for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")})
                longLines(size, cp, reps);
    };
    const QString longLineRepetitions = QStringLiteral("long lines %1").arg(repetitionsLabel(longLineSizes));
    if (m_longLinesOnly) {
        runLongLines();
        printReport({longLineRepetitions, QStringLiteral("not measured"), total.nsecsElapsed() / 1e9}, m_rows);
        return 0;
    }
    for (const auto &[size, reps] : sizes) {
        for (const QByteArray &cp : {QByteArray("UTF-8"), QByteArray("GBK")})
            runScenario({size, cp, Wiring::Wired, reps});
        // The program's own window, in this locale's code page, as a check
        // that the wiring above measures what the program does.
        if (size == MiB && CodePage::system().name() == "UTF-8")
            runScenario({size, "UTF-8", Wiring::Form, reps});
        m_texts.clear();
    }
    runLongLines();
    residentMemory(m_quick ? MiB : 10 * MiB);
    bigFile(m_quick ? 20 * MiB : 100 * MiB);
    progress(QStringLiteral("idle tick under strace"));
    const QString syscalls = idleSystemCalls();

    printReport({repetitionsLabel(sizes) + QStringLiteral("; ") + longLineRepetitions, syscalls,
                 total.nsecsElapsed() / 1e9},
                m_rows);
    return 0;
}

} // namespace bench
