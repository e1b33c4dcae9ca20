#include "mirror/showinbox.h"

#include "mirror/boxcontent.h"
#include "mirror/merge.h"
#include "platform/inputpause.h"

#include <QPlainTextEdit>

void showInBox(QPlainTextEdit &box, BoxContent &content, const QByteArray &fileBytes, bool keepUndo)
{
    const std::optional<BoxContent::Edit> edit = content.editToShow(fileBytes);
    if (!edit)
        return;
    const InputPause pause(&box);
    content.apply(*edit, keepUndo);
}

QByteArray mergedWithBox(const BoxContent &content, const QByteArray &fileBytes)
{
    const QByteArray base = content.base();
    return mergeChanges(base, changeBetween(base, fileBytes), content.unwrittenChange());
}
