/*
 * Decodes a file's bytes once and derives line end, box form, escape count and checkpoints from
 * that text; fileState stays unset.
 */
#include "mirror/preparedtext.h"

#include "platform/codepage/codepage.h"

#include <algorithm>

PreparedText prepareText(QByteArray bytes, const CodePage &codePage)
{
    PreparedText prepared;
    QString text = codePage.decode(bytes);
    // Must be found before the next step moves the text away.
    prepared.lineEnd = dominantLineEnd(text);
    prepared.boxText = toBoxForm(std::move(text), prepared.lineEnd);
    prepared.byteEscapes = std::count_if(prepared.boxText.cbegin(), prepared.boxText.cend(), isByteEscape);
    // Moved only after decoding; the steps below must read prepared.bytes, not the parameter.
    prepared.bytes = std::move(bytes);
    prepared.packed = PackedBytes(prepared.bytes);
    appendCheckpoints(prepared.checkpoints, {0, 0}, prepared.boxText, prepared.bytes, prepared.lineEnd,
                      codePage);
    return prepared;
}
