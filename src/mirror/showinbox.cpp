#include "mirror/showinbox.h"

#include "mirror/boxcontent.h"
#include "mirror/merge.h"

void showInBox(QPlainTextEdit &box, BoxContent &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy)
{
    // Text added at the end, as another program's append and its merge
    // with the user's edits most often are, is decoded alone.
    if (keepUndo && content.showNewEnd(fileBytes, shownBy))
        return;
    const std::optional<BoxContent::Edit> edit = content.editToShow(fileBytes);
    if (!edit)
        return;
    changeQuietly(box, shownBy, [&] { content.apply(*edit, keepUndo); });
}

QByteArray mergedWithBox(const BoxContent &content, const QByteArray &fileBytes)
{
    return mergeThreeWay(content.base(), fileBytes, content.bytes()).bytes;
}
