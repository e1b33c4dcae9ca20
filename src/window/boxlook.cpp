#include "window/boxlook.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The path box is only 270 twips high, 18 pixels at 96 dpi: a style's own
// frame and padding around a desktop-sized font leave too little room and cut
// the tops and tails of the letters off. Both boxes draw one thin border of
// their own instead, the same in every style, and the content box matches the
// path box so that the window reads as one.
const char *const boxStyle = "QLineEdit, QPlainTextEdit {"
                             " border: 1px solid palette(mid);"
                             " background: palette(base);"
                             " padding: 0px; }"
                             "QLineEdit:focus, QPlainTextEdit:focus {"
                             " border-color: palette(highlight); }"
                             // An edit the file does not hold: see savewarning.
                             "QPlainTextEdit[unwritten=\"true\"] {"
                             " border-color: #d83b01; }"
                             // Text still going in, which keys wait for:
                             // see inputhold.
                             "QPlainTextEdit[inputHeld=\"true\"] {"
                             " color: palette(mid); }";

// The largest size, up to the desktop's own, at which a line of the font
// fits the given height.
QFont fontFitting(QFont font, int height)
{
    for (int pixels = QFontInfo(font).pixelSize(); pixels > 6 && QFontMetrics(font).height() > height;)
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

void styleBoxes(QLineEdit &pathBox, QPlainTextEdit &contentBox)
{
    pathBox.setStyleSheet(QLatin1String(boxStyle));
    contentBox.setStyleSheet(QLatin1String(boxStyle));

    // What the border leaves of the path box's height.
    const QFont font = fontFitting(pathBox.font(), pathBox.height() - 2);
    pathBox.setFont(font);
    contentBox.setFont(font);
}

void describeBoxes(QLineEdit &pathBox, QPlainTextEdit &contentBox)
{
    pathBox.setAccessibleName(QObject::tr("File path"));
    pathBox.setAccessibleDescription(
            QObject::tr("The file to keep in step with the text below. Its text is loaded "
                        "whenever its size changes."));
    contentBox.setAccessibleName(QObject::tr("File text"));
    contentBox.setAccessibleDescription(contentBoxDescription());
}

QString contentBoxDescription()
{
    return QObject::tr("The text of the file named above. Every change is written to the "
                       "file at once.");
}
