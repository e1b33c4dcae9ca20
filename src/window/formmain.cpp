#include "window/formmain.h"

#include "mirror/boxcontent.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/codepage.h"
#include "platform/contentbox.h"
#include "platform/twips.h"
#include "window/boxlook.h"
#include "window/closequestion.h"
#include "window/loadprogress.h"
#include "window/savewarning.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace {

constexpr double createdClientWidth = 7185;
constexpr double createdClientHeight = 4845;

} // namespace

FormMain::FormMain(QWidget *parent)
    : QWidget(parent),
      Text1(new QLineEdit(this)),
      Text2(new ContentBox(this)),
      Timer1(new QTimer(this)),
      m_boxes{QRectF(120, 120, 6975, 270), QRectF(120, 480, 6975, 4335)},
      m_content(new BoxContent(Text2, CodePage::system(), this)),
      m_loadProgress(new LoadProgress(this))
{
    setWindowTitle(QStringLiteral("Sablewick"));
    Text2->setLineEndSource([this] { return m_content->lineEnd(); });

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
    // A save that failed is tried again before anything else, until it
    // goes through or a new edit saves.
    if (m_content->hasUnwrittenEdit())
        save(m_unsavedPath);
    reloadOnChange(Text1->text(), *Text2, *m_content, LoadedLength);
    showSaveState(*Text2, saveFailure());
}

void FormMain::text2Change()
{
    save(Text1->text());
}

void FormMain::save(const QString &path)
{
    if (const std::optional<QString> failure = saveOnEdit(path, *Text2, *m_content)) {
        m_unsavedPath = path;
        m_failure = *failure;
    }
    showSaveState(*Text2, saveFailure());
}

std::optional<QString> FormMain::saveFailure() const
{
    if (!m_content->hasUnwrittenEdit())
        return std::nullopt;
    return m_failure;
}

void FormMain::closeUnattended()
{
    m_unattendedClose = true;
    close();
}

void FormMain::closeEvent(QCloseEvent *event)
{
    if (m_content->hasUnwrittenEdit()) {
        save(m_unsavedPath);
        if (const std::optional<QString> failure = saveFailure();
            failure && !m_unattendedClose && !askToDropUnsavedEdit(this, m_unsavedPath, *failure)) {
            event->ignore();
            return;
        }
    }
    event->accept();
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
