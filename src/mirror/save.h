#pragma once

#include <QString>

#include <optional>

class BoxContent;
class QPlainTextEdit;

// Writes the box's whole text into the file at the path, unless the box is
// disabled: then the change is the program's own.
//
// When the path names the document the box shows, and the file's size is
// no longer the base's, another program has written it since: its change
// is merged with the user's edits, the file gets the merged text, and the
// box shows it.
//
// Returns why the file does not hold the box's text, in the system's own
// words, or nothing when the save went through (or there was none to make).
std::optional<QString> saveOnEdit(const QString &path, QPlainTextEdit &box, BoxContent &content);
