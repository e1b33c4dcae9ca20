#include "window/geometry/twips.h"

#include <QWidget>

#include <cmath>

double twipsPerPixel(const QWidget &widget)
{
    const int dpi = widget.logicalDpiX();
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

QRect twipsToPixels(const QRectF &twips, double perPixel)
{
    // Round the edges, not the sizes, so that boxes laid out edge to edge in
    // twips stay edge to edge in pixels.
    const int left = int(std::lround(twips.left() / perPixel));
    const int top = int(std::lround(twips.top() / perPixel));
    const int right = int(std::lround((twips.left() + twips.width()) / perPixel));
    const int bottom = int(std::lround((twips.top() + twips.height()) / perPixel));
    return QRect(left, top, right - left, bottom - top);
}
