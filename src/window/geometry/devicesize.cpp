#include "window/geometry/devicesize.h"

#include "platform/system/xserversize.h"

#include <QWidget>

#include <cmath>
#include <optional>

namespace {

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
    if (const std::optional<QSize> onServer = sizeOnTheXServer(window.windowHandle())) {
        if (roundsTo(onServer->width(), logical.width(), ratio)
            && roundsTo(onServer->height(), logical.height(), ratio))
            return *onServer;
    }
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}
