#pragma once

#include <QPointer>

#include <functional>

class QEvent;
class QPlainTextEdit;
class QWidget;
class HeldInput;

// Holds what the user types into a text box for as long as it lives, while
// the program puts a long text into the box over many passes of the event
// loop: no key can land in a half-set text, and the box's change notices
// meanwhile are the program's own.
//
// Unlike a disabled box, a held one keeps the keyboard focus, so keys go
// on reaching it and not the box next in line. They are kept in the order
// typed and go into the box once the last hold ends, each where the caret
// then stands, as if the text had been there when it was typed. Clicks,
// drops and the context menu, which would act on the half-set text, are
// refused meanwhile. The box greys its text out while it holds keys.
//
// Holds nest: a load that reads its file first and then sets its text in
// slices holds the box from the read's start to the last slice.
//
// A load whose text after some position is already whole (the end of a
// file, shown while the rest goes in before it) lets keys through that
// cannot change the text before that position: passKeys(). The rule is the
// box's, whichever hold is the outer one: while it is set, each key goes
// into the box at once when it passes and nothing is held before it; the
// first that does not pass is held, with every key after it, until the last
// hold ends. Keys held before the rule was set are tried by it, in order,
// up to the first that does not pass. Clicks stay refused.
class InputHold
{
public:
    explicit InputHold(QPlainTextEdit *box);
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // From now until this hold ends, the box takes the keys that cannot
    // change its text before the position `editableFrom()` tells, asked
    // afresh for each key:
    //  - keys that only move the caret or select (arrows, Home, End, the
    //    page keys, the document's start and end, with or without Shift),
    //    Select All, Copy, and modifier keys alone pass wherever the caret
    //    is, and so does a key's release, which changes nothing;
    //  - Backspace, with any modifiers, passes while the caret and the
    //    selection's anchor are both after that position, since at it
    //    Backspace would remove the line end before it;
    //  - every other key, and input-method text, passes while both are at
    //    or after it (a commit that replaces text before the caret, as
    //    some input methods send, only where that text is too).
    void passKeys(std::function<qsizetype()> editableFrom);

    // Whether the box holds the user's input: from the first hold's start
    // until the keys typed meanwhile have gone in. Still true while keys
    // pass (passKeys): the box's text is still going in.
    static bool holds(const QWidget &box);
    // Whether a key the box is given now goes into it at once, as far as
    // the holds go: no hold, or keys passing with none held.
    static bool takesKeys(const QWidget &box);

    // The box's dynamic property, true while it holds keys or would hold
    // one typed at the caret (not while keys pass there and none is held),
    // for a style sheet to draw the box by.
    static constexpr char heldProperty[] = "inputHeld";

private:
    // Not owned: a hold may outlive its box while a window closes.
    QPointer<HeldInput> m_held;
};
