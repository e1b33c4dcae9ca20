#pragma once

#include <QProgressBar>
#include <QTimer>

class QRect;

// A thin bar over the top edge of the content box that shows how much of a
// long text is in the box so far, while the box takes no input. It appears
// only once a load has taken half a second, so that an ordinary load does
// not flash it, and tells a screen reader what it stands for.
class LoadProgress : public QProgressBar
{
    Q_OBJECT

public:
    explicit LoadProgress(QWidget *parent);

    // Follows a load as the mirror tells it: (0, total) when it starts,
    // (total, total) once the whole text is in the box.
    void follow(qint64 done, qint64 total);

    // Lies along the inside of the content box's top border.
    void placeOver(const QRect &contentBox);

private:
    QTimer m_delay;
};
