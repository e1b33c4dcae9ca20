#pragma once

#include "platform/box/inputpause.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>

// Who shows a change in the box: the save must not take a change the
// program itself makes for the user's. The reload disables the box
// meanwhile, as around every text it sets. The save, whose merge is shown
// when the writer's outcome comes back, while the user may be typing,
// silences the box's change notice instead and leaves the box enabled.
enum class ShownBy { Reload, Save };

// Makes such a change, kept from the save.
template<typename Change>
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
