#pragma once

#include "mirror/savejob.h"
#include "mirror/unwrittenedits.h"

#include <QString>

#include <optional>

class MirroredBox;
class QPlainTextEdit;

// The save on the window's side: which file the user's edits go to, and
// what the box and the unwritten edits make of the writer's outcome. The
// writing itself is the writer's (mergedwrite.h).
//
// The edit goes into the file whose text the box shows. The path typed
// above takes it instead when it names no file yet or an empty one: the
// user names a new file to make it from the box. A file whose text the box
// has never shown is never written over: an edit made after its path was
// typed but before the next tick shows it belongs to the file the box
// shows, and text typed before any file was shown waits for the tick that
// shows one, and joins its text.
//
// Returns the write to hand to the writer, or nothing when there is none
// to make; an edit that must wait keeps why with the unwritten edits.
std::optional<SaveJob> boxSaveJob(const QString &typedPath, MirroredBox &content);

// Where the box's unwritten edits are tried again without a key: the file
// the box shows; with none shown yet, where the edit was last meant to go,
// so that no file is made at a path half typed. Empty when there is none.
std::optional<QString> boxRetryPath(const MirroredBox &content);

// Takes the writer's outcome of a job for the box's edits. When another
// program had written the file since the base, the writer merged its change
// with the user's edits, and the box shows the merge, whether or not the
// file took it, unless the user has typed since the job was handed over:
// the box then keeps its text, and the next write merges again. A failure
// is kept with the unwritten edits, for the retry.
void takeBoxOutcome(const SaveJob &job, SaveOutcome outcome, QPlainTextEdit &box, MirroredBox &content);

// The same for an edit pending for a file the box no longer shows. True
// once the file holds it.
SaveJob pendingSaveJob(const UnwrittenEdits::Pending &edit);
bool takePendingOutcome(UnwrittenEdits::Pending &edit, SaveOutcome outcome);
