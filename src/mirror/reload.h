#pragma once

#include <QString>

#include <optional>
#include <QtGlobal>

class BoxContent;
class QPlainTextEdit;

// One tick of the reload: when the file at the path is an ordinary file
// whose size differs from loadedLength, reads it whole into the box and
// remembers its size in loadedLength.
//
// Returns why the file cannot be shown, when this tick finds that it
// cannot: it is larger than the program's sizes reach, or than the memory
// it can have. Its bytes are then neither read nor written.
std::optional<QString> reloadOnChange(const QString &path, QPlainTextEdit &box, BoxContent &content,
                    qint32 &loadedLength);
