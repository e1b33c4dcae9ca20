#include "platform/inputpause.h"

#include <QWidget>

InputPause::InputPause(QWidget *widget)
    : m_widget(widget), m_hadFocus(widget->hasFocus())
{
    // Clearing the focus first keeps setEnabled() from moving it elsewhere,
    // where the path box would select all of its text on receiving it.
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
