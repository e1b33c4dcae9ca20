#include "window/closeontermination.h"
#include "window/commandline.h"
#include "window/formmain.h"
#include "window/translations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Sablewick"));
    QApplication::setApplicationVersion(QStringLiteral(SABLEWICK_VERSION));
    // Answers --help and --version before the toolkit looks for a display,
    // so that they work in any terminal.
    const QString file = fileFromCommandLine(argc, argv);

    QApplication app(argc, argv);
    // Lets the desktop match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sablewick.Sablewick"));

    const Translations translations(QLocale(), programTranslationsFolder());
    FormMain window;
    window.startOn(file);
    // A logout or a plain kill ends the program the way closing it does.
    closeOnTermination(window);
    window.show();
    return app.exec();
}
