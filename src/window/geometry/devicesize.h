#pragma once

#include <QSize>

class QWidget;

// The size of a window's client area in device pixels, as the screen shows
// it. At a fractional scale a window manager may give a window a size that no
// whole number of logical pixels makes (302 pixels at 1.25 is 241.6 logical
// ones); the toolkit reports a rounded logical size, and only the X server
// knows the real one. Where there is no X server to ask, or it answers
// something the logical size cannot have come from, the logical size times
// the device pixel ratio, rounded, which is how the toolkit sizes the windows
// it creates.
QSize deviceClientSize(const QWidget &window);
