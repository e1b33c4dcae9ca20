#pragma once

// What is measured: the program's window, or the reload and the save wired
// as the window wires them, in a window of the same shape.

#include "mirror/mirroredbox.h"
#include "mirror/filemirror.h"
#include "platform/box/contentbox.h"
#include "window/formmain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace bench {

// Where the window puts its boxes, taken from the window itself.
struct Shape
{
    QSize window;
    QRect pathBox;
    QRect contentBox;
};

Shape windowShape();

void likeContentBox(QPlainTextEdit *box, const Shape &shape);

// Typing goes to the focused box of the active window, as a person's would:
// the caret, its blinking and the scrolling to it are part of a keystroke.
void activate(QWidget *window, QWidget *box);

// The program as measured: a shown window with the two boxes, the save on
// every change of the content box, and a tick that runs the reload.
class Subject
{
public:
    virtual ~Subject() = default;
    virtual QWidget *window() = 0;
    virtual ContentBox *box() = 0;
    // A tick and the load it starts, to the end: a long text goes into the
    // box over several passes of the event loop.
    void tick();
    // Only the tick: a long load goes on from the event loop.
    virtual void startTick() = 0;
    virtual qint32 loadedLength() const = 0;
    // Waits until the writer has put every key typed so far into the file:
    // a key is written away from the window, and a keystroke's save is the
    // key and its write.
    virtual void settleWrites() = 0;
    // A key typed into the box, and its save.
    void type();
    // The first tick's load, to the end, with the caret then put at the end
    // of the text; fails the run unless the box shows `text`, the file's
    // `bytes` bytes.
    void loadOrFail(const QString &path, qint64 bytes, const QString &text);
};

// The program's own window, in the locale's code page. Its timer is stopped:
// the benchmark ticks by hand.
class FormMainSubject : public Subject
{
public:
    explicit FormMainSubject(const QString &path)
    {
        m_form.Timer1->stop();
        m_form.Text1->setText(path);
        m_form.show();
    }
    QWidget *window() override { return &m_form; }
    ContentBox *box() override { return m_form.Text2; }
    void startTick() override { m_form.timer1Timer(); }
    qint32 loadedLength() const override { return m_form.loadedLength(); }
    void settleWrites() override { m_form.mirror().settle(); }
    // The window's own timer, at the program's interval: the event loop
    // ticks it as it does in use.
    void runTimer() { m_form.Timer1->start(); }
    bool saveFailed() const { return m_form.saveFailure().has_value(); }

private:
    FormMain m_form;
};

// The same two directions wired as the window wires them, in a window of the
// same shape, with the code page named.
class WiredSubject : public Subject
{
public:
    WiredSubject(const QString &path, const QByteArray &codePage, const Shape &shape);
    ~WiredSubject() override;
    QWidget *window() override { return &m_window; }
    ContentBox *box() override { return m_box; }
    void startTick() override;
    qint32 loadedLength() const override { return m_mirror.loadedLength(); }
    void settleWrites() override { m_mirror.settle(); }

private:
    QString m_path;
    QWidget m_window;
    QLineEdit *m_pathBox;
    ContentBox *m_box;
    FileMirror m_mirror;
    QMetaObject::Connection m_save;
};

} // namespace bench
