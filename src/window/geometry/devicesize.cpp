#include "window/geometry/devicesize.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

std::optional<QSize> sizeOnTheXServer(const QWidget &window)
{
    // The offscreen platform answers as an X11 application too, without a
    // connection to any server.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // Asking for winId() would create a native window that is not there yet.
    if (!connection || xcb_connection_has_error(connection) || !window.windowHandle()
        || !window.windowHandle()->handle())
        return std::nullopt;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_drawable_t(window.winId())),
                                   nullptr),
            &std::free);
    if (!reply)
        return std::nullopt;
    return QSize(reply->width, reply->height);
}

// Whether the toolkit, rounding the device size to logical pixels, would have
// come to this logical size: if not, the server already holds a later size.
bool roundsTo(int device, int logical, double ratio)
{
    return std::lround(device / ratio) == logical;
}

} // namespace

QSize deviceClientSize(const QWidget &window)
{
    const double ratio = window.devicePixelRatioF();
    const QSize logical = window.size();
    if (const std::optional<QSize> onServer = sizeOnTheXServer(window)) {
        if (roundsTo(onServer->width(), logical.width(), ratio)
            && roundsTo(onServer->height(), logical.height(), ratio))
            return *onServer;
    }
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}
