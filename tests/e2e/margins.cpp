// Measures, on a picture of the window, the margins the content box leaves:
//     margins FILE.png
// prints "LEFT RIGHT BOTTOM" in device pixels: the runs of the window's own
// background colour from the left and right edges along a row through the
// content box, and from the bottom edge up a column through it.
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

namespace {

// Pixels of the first one's colour, stepping from (x, y) by (dx, dy).
int runOfBackground(const QImage &image, int x, int y, int dx, int dy)
{
    const QRgb background = image.pixel(x, y);
    int run = 0;
    while (image.valid(x, y) && image.pixel(x, y) == background) {
        ++run;
        x += dx;
        y += dy;
    }
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        err << "usage: margins FILE.png\n";
        return 2;
    }
    const QImage image(args.at(1));
    if (image.isNull()) {
        err << "margins: cannot read " << args.at(1) << '\n';
        return 1;
    }
    // Two thirds down and half across are inside the content box at any
    // size the window can have.
    const int row = image.height() * 2 / 3;
    const int column = image.width() / 2;
    out << runOfBackground(image, 0, row, 1, 0) << ' '
        << runOfBackground(image, image.width() - 1, row, -1, 0) << ' '
        << runOfBackground(image, column, image.height() - 1, 0, -1) << '\n';
    return 0;
}
