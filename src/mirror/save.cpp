#include "mirror/save.h"

#include "mirror/boxcontent.h"
#include "mirror/showinbox.h"
#include "platform/filelookup.h"
#include "platform/fileslot.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

namespace {

// Another program that writes the file without pause could keep a save
// from ever finding it still; after this many looks the save gives up and
// the next tick tries again.
constexpr int attempts = 8;

// Writes the merge of the file's bytes and the user's edits, and shows it.
FileSlot::WriteResult writeMerged(FileSlot &slot, qint64 size, QPlainTextEdit &box, BoxContent &content)
{
    const std::optional<QByteArray> fileBytes = slot.readBytes(qint32(size));
    if (!fileBytes)
        return FileSlot::WriteResult::Failed;
    const QByteArray merged = mergedWithBox(content, *fileBytes);
    // Nothing else runs between the read and the write: the box is shown
    // the merge only once the file has it, or has refused it.
    const FileSlot::WriteResult result = slot.writeText(merged, size);
    if (result == FileSlot::WriteResult::Changed)
        return result;
    showInBox(box, content, merged, true, ShownBy::Save);
    if (result == FileSlot::WriteResult::Failed)
        content.setBase(*fileBytes);
    return result;
}

} // namespace

std::optional<QString> saveOnEdit(const QString &path, QPlainTextEdit &box, BoxContent &content)
{
    if (!box.isEnabled())
        return std::nullopt;
    if (namesHiddenFile(path))
        return QCoreApplication::translate("Save", "Hidden files are neither loaded nor written");

    FileSlot slot;
    if (!slot.openForOutput(path))
        return slot.errorString();
    // A file that has just been made holds nothing of anybody's to merge.
    const bool sameDocument = path == content.documentPath() && !slot.createdFile();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // A size that cannot be had fails the write below, with its reason.
        const qint64 size = slot.size().value_or(-1);
        const bool changedByOthers = sameDocument && size >= 0 && size != content.baseSize();
        const FileSlot::WriteResult result = changedByOthers
                ? writeMerged(slot, size, box, content)
                : slot.writeText(content.bytes(), size);
        if (result == FileSlot::WriteResult::Failed)
            return slot.errorString();
        if (result == FileSlot::WriteResult::Written) {
            content.setWritten();
            content.setDocumentPath(path);
            return std::nullopt;
        }
    }
    return QCoreApplication::translate("Save", "The file kept changing while it was being written");
}
