#include "window/commandline.h"

#include "platform/codepage.h"
#include "platform/workingdirectory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// ".." is kept: across a symbolic link it does not lead where dropping a
// step would.
QByteArray withoutEmptySteps(const QByteArray &path)
{
    QList<QByteArray> kept;
    for (const QByteArray &step : path.split('/')) {
        if (!step.isEmpty() && step != ".")
            kept.append(step);
    }
    return '/' + kept.join('/');
}

} // namespace

QString pathOfArgument(const QByteArray &argument, const QByteArray &workingDirectory,
                       const CodePage &codePage)
{
    if (argument.isEmpty())
        return {};
    if (argument.startsWith('/'))
        return codePage.decode(withoutEmptySteps(argument));
    // Without a working directory a relative path is left as given: the
    // tick looks it up from the same place the user typed it in.
    if (workingDirectory.isEmpty())
        return codePage.decode(argument);
    return codePage.decode(withoutEmptySteps(workingDirectory + '/' + argument));
}

QString fileFromCommandLine(int argc, char **argv)
{
    // Qt reads arguments as UTF-8 whatever the locale; the path box's paths
    // are in the system's code page, and so are the bytes a shell passes.
    const CodePage codePage = CodePage::system();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(codePage.decode(argv[i]));

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine", "Keeps one text file and an editing box in step."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("CommandLine",
                                    "The text file to show, as if its path had been typed."),
        QStringLiteral("[FILE]"));
    parser.process(arguments);

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        const QString message = QCoreApplication::translate(
            "CommandLine", "%1: one FILE at most; %2 were given.\n")
                                    .arg(QCoreApplication::applicationName())
                                    .arg(files.size());
        std::fputs(qPrintable(message), stderr);
        std::exit(EXIT_FAILURE);
    }
    if (files.isEmpty())
        return {};
    return pathOfArgument(codePage.encode(files.first()), workingDirectory().value_or(QByteArray()),
                          codePage);
}
