// Sablewick's benchmark: what a keystroke, each kind of reload, an idle tick
// and a loaded file cost, each next to the cheapest thing that could do the
// same job, measured in the same run on the same data.
//
// It drives the program only through what the window and the mirror offer
// to everyone (FormMain, MirroredBox, FileMirror), so that it
// goes on building and measuring the same things while their insides change.
//
//   sablewick_bench            the full run, a markdown report on stdout
//   sablewick_bench --quick    1 KB and 1 MB only, fewer repetitions
//   sablewick_bench --huge     also the start on a 1 GB file (minutes, and
//                              GBs of memory for each program in turn)
//   sablewick_bench --long-lines
//                              only the long lines against ordinary ones
//   sablewick_bench --filter REGEX
//                              only the rows whose "Figure | Size | Code page"
//                              the regular expression matches
//   sablewick_bench --format json
//                              the report as JSON instead of markdown
//   sablewick_bench --check    exits with 1 when a row misses its target
//   sablewick_bench --write-texts DIR
//                              writes the texts it measures with, to profile
//   sablewick_bench --write-text MB FILE
//                              writes the ordinary text of that size in
//                              UTF-8, the start on a file's, to profile
//   sablewick_bench --piece-lengths
//                              a keystroke's cost by the length of a paragraph
//   sablewick_bench --accessible-text [--quick]
//                              a screen reader's reads with a 100 MB file
//                              (10 MB with --quick)
//
// The other modes are the child processes it starts itself.

#include "bench.h"
#include "children.h"
#include "piecelengths.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace {

const char usage[] =
        "usage: sablewick_bench [--quick] [--huge] [--long-lines] [--filter REGEX] [--format markdown|json] "
        "[--check]\n"
        "       sablewick_bench --write-texts DIR | --write-text MB FILE | --piece-lengths | "
        "--accessible-text [--quick]\n"
        "Measures Sablewick's save and reload against their floors and prints a\n"
        "report on stdout; progress goes to stderr. --filter runs the rows whose\n"
        "\"Figure | Size | Code page\" matches; --check exits with 1 when a row\n"
        "misses its target.\n";

struct Command
{
    bench::Options options;
    bool check = false;
};

std::optional<Command> parsed(const QStringList &args)
{
    Command c;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--quick") {
            c.options.quick = true;
        } else if (arg == u"--huge") {
            c.options.huge = true;
        } else if (arg == u"--long-lines") {
            c.options.longLinesOnly = true;
        } else if (arg == u"--check") {
            c.check = true;
        } else if (arg == u"--filter" && hasValue) {
            c.options.filter = QRegularExpression(args[++i]);
            if (!c.options.filter.isValid()) {
                std::fprintf(stderr, "sablewick_bench: --filter: %s\n",
                             qPrintable(c.options.filter.errorString()));
                return std::nullopt;
            }
        } else if (arg == u"--format" && hasValue && (args[i + 1] == u"json" || args[i + 1] == u"markdown")) {
            c.options.format = args[++i] == u"json" ? bench::Format::Json : bench::Format::Markdown;
        } else {
            return std::nullopt;
        }
    }
    return c;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();

    if (args.value(1) == u"--rss-child" && args.size() == 7)
        return bench::rssChild(args[2], args[3], args[4].toLatin1(), args[5].toLongLong(), args[6].toInt());
    if (args.value(1) == u"--idle-child" && args.size() == 4)
        return bench::idleChild(args[2], args[3].toInt());
    if (args.value(1) == u"--first-key-child" && args.size() == 4)
        return bench::firstKeyChild(args[2], args[3].toLongLong());
    if (args.value(1) == u"--big-file-child" && args.size() == 5)
        return bench::bigFileChild(args[2], args[3], args[4].toLongLong());
    if (args.value(1) == u"--write-text" && args.size() == 4)
        return bench::writeText(args[2].toLongLong() * bench::MiB, args[3]);
    if (args.value(1) == u"--write-texts" && args.size() == 3)
        return bench::writeTexts(args[2]);
    if (args.value(1) == u"--piece-lengths" && args.size() == 2)
        return bench::pieceLengths();
    if (args.value(1) == u"--accessible-text" && args.size() <= 3
        && (args.size() == 2 || args[2] == u"--quick")) {
        bench::Options options;
        options.quick = args.size() == 3;
        return bench::Bench(options).runAccessibleText();
    }
    if (args.value(1) == u"--append-child" && args.size() == 5)
        return bench::appendChild(args[2], args[3].toInt(), args[4].toInt());
    const std::optional<Command> command = parsed(args);
    if (!command) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    bench::Bench bench(command->options);
    const std::vector<bench::Row> &rows = bench.run();
    if (rows.empty()) {
        std::fprintf(stderr, "sablewick_bench: no figure matches\n");
        return 2;
    }
    bench::printReport(bench.info(), rows, command->options.format);
    if (!command->check)
        return 0;
    int missed = 0;
    for (const bench::Row &r : rows) {
        if (r.met == bench::Met::No) {
            ++missed;
            bench::progress(QStringLiteral("missed: %1").arg(bench::progressLine(r).trimmed()));
        }
    }
    bench::progress(QStringLiteral("%1 of %2 rows missed their targets").arg(missed).arg(rows.size()));
    return missed ? 1 : 0;
}
