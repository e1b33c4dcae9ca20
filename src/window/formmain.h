#pragma once

#include "platform/box/contentbox.h"
#include "window/layout.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <optional>

class FileMirror;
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

    // Names the file the window starts on and looks at it at once, as a
    // tick would: its load starts now, not at the timer's first second.
    // Called before the window first shows, so that no key reaches the
    // empty box before the file is taken up. An empty path changes nothing.
    void startOn(const QString &path);

    qint32 loadedLength() const;
    // The file's state behind the box: what tests wait on.
    FileMirror &mirror() { return *m_mirror; }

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

    BoxGeometry m_boxes;
    FileMirror *m_mirror;
    LoadProgress *m_loadProgress;
    bool m_unattendedClose = false;
};
