#include "platform/box/inputpause.h"

#include <QVariant>
#include <QWidget>

namespace {

// Kept on the widget itself, so that nested pauses agree on them.
constexpr char pausesProperty[] = "_sablewick_inputPauses";
constexpr char hadFocusProperty[] = "_sablewick_hadFocus";

} // namespace

InputPause::InputPause(QWidget *widget) : m_widget(widget)
{
    const int pauses = widget->property(pausesProperty).toInt();
    widget->setProperty(pausesProperty, pauses + 1);
    if (pauses > 0)
        return;
    // Clearing the focus first keeps setEnabled() from moving it elsewhere,
    // where the path box would select all of its text on receiving it. A
    // window in the background remembers its focus widget too, and would
    // lose it just the same: hence not hasFocus().
    const bool hadFocus = widget->window()->focusWidget() == widget;
    widget->setProperty(hadFocusProperty, hadFocus);
    if (hadFocus)
        widget->clearFocus();
    widget->setEnabled(false);
}

InputPause::~InputPause()
{
    if (!m_widget)
        return;
    const int pauses = m_widget->property(pausesProperty).toInt() - 1;
    m_widget->setProperty(pausesProperty, pauses > 0 ? QVariant(pauses) : QVariant());
    if (pauses > 0)
        return;
    m_widget->setEnabled(true);
    // A long load gives the user time to click into another box: the focus
    // stays where they put it.
    if (m_widget->property(hadFocusProperty).toBool() && !m_widget->window()->focusWidget())
        m_widget->setFocus(Qt::OtherFocusReason);
    m_widget->setProperty(hadFocusProperty, QVariant());
}
