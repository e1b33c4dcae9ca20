#pragma once

#include "mirror/mirroredbox.h"
#include "mirror/merge.h"
#include "mirror/quietchange.h"

#include <QByteArray>

class QPlainTextEdit;

// Makes the box show the text of `fileBytes`, changing only the part that
// differs. With keepUndo the change is one step the user can undo; without
// it the undo history is cleared, and the caret stays at its offset.
// `merge`, when the bytes are a merge with the user's edits, tells where
// the user's caret goes.
void showInBox(QPlainTextEdit &box, MirroredBox &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy = ShownBy::Reload, const Merge *merge = nullptr);

// Shows a save's merge of the file's bytes from `start`, the start of a
// line, on: the box's bytes before it stay as they are. The change is one
// step the user can undo, and the caret stays with the user's text. False,
// with nothing shown, while a load shows only the text's end and the merge
// starts before it.
bool showMergedTail(QPlainTextEdit &box, MirroredBox &content, qsizetype start, const Merge &merge,
                    ShownBy shownBy = ShownBy::Save);

// Shows another program's change to the document, from the base to
// `fileBytes`, merged with the user's edits that the file does not hold
// yet, as showInBox does. The user's unfinished last line stays whole at
// the end, as in a save.
void showMergedWithBox(QPlainTextEdit &box, MirroredBox &content, const QByteArray &fileBytes, bool keepUndo);
