#pragma once

#include "mirror/unwrittenedits.h"
#include "platform/box/contentbox.h"
#include "window/layout.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <optional>

class BoxContent;
class LoadProgress;
class QLineEdit;
class QTimer;

// The program's only window: the path box, the content box below it, and
// the timer that keeps the content box in step with the file.
class FormMain : public QWidget
{
    Q_OBJECT

public:
    explicit FormMain(QWidget *parent = nullptr);

    QLineEdit *const Text1;
    ContentBox *const Text2;
    QTimer *const Timer1;

    qint32 loadedLength() const { return LoadedLength; }

    // The client area in twips.
    double scaleWidth() const;
    double scaleHeight() const;
    const BoxGeometry &boxGeometry() const { return m_boxes; }

    // Why a file does not hold an edit the user made (the box's own first);
    // empty while every file holds them.
    std::optional<QString> saveFailure() const;
    // Why the file named above cannot be shown; empty while it can.
    std::optional<QString> showFailure() const;

public slots:
    void timer1Timer();
    void text2Change();
    // Closes the window when nobody is there to answer a question: an
    // edit that still cannot be saved is dropped.
    void closeUnattended();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void placeBoxes();
    void showState();

    // The file's size when the reload last took it up, shown or not (see
    // reloadOnChange); written by the reload only.
    qint32 LoadedLength = 0;
    BoxGeometry m_boxes;
    BoxContent *m_content;
    LoadProgress *m_loadProgress;
    bool m_unattendedClose = false;
    std::optional<UnwrittenEdits::Failure> m_notShown;
};
