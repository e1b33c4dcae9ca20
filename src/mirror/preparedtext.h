#pragma once

#include "mirror/bytecheckpoints.h"
#include "platform/box/boxtext.h"
#include "platform/bytes/packedbytes.h"
#include "platform/system/filestate.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class CodePage;

// A file's bytes with their text in box form, ready to go into the box.
struct PreparedText
{
    QByteArray bytes;
    QString boxText;
    LineEnd lineEnd = LineEnd::Lf;
    // Characters of boxText that stand for a byte the code page could not
    // take as text.
    qsizetype byteEscapes = 0;
    // Where positions of boxText fall in bytes, past the start.
    std::vector<ByteCheckpoint> checkpoints;
    // The bytes again, packed as the box's bytes are kept.
    PackedBytes packed;
    // The file's state once they were read, when it had settled.
    std::optional<FileState> fileState;
};

// Decodes the bytes and maps their text into box form: a pass or more over
// the whole text, which is why a large file's is done away from the window.
PreparedText prepareText(QByteArray bytes, const CodePage &codePage);

// Decoding turns each byte it cannot take as text into U+DC80..U+DCFF.
inline bool isByteEscape(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}
