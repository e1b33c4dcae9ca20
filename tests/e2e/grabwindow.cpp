// Saves a picture of one X window, as the X server shows it, to a PNG file:
//     grabwindow WINDOW-ID FILE.png [X,Y ...]
// and, for each point given, prints the colour there (#rrggbb) on a line of
// its own, or "outside" where the window does not reach.
// The end-to-end test uses it for its screenshots, so that they need nothing
// beyond Qt and show the window exactly as the program drew it.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Device pixels, one to one: a scale factor meant for the program under
    // test must not resample its picture.
    qunsetenv("QT_SCALE_FACTOR");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        err << "usage: grabwindow WINDOW-ID FILE.png [X,Y ...]\n";
        return 2;
    }
    bool ok = false;
    // Base 0 takes xdotool's decimal ids and xwininfo's 0x... ones alike.
    const WId window = args.at(1).toULongLong(&ok, 0);
    if (!ok || window == 0) {
        err << "grabwindow: not a window id: " << args.at(1) << '\n';
        return 2;
    }

    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(window) : QPixmap();
    if (picture.isNull()) {
        err << "grabwindow: could not grab window " << args.at(1) << '\n';
        return 1;
    }
    if (!picture.save(args.at(2), "PNG")) {
        err << "grabwindow: could not write " << args.at(2) << '\n';
        return 1;
    }
    const QImage image = picture.toImage();
    QTextStream out(stdout);
    for (const QString &arg : args.mid(3)) {
        const QStringList xy = arg.split(u',');
        const QPoint point(xy.value(0).toInt(), xy.value(1).toInt());
        out << (image.valid(point) ? image.pixelColor(point).name() : QStringLiteral("outside")) << '\n';
    }
    return 0;
}
