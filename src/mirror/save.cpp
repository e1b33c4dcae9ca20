#include "mirror/save.h"

#include "mirror/boxcontent.h"
#include "platform/fileslot.h"

#include <QPlainTextEdit>

void saveOnEdit(const QString &path, const QPlainTextEdit &box, const BoxContent &content)
{
    if (!box.isEnabled())
        return;
    // A save that fails leaves the edit in the box; the next edit tries again.
    FileSlot slot;
    if (slot.openForOutput(path))
        slot.writeText(content.bytes());
    slot.closeAll();
}
