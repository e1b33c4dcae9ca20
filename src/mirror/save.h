#pragma once

#include <QString>

class BoxContent;
class QPlainTextEdit;

// Writes the box's whole text into the file at the path, unless the box is
// disabled: then the change is the reload's own.
void saveOnEdit(const QString &path, const QPlainTextEdit &box, const BoxContent &content);
