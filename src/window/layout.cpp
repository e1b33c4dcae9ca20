#include "window/layout.h"

#include "window/geometry/twips.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <tuple>

namespace {

// A text box refuses a negative size and keeps the one it has.
void setIfNotNegative(double &size, double wanted)
{
    if (wanted >= 0)
        size = wanted;
}

// The device pixel a logical edge falls on: painting fills a device pixel
// that an edge covers at least half of.
int onDevice(int logical, double ratio)
{
    return int(std::lround(logical * ratio));
}

// The margins on screen, in device pixels, that the content box's left,
// right and bottom edges leave; an edge that stands no margin from the
// window's edge counts as the left one.
struct Margins
{
    int left, right, bottom;

    int spread() const { return std::max({left, right, bottom}) - std::min({left, right, bottom}); }
    double off(double wanted) const
    {
        return std::abs(left - wanted) + std::abs(right - wanted) + std::abs(bottom - wanted);
    }
};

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

PixelBoxes onPixels(const BoxGeometry &boxes, double perPixel, const QSize &deviceClient, double ratio)
{
    PixelBoxes placed{twipsToPixels(boxes.pathBox, perPixel), twipsToPixels(boxes.contentBox, perPixel)};
    const QRect content = placed.contentBox;
    const int left = content.left();
    const int right = content.left() + content.width();
    const int bottom = content.top() + content.height();

    // The margin the twips ask for, in device pixels; an edge further than
    // a couple of pixels from it stands where the window was too small.
    const double wanted = boxes.contentBox.left() / perPixel * ratio;
    const double slack = 2 * ratio + 1;
    const bool rightIsMargin = std::abs(deviceClient.width() - right * ratio - wanted) <= slack;
    const bool bottomIsMargin = std::abs(deviceClient.height() - bottom * ratio - wanted) <= slack;

    const auto marginsFor = [&](int l, int r, int b) {
        const int onLeft = onDevice(left + l, ratio);
        return Margins{onLeft, rightIsMargin ? deviceClient.width() - onDevice(right + r, ratio) : onLeft,
                       bottomIsMargin ? deviceClient.height() - onDevice(bottom + b, ratio) : onLeft};
    };
    // Most even first, then nearest the twips, then fewest pixels moved.
    const auto cost = [&](int l, int r, int b) {
        const Margins m = marginsFor(l, r, b);
        return std::make_tuple(m.spread(), m.off(wanted), std::abs(l) + std::abs(r) + std::abs(b));
    };

    // Two logical pixels either way reach every device pixel near an edge
    // at any ratio up to 2.
    const int reach = 2;
    const int rightReach = rightIsMargin ? reach : 0;
    const int bottomReach = bottomIsMargin ? reach : 0;
    int bestL = 0, bestR = 0, bestB = 0;
    for (int l = -reach; l <= reach; ++l) {
        for (int r = -rightReach; r <= rightReach; ++r) {
            for (int b = -bottomReach; b <= bottomReach; ++b) {
                if (right + r < left + l || bottom + b < content.top())
                    continue;
                if (cost(l, r, b) < cost(bestL, bestR, bestB)) {
                    bestL = l;
                    bestR = r;
                    bestB = b;
                }
            }
        }
    }

    // Both boxes share their left and right edges.
    for (QRect *box : {&placed.pathBox, &placed.contentBox}) {
        const bool sharesRight = box->left() + box->width() == right;
        box->setLeft(left + bestL);
        if (sharesRight)
            box->setRight(right + bestR - 1);
    }
    placed.contentBox.setBottom(bottom + bestB - 1);
    return placed;
}
