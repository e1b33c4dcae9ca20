#pragma once

#include <QString>

#include <optional>

class BoxContent;
class QPlainTextEdit;

// Writes the box's whole text after the user's edit, unless the box is
// disabled: then the change is the program's own.
//
// The edit goes into the file whose text the box shows. The path typed
// above takes it instead when it names no file yet or an empty one: the
// user names a new file to make it from the box. A file whose text the box
// has never shown is never written over: an edit made after its path was
// typed but before the next tick shows it belongs to the file the box
// shows, and text typed before any file was shown waits for the tick that
// shows one, and joins its text.
//
// When another program has written the file since the box last took or
// wrote it (its size is no longer the base's), its change is merged with
// the user's edits, the file gets the merged text, and the box shows it.
//
// Returns why the file does not hold the box's text, in the system's own
// words, or nothing when the save went through (or there was none to make).
// A failure is also kept with the content's unwritten edits, for the retry.
std::optional<QString> saveOnEdit(const QString &typedPath, QPlainTextEdit &box, BoxContent &content);

// Tries again to write every edit that a file lacks: the box's, into the
// file it was for, and those pending for files the box no longer shows.
void retryUnwritten(QPlainTextEdit &box, BoxContent &content);
