#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>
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

// The two boxes in logical pixels, as the widgets are placed.
struct PixelBoxes
{
    QRect pathBox;
    QRect contentBox;
};

// Places the boxes on the screen's pixels: each edge is its twips rounded to
// a logical pixel. At a fractional device pixel ratio a logical pixel is not
// a whole number of device pixels, and that rounding alone can leave the
// left, right and bottom margins a device pixel apart on screen; there the
// three edges are moved, by as few logical pixels as will do, to where the
// three margins come out equal (or as near equal as the window's size in
// device pixels allows). An edge that does not stand a margin from the
// window's edge (a box kept at its last size) is left where it is.
PixelBoxes onPixels(const BoxGeometry &boxes, double perPixel, const QSize &deviceClient, double ratio);
