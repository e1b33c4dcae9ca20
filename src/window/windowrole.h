#pragma once

class QWidget;

// Tells screen readers that the program's window is a frame, the role of an
// application's top-level window, named by its caption. Qt takes a top-level
// QWidget that is neither a main window nor a dialog for a plain filler, which
// a screen reader does not announce as a window at all.
void showAsFrame(QWidget &window);
