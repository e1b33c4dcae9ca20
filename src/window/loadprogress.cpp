#include "window/loadprogress.h"

#include <QRect>

#include <algorithm>

namespace {

constexpr int shownAfterMs = 500;
constexpr int thickness = 4;

} // namespace

LoadProgress::LoadProgress(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 1000);
    setTextVisible(false);
    setStyleSheet(QStringLiteral("QProgressBar { border: none; background: palette(base); }"
                                 "QProgressBar::chunk { background: palette(highlight); }"));
    setAccessibleName(tr("Loading the file"));
    hide();
    m_delay.setSingleShot(true);
    m_delay.setInterval(shownAfterMs);
    connect(&m_delay, &QTimer::timeout, this, &QWidget::show);
}

void LoadProgress::follow(qint64 done, qint64 total)
{
    if (total <= 0 || done >= total) {
        m_delay.stop();
        hide();
        return;
    }
    // A load that reads its file first and then sets its text starts twice;
    // the bar is due half a second after the first.
    if (done == 0 && !isVisible() && !m_delay.isActive())
        m_delay.start();
    const int permille = int(done * 1000 / total);
    if (permille == value() && !accessibleDescription().isEmpty())
        return;
    setValue(permille);
    setAccessibleDescription(tr("%1% of the file's text is in the box below. The box takes input again "
                                "once all of it is there.")
                                     .arg(permille / 10));
}

void LoadProgress::placeOver(const QRect &contentBox)
{
    // Inside the box's one-pixel border, so that the border still frames it.
    setGeometry(contentBox.x() + 1, contentBox.y() + 1, std::max(0, contentBox.width() - 2), thickness);
}
