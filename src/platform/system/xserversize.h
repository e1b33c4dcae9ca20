#pragma once

#include <QSize>

#include <optional>

class QWindow;

// The size of a window's client area in device pixels as the X server holds
// it, or nothing where the program does not run on an X server, the window
// has no native window yet, or the server does not answer.
std::optional<QSize> sizeOnTheXServer(const QWindow *window);
