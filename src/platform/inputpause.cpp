#include "platform/inputpause.h"

#include <QWidget>

InputPause::InputPause(QWidget *widget)
    : m_widget(widget), m_hadFocus(widget->window()->focusWidget() == widget)
{
    // Clearing the focus first keeps setEnabled() from moving it elsewhere,
    // where the path box would select all of its text on receiving it. A
    // window in the background remembers its focus widget too, and would
    // lose it just the same: hence not hasFocus().
    if (m_hadFocus)
        m_widget->clearFocus();
    m_widget->setEnabled(false);
}

InputPause::~InputPause()
{
    m_widget->setEnabled(true);
    if (m_hadFocus)
        m_widget->setFocus(Qt::OtherFocusReason);
}
