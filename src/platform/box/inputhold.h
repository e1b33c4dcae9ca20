#pragma once

#include <QPointer>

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
class InputHold
{
public:
    explicit InputHold(QPlainTextEdit *box);
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // Whether the box holds the user's input: from the first hold's start
    // until the keys typed meanwhile have gone in.
    static bool holds(const QWidget &box);

    // The box's dynamic property, true while it holds input, for a style
    // sheet to draw the box by.
    static constexpr char heldProperty[] = "inputHeld";

private:
    // Not owned: a hold may outlive its box while a window closes.
    QPointer<HeldInput> m_held;
};
