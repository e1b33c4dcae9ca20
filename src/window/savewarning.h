#pragma once

#include "mirror/unwrittenedits.h"

#include <vector>

class QPlainTextEdit;

// Shows, quietly, whether a file lacks an edit the user made: a frame in a
// warning colour, and a tooltip and a screen reader's description that name
// each such file and say why it could not be written. No dialog: the user
// may be typing.
void showSaveState(QPlainTextEdit &contentBox, const std::vector<UnwrittenEdits::Failure> &unsaved);
