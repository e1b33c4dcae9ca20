#include "window/commandline.h"
#include "window/formmain.h"

#include <QApplication>
#include <QLineEdit>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sablewick"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    // Lets the desktop match the window to its launcher entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sablewick.Sablewick"));

    // Answers --help and --version before any window opens.
    const QString file = fileFromCommandLine(argc, argv);

    FormMain window;
    window.Text1->setText(file);
    window.show();
    return app.exec();
}
