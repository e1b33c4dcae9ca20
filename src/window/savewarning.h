#pragma once

#include "mirror/unwrittenedits.h"

#include <optional>
#include <vector>

class QPlainTextEdit;

// Shows, quietly, whether a file lacks an edit the user made, or the file
// named cannot be shown: a frame in a warning colour, and a tooltip and a
// screen reader's description that name each such file and say why. No
// dialog: the user may be typing.
void showSaveState(QPlainTextEdit &contentBox, const std::vector<UnwrittenEdits::Failure> &unwritten,
                   const std::optional<UnwrittenEdits::Failure> &notShown = std::nullopt);
