#pragma once

class QWidget;

// Disables a widget for as long as it lives, so that it takes no input and
// its handlers can tell the program's own changes from the user's.
//
// Disabling the focused widget would send the keyboard focus on to the next
// one, and it would not come back; the pause hands it back when it ends.
class InputPause
{
public:
    explicit InputPause(QWidget *widget);
    ~InputPause();
    InputPause(const InputPause &) = delete;
    InputPause &operator=(const InputPause &) = delete;

private:
    QWidget *m_widget;
    bool m_hadFocus;
};
