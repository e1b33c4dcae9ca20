#pragma once

#include <QString>
#include <QtGlobal>

class BoxContent;
class QPlainTextEdit;

// One tick of the reload: when the file at the path is an ordinary file
// whose size differs from loadedLength, reads it whole into the box and
// remembers its size in loadedLength.
void reloadOnChange(const QString &path, QPlainTextEdit &box, BoxContent &content,
                    qint32 &loadedLength);
