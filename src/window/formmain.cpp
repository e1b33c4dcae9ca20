#include "window/formmain.h"

#include "mirror/boxcontent.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/codepage.h"
#include "platform/twips.h"
#include "window/boxlook.h"
#include "window/loadprogress.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>

namespace {

constexpr double createdClientWidth = 7185;
constexpr double createdClientHeight = 4845;

} // namespace

FormMain::FormMain(QWidget *parent)
    : QWidget(parent),
      Text1(new QLineEdit(this)),
      Text2(new QPlainTextEdit(this)),
      Timer1(new QTimer(this)),
      m_boxes{QRectF(120, 120, 6975, 270), QRectF(120, 480, 6975, 4335)},
      m_content(new BoxContent(Text2, CodePage::system(), this)),
      m_loadProgress(new LoadProgress(this))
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
    connect(m_content, &BoxContent::loadProgress, m_loadProgress, &LoadProgress::follow);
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
    m_loadProgress->placeOver(Text2->geometry());
}
