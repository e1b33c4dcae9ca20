#pragma once

#include <QString>

#include <optional>

class QPlainTextEdit;

// Shows, quietly, whether the content box holds an edit that the file does
// not: a frame in a warning colour, and a tooltip and a screen reader's
// description that say why the file could not be written. No dialog: the
// user may be typing.
void showSaveState(QPlainTextEdit &contentBox, const std::optional<QString> &failure);
