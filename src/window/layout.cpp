#include "window/layout.h"

namespace {

// A text box refuses a negative size and keeps the one it has.
void setIfNotNegative(double &size, double wanted)
{
    if (wanted >= 0)
        size = wanted;
}

} // namespace

BoxGeometry laidOut(const BoxGeometry &boxes, const QSizeF &clientTwips)
{
    BoxGeometry result = boxes;
    double pathWidth = result.pathBox.width();
    double contentWidth = result.contentBox.width();
    double contentHeight = result.contentBox.height();

    setIfNotNegative(pathWidth, clientTwips.width() - 240);
    setIfNotNegative(contentWidth, clientTwips.width() - 240);
    setIfNotNegative(contentHeight, clientTwips.height() - result.contentBox.top() - 120);

    result.pathBox.setWidth(pathWidth);
    result.contentBox.setWidth(contentWidth);
    result.contentBox.setHeight(contentHeight);
    return result;
}
