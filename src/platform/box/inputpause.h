#pragma once

#include <QPointer>

class QWidget;

// Disables a widget for as long as it lives, so that it takes no input and
// its handlers can tell the program's own changes from the user's.
//
// Disabling the focused widget would send the keyboard focus on to the next
// one, and it would not come back; the pause hands it back when it ends,
// unless the user has put the focus somewhere else in the meantime.
//
// Pauses nest: the widget takes input again when the last pause ends. A
// load that outlives the handler which started it holds the box's input
// instead (inputhold.h), which keeps the focus where it is.
class InputPause
{
public:
    explicit InputPause(QWidget *widget);
    ~InputPause();
    InputPause(const InputPause &) = delete;
    InputPause &operator=(const InputPause &) = delete;

private:
    // Not owned; a pause may outlive its widget while a window closes.
    QPointer<QWidget> m_widget;
};
