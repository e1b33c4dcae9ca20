#include "window/formmain.h"

#include "mirror/boxcontent.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/codepage.h"
#include "platform/twips.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>

namespace {

constexpr double createdClientWidth = 7185;
constexpr double createdClientHeight = 4845;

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
                             " border-color: palette(highlight); }";

// The largest size, up to the desktop's own, at which a line of the font
// fits the given height.
QFont fontFitting(QFont font, int height)
{
    for (int pixels = QFontInfo(font).pixelSize();
         pixels > 6 && QFontMetrics(font).height() > height;)
        font.setPixelSize(--pixels);
    return font;
}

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
    contentBox.setAccessibleDescription(
        QObject::tr("The text of the file named above. Every change is written to the "
                    "file at once."));
}

} // namespace

FormMain::FormMain(QWidget *parent)
    : QWidget(parent),
      Text1(new QLineEdit(this)),
      Text2(new QPlainTextEdit(this)),
      Timer1(new QTimer(this)),
      m_boxes{QRectF(120, 120, 6975, 270), QRectF(120, 480, 6975, 4335)},
      m_content(new BoxContent(Text2, CodePage::system(), this))
{
    setWindowTitle(QStringLiteral("Sablewick"));

    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabOrder(Text1, Text2);
    Text1->setFocus();

    const double perPixel = twipsPerPixel(*this);
    resize(int(std::lround(createdClientWidth / perPixel)),
           int(std::lround(createdClientHeight / perPixel)));
    placeBoxes();
    styleBoxes(*Text1, *Text2);
    describeBoxes(*Text1, *Text2);

    connect(Timer1, &QTimer::timeout, this, &FormMain::timer1Timer);
    connect(Text2, &QPlainTextEdit::textChanged, this, &FormMain::text2Change);
    Timer1->start(1000);
}

double FormMain::scaleWidth() const
{
    return width() * twipsPerPixel(*this);
}

double FormMain::scaleHeight() const
{
    return height() * twipsPerPixel(*this);
}

void FormMain::timer1Timer()
{
    reloadOnChange(Text1->text(), *Text2, *m_content, LoadedLength);
}

void FormMain::text2Change()
{
    saveOnEdit(Text1->text(), *Text2, *m_content);
}

void FormMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_boxes = laidOut(m_boxes, QSizeF(scaleWidth(), scaleHeight()));
    placeBoxes();
}

void FormMain::placeBoxes()
{
    const double perPixel = twipsPerPixel(*this);
    Text1->setGeometry(twipsToPixels(m_boxes.pathBox, perPixel));
    Text2->setGeometry(twipsToPixels(m_boxes.contentBox, perPixel));
}
