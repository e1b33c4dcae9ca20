#include "window/closeontermination.h"
#include "window/formmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sablewick"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    // Lets the desktop match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sablewick.Sablewick"));

    FormMain window;
    // A logout or a plain kill ends the program the way closing it does.
    closeOnTermination(window);
    window.show();
    return app.exec();
}
