#include "mirror/bytecheckpoints.h"

#include "platform/codepage/codepage.h"

void appendCheckpoints(std::vector<ByteCheckpoint> &into, ByteCheckpoint base, QStringView box,
                       QByteArrayView bytes, LineEnd lineEnd, const CodePage &codePage)
{
    qsizetype position = 0;
    qsizetype offset = 0;
    qsizetype step = checkpointSpacing;
    while (box.size() - position > step) {
        qsizetype end = position + step;
        if (box[end - 1].isHighSurrogate() && box[end].isLowSurrogate())
            --end;
        const QByteArray encoded =
                codePage.encode(fromBoxForm(box.sliced(position, end - position), lineEnd));
        if (bytes.sliced(offset).startsWith(encoded)) {
            offset += encoded.size();
            position = end;
            into.push_back({base.position + position, base.offset + offset});
            step = checkpointSpacing;
        } else if (step < 16 * checkpointSpacing) {
            // Cut where the code page writes characters together: the
            // stretch runs on to the next place.
            step += checkpointSpacing;
        } else {
            // A code page that cuts nowhere: offsets past here are found by
            // encoding from the end of the text.
            return;
        }
    }
}
