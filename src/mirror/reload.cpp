#include "mirror/reload.h"

#include "mirror/boxcontent.h"
#include "platform/filelookup.h"
#include "platform/fileslot.h"
#include "platform/inputpause.h"

#include <QPlainTextEdit>
#include <QTextDocument>

void reloadOnChange(const QString &path, QPlainTextEdit &box, BoxContent &content,
                    qint32 &loadedLength)
{
    // A long text still going into the box holds it until it is all there.
    // Any change to the file meanwhile is found by the first tick after,
    // as loadedLength holds the size that the load read.
    if (content.isLoading())
        return;
    // One stat answers both whether there is a file and what size it has,
    // so an idle tick costs a single call.
    const FileLookup found = lookupFile(path);
    if (!found.ordinary)
        return;
    if (found.length && *found.length == loadedLength)
        return;

    const std::optional<qint32> length = fileLength(path);
    if (length)
        loadedLength = *length;

    FileSlot slot;
    // Without a fresh length there is nothing sound to read: loadedLength
    // may belong to another file or an older size.
    if (!length || !slot.openForBytes(path))
        return;
    // After the program's own save the file holds what the box shows.
    if (content.shows(slot, loadedLength))
        return;
    const std::optional<QByteArray> bytes = slot.readBytes(loadedLength);
    const std::optional<FileSlot::FileId> file = slot.fileId();
    slot.closeAll();
    if (!bytes)
        return;
    const std::optional<BoxContent::Edit> edit = content.editToShow(*bytes);
    if (!edit)
        return;

    {
        // Disabled while its text is set, so the save ignores the change
        // this raises.
        const InputPause pause(&box);
        // Another program's change to the same file is one step the user
        // can undo. Text from another file is not: undoing it would write
        // the old file's text over the new one.
        const bool sameFile = file && file == content.shownFile();
        content.apply(*edit, sameFile);
    }
    content.setShownFile(file);
}
