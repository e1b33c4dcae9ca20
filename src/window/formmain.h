#pragma once

#include "window/layout.h"

#include <QWidget>
#include <QtGlobal>

class BoxContent;
class LoadProgress;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

// The program's only window: the path box, the content box below it, and
// the timer that keeps the content box in step with the file.
class FormMain : public QWidget
{
    Q_OBJECT

public:
    explicit FormMain(QWidget *parent = nullptr);

    QLineEdit *const Text1;
    QPlainTextEdit *const Text2;
    QTimer *const Timer1;

    qint32 loadedLength() const { return LoadedLength; }

    // The client area in twips.
    double scaleWidth() const;
    double scaleHeight() const;
    const BoxGeometry &boxGeometry() const { return m_boxes; }

public slots:
    void timer1Timer();
    void text2Change();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBoxes();

    // The size of the file when it was last loaded; written by the reload only.
    qint32 LoadedLength = 0;
    BoxGeometry m_boxes;
    BoxContent *m_content;
    LoadProgress *m_loadProgress;
};
