#pragma once

#include "mirror/unwrittenedits.h"

#include <vector>

class QWidget;

// The program's one question: the window is being closed while files lack
// edits the user made. True when the user chooses to close and drop them;
// keeping the window open is the default.
bool askToDropUnwrittenEdits(QWidget *window, const std::vector<UnwrittenEdits::Failure> &unwritten);
