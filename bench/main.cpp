// Sablewick's benchmark: what a keystroke, each kind of reload, an idle tick
// and a loaded file cost, each next to the cheapest thing that could do the
// same job, measured in the same run on the same data.
//
// It drives the program only through what the window and the mirror offer
// to everyone (FormMain, BoxContent, saveOnEdit, reloadOnChange), so that it
// goes on building and measuring the same things while their insides change.
//
//   sablewick_bench            the full run, a markdown report on stdout
//   sablewick_bench --quick    1 KB and 1 MB only, fewer repetitions
//   sablewick_bench --long-lines
//                              only the long lines against ordinary ones
//   sablewick_bench --write-texts DIR
//                              writes the texts it measures with, to profile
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

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();

    if (args.value(1) == u"--rss-child" && args.size() == 6)
        return bench::rssChild(args[2], args[3], args[4].toLatin1(), args[5].toLongLong());
    if (args.value(1) == u"--idle-child" && args.size() == 4)
        return bench::idleChild(args[2], args[3].toInt());
    if (args.value(1) == u"--big-file-child" && args.size() == 5)
        return bench::bigFileChild(args[2], args[3], args[4].toLongLong());
    if (args.value(1) == u"--write-texts" && args.size() == 3)
        return bench::writeTexts(args[2]);
    if (args.value(1) == u"--piece-lengths" && args.size() == 2)
        return bench::pieceLengths();
    if (args.value(1) == u"--accessible-text" && args.size() <= 3
        && (args.size() == 2 || args[2] == u"--quick"))
        return bench::Bench(args.size() == 3, false).runAccessibleText();
    const bool longLinesOnly = args.value(1) == u"--long-lines";
    if (args.size() > 2 || (args.size() == 2 && args[1] != u"--quick" && !longLinesOnly)) {
        std::fprintf(stderr, "usage: sablewick_bench [--quick | --long-lines | --write-texts DIR | --piece-lengths\n"
                             "                       | --accessible-text [--quick]]\n"
                             "Measures Sablewick's save and reload against their floors and prints a\n"
                             "markdown report on stdout; progress goes to stderr.\n");
        return 2;
    }
    return bench::Bench(args.value(1) == u"--quick", longLinesOnly).run();
}
