#include "window/commandline.h"

#include "platform/codepage/codepage.h"
#include "platform/system/workingdirectory.h"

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

QString translated(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// As Qt's own parser answers a bad command line.
[[noreturn]] void failWith(const QString &message)
{
    std::fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") + message + u'\n'),
               stderr);
    std::exit(EXIT_FAILURE);
}

// The toolkit's own options (-platform xcb, -style Fusion, -display :1, ...)
// are taken by QApplication once the command line has been read here: they
// are let through, unlisted, rather than refused as unknown.
void letToolkitOptionsThrough(QCommandLineParser &parser)
{
    const char *const withValue[] = {"platform",      "platformpluginpath",
                                     "platformtheme", "plugin",
                                     "qmljsdebugger", "qwindowgeometry",
                                     "qwindowicon",   "qwindowtitle",
                                     "session",       "display",
                                     "geometry",      "name",
                                     "title",         "style",
                                     "stylesheet"};
    const char *const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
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
    // As the toolkit reads its own options: -style is one word, not -s -t ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    letToolkitOptionsThrough(parser);
    parser.setApplicationDescription(translated("Keeps one text file and an editing box in step."));
    // Qt's own help option would add --help-all for toolkit options that this
    // early reading does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  translated("Displays this help."));
    parser.addOption(help);
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 translated("The text file to show, as if its path had been typed."),
                                 QStringLiteral("[FILE]"));

    if (!parser.parse(arguments))
        failWith(parser.errorText());
    if (parser.isSet(help)) {
        // Without an application object the parser cannot tell the program's
        // name and leaves a placeholder.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"),
                     arguments.isEmpty() ? QStringLiteral("sablewick") : arguments.first());
        std::fputs(qPrintable(text), stdout);
        std::exit(EXIT_SUCCESS);
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        failWith(translated("One FILE at most; %1 were given.").arg(files.size()));
    if (files.isEmpty())
        return {};
    return pathOfArgument(codePage.encode(files.first()), workingDirectory().value_or(QByteArray()),
                          codePage);
}
