/*
 * Gives marked top-level widgets an accessible interface of their own, through a factory that
 * declines everything else.
 */
#include "window/windowrole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const frameProperty = "sablewickFrame";

QAccessibleInterface *frameInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->isWindow() || !widget->property(frameProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void showAsFrame(QWidget &window)
{
    // Qt caches an interface once made, so a mark set after the first query would not change the
    // role.
    window.setProperty(frameProperty, true);
    // Qt keeps each factory once, however often it is installed.
    QAccessible::installFactory(frameInterface);
}
