#pragma once

#include "platform/inputpause.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QSignalBlocker>

class BoxContent;

// Makes the box show the text of `fileBytes`, changing only the part that
// differs. With keepUndo the change is one step the user can undo; without
// it the undo history is cleared.
//
// The save must not take the change for the user's. The reload disables the
// box meanwhile, as around every text it sets. The save, which runs inside
// the user's own edit, silences the box's change notice instead: disabling
// the box there would make the edit's own handling lay out the whole text
// again to show the caret.
enum class ShownBy { Reload, Save };
void showInBox(QPlainTextEdit &box, BoxContent &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy = ShownBy::Reload);

// Makes a change the program itself shows in the box, kept from the save as
// above.
template <typename Change>
void changeQuietly(QPlainTextEdit &box, ShownBy shownBy, Change &&change)
{
    if (shownBy == ShownBy::Save) {
        const QSignalBlocker silent(&box);
        change();
        return;
    }
    const InputPause pause(&box);
    change();
}

// Another program's change to the document, from the base to `fileBytes`,
// merged with the user's edits that the file does not hold yet.
QByteArray mergedWithBox(const BoxContent &content, const QByteArray &fileBytes);
