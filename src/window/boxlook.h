#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;

// How the two boxes look: one thin border of their own and a font whose line
// fits the path box's height.
void styleBoxes(QLineEdit &pathBox, QPlainTextEdit &contentBox);

// Names and descriptions that tell the two boxes apart to a screen reader.
void describeBoxes(QLineEdit &pathBox, QPlainTextEdit &contentBox);

// What the content box is, for a screen reader, while its text is saved.
QString contentBoxDescription();
