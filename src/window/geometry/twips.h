#pragma once

#include <QRect>
#include <QRectF>

class QWidget;

// Geometry is kept in twips, 1/1440 inch, and shown at the screen's logical
// resolution: 15 twips to the pixel at 96 dpi.
double twipsPerPixel(const QWidget &widget);

QRect twipsToPixels(const QRectF &twips, double perPixel);
