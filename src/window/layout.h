#pragma once

#include <QRectF>
#include <QSizeF>

// Where the two boxes stand, in twips from the client area's top-left corner.
struct BoxGeometry
{
    QRectF pathBox;
    QRectF contentBox;
};

// Stretches both boxes to the client area's width and the content box to its
// height, keeping 120 twips free at the left, the right and below. A size
// that would come out negative is not set: that box keeps its last one.
BoxGeometry laidOut(const BoxGeometry &boxes, const QSizeF &clientTwips);
