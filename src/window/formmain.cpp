/*
 * Ties the two boxes, the timer and the mirror together in one window. Each timer tick and each
 * change of the text box hands the path box's current text to the mirror, whose state changes come
 * back to be shown on the content box. Closing asks the mirror first and can be refused while
 * edits remain unwritten. The layout is held in twips and turned into pixels whenever the boxes
 * are placed.
 */
#include "window/formmain.h"

#include "mirror/mirroredbox.h"
#include "mirror/filemirror.h"
#include "platform/codepage/codepage.h"
#include "platform/box/contentbox.h"
#include "window/geometry/devicesize.h"
#include "window/geometry/twips.h"
#include "window/boxlook.h"
#include "window/closequestion.h"
#include "window/filedrop.h"
#include "window/loadprogress.h"
#include "window/pathcompletion.h"
#include "window/savewarning.h"
#include "window/windowrole.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace {

// The client area in twips: at 96 dpi, with 15 twips to a pixel, 7185 by 4845 comes to 479 by 323
// pixels.
constexpr double createdClientWidth = 7185;
constexpr double createdClientHeight = 4845;

} // namespace

FormMain::FormMain(QWidget *parent)
    : QWidget(parent),
      Text1(new QLineEdit(this)),
      Text2(new ContentBox(this)),
      Timer1(new QTimer(this)),
      m_boxes{QRectF(120, 120, 6975, 270), QRectF(120, 480, 6975, 4335)},
      m_mirror(new FileMirror(Text2, CodePage::system(), this)),
      m_loadProgress(new LoadProgress(this))
{
    setWindowTitle(QStringLiteral("Sablewick"));
    showAsFrame(*this);
    Text2->setLineEndSource([this] { return m_mirror->content().lineEnd(); });

    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabOrder(Text1, Text2);
    Text1->setFocus();

    const double perPixel = twipsPerPixel(*this);
    resize(int(std::lround(createdClientWidth / perPixel)), int(std::lround(createdClientHeight / perPixel)));
    // The boxes need their sizes before styling, which picks the font by the path box's height:
    // 270 twips are 18 pixels at 96 dpi, less 2 for the border.
    placeBoxes();
    styleBoxes(*Text1, *Text2);
    describeBoxes(*Text1, *Text2);
    takeFileDrops(*this, *Text1, *Text2);
    offerPathCompletion(*Text1);

    connect(Timer1, &QTimer::timeout, this, &FormMain::timer1Timer);
    connect(Text2, &QPlainTextEdit::textChanged, this, &FormMain::text2Change);
    connect(&m_mirror->content(), &MirroredBox::loadProgress, m_loadProgress, &LoadProgress::follow);
    connect(m_mirror, &FileMirror::stateChanged, this, &FormMain::showState);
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

qint32 FormMain::loadedLength() const
{
    return m_mirror->loadedLength();
}

void FormMain::startOn(const QString &path)
{
    // The path goes in first, because the tick below reads it back from the box.
    Text1->setText(path);
    // The timer's first look comes a second after the window is made: a
    // second the user would wait for nothing. It ticks on as before.
    if (!path.isEmpty())
        timer1Timer();
}

void FormMain::timer1Timer()
{
    m_mirror->tick(Text1->text());
}

void FormMain::showState()
{
    showSaveState(*Text2, m_mirror->saveFailures(), m_mirror->showFailure());
}

void FormMain::text2Change()
{
    m_mirror->edit(Text1->text());
}

std::optional<QString> FormMain::saveFailure() const
{
    const std::vector<UnwrittenEdits::Failure> unwritten = m_mirror->saveFailures();
    if (unwritten.empty())
        return std::nullopt;
    // Several files may lack edits; only the first one's reason is given here.
    return unwritten.front().reason;
}

std::optional<QString> FormMain::showFailure() const
{
    if (!m_mirror->showFailure())
        return std::nullopt;
    return m_mirror->showFailure()->reason;
}

void FormMain::closeUnattended()
{
    // Set before close(), which runs closeEvent() before it returns: the flag is what keeps the
    // question from being asked.
    m_unattendedClose = true;
    close();
}

void FormMain::closeEvent(QCloseEvent *event)
{
    const std::vector<UnwrittenEdits::Failure> unwritten = m_mirror->close(m_unattendedClose);
    if (!unwritten.empty() && !m_unattendedClose) {
        if (!askToDropUnwrittenEdits(this, unwritten)) {
            // Refusing the event keeps the window open, and returning here leaves the unwritten
            // edits with the mirror instead of dropping them.
            event->ignore();
            return;
        }
        m_mirror->dropUnwritten();
    }
    event->accept();
}

void FormMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize starts from the boxes the last one left, still in twips, not from pixel
    // positions already rounded.
    m_boxes = laidOut(m_boxes, QSizeF(scaleWidth(), scaleHeight()));
    placeBoxes();
}

void FormMain::placeBoxes()
{
    const PixelBoxes placed =
            onPixels(m_boxes, twipsPerPixel(*this), deviceClientSize(*this), devicePixelRatioF());
    Text1->setGeometry(placed.pathBox);
    Text2->setGeometry(placed.contentBox);
    // Comes last, as it takes the geometry the content box has just been given.
    m_loadProgress->placeOver(Text2->geometry());
}
