#include "platform/system/xserversize.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

std::optional<QSize> sizeOnTheXServer(const QWindow *window)
{
    // The offscreen platform answers as an X11 application too, without a
    // connection to any server.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // Asking for winId() would create a native window that is not there yet.
    if (!connection || xcb_connection_has_error(connection) || !window || !window->handle())
        return std::nullopt;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_drawable_t(window->winId())),
                                   nullptr),
            &std::free);
    if (!reply)
        return std::nullopt;
    return QSize(reply->width, reply->height);
}
