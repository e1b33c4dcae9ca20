#include "mirror/save.h"

#include "mirror/boxcontent.h"
#include "mirror/changedtail.h"
#include "platform/bytes/commonends.h"
#include "mirror/merge.h"
#include "mirror/showinbox.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"
#include "platform/system/largeblocks.h"
#include "platform/sizes.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include <functional>

namespace {

// Another program that writes the file without pause could keep a save
// from ever finding it still; after this many looks the save gives up and
// the next tick tries again.
constexpr int attempts = 8;

// The user's side of a save: the bytes to write and the base they were
// edited from, which the two share up to `sameStart`.
struct Edited
{
    const PackedBytes &ours;
    qsizetype baseSize;
    qsizetype sameStart;
    std::function<QByteArray(qsizetype start)> baseFrom;
    // The file's state when the program last wrote it, holding the base.
    std::optional<FileState> written;
};

// Writes the user's bytes into the open file, merged with whatever another
// program wrote there since the base, trying again while the file keeps
// changing. `merged(start, merge, fileTail, written)` is told each merge
// that reached the file, or that it refused: the merge of the bytes from
// `start` on, and what the file held there.
template<typename Merged>
std::optional<QString> writeMerged(FileSlot &slot, bool mayMerge, const Edited &edited, Merged &&merged)
{
    // What the last attempt read of the file. A log that grew again while
    // it was merged is taken from there: only its new lines are read and
    // merged, not the whole file compared once more.
    std::optional<ChangedTail> tail;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // A size that cannot be had fails the write below, with its reason.
        const qint64 size = slot.size().value_or(-1);
        FileSlot::WriteResult result;
        if (mayMerge && size >= 0 && size != edited.baseSize) {
            if (!tail || !tail->grownTo(slot, size))
                tail = ChangedTail::read(slot, edited.ours, edited.sameStart);
            if (!tail)
                return slot.errorString();
            Merge merge = mergeThreeWay(edited.baseFrom(tail->start), tail->fileBytes,
                                        edited.ours.mid(tail->start, edited.ours.size() - tail->start));
            // Nothing else runs between the read and the write: the merge
            // is shown only once the file has it, or has refused it.
            result = slot.writeFrom(tail->start, merge.bytes, tail->end());
            if (result != FileSlot::WriteResult::Changed)
                merged(tail->start, std::move(merge), tail->fileBytes,
                       result == FileSlot::WriteResult::Written);
        } else {
            // Only what follows the bytes the file holds already is unpacked
            // and written. A file still as the program last wrote it holds
            // the base, which the box's bytes share up to sameStart: a key
            // costs what follows it, not the file.
            const qint64 from = mayMerge && slot.stillHas(edited.written) ? edited.sameStart : 0;
            const std::optional<qint64> common = slot.commonPrefix(edited.ours, from);
            if (!common)
                return slot.errorString();
            const qint64 same = from + *common;
            QByteArray rest = edited.ours.mid(same, edited.ours.size() - same);
            result = slot.writeFrom(same, rest, size);
            if (rest.size() >= largeText) {
                rest = QByteArray();
                returnFreedMemory();
            }
        }
        if (result == FileSlot::WriteResult::Failed)
            return slot.errorString();
        if (result == FileSlot::WriteResult::Written)
            return std::nullopt;
    }
    return QCoreApplication::translate("Save", "The file kept changing while it was being written");
}

// Opens the file at the path for a save, or tells why it cannot be.
std::optional<QString> openForSaving(FileSlot &slot, const QString &path)
{
    if (namesHiddenFile(path))
        return QCoreApplication::translate("Save", "Hidden files are neither loaded nor written");
    if (!slot.openForOutput(path))
        return slot.errorString();
    return std::nullopt;
}

// Writes the box's text into the file at `target`.
std::optional<QString> writeBox(const QString &target, QPlainTextEdit &box, BoxContent &content)
{
    FileSlot slot;
    if (std::optional<QString> refused = openForSaving(slot, target))
        return refused;
    // A file that has just been made holds nothing of anybody's to merge.
    const bool sameDocument = target == content.documentPath() && !slot.createdFile();
    UnwrittenEdits &unwritten = content.unwritten();
    const Edited edited{content.bytes(), content.baseSize(), unwritten.sameFromStart(content.bytes()),
                        [&](qsizetype start) { return unwritten.baseFrom(content.bytes(), start); },
                        unwritten.writtenState()};
    std::optional<QString> failure =
            writeMerged(slot, sameDocument, edited,
                        [&](qsizetype start, const Merge &merge, const QByteArray &fileTail, bool written) {
                            showMergedTail(box, content, start, merge);
                            if (!written)
                                content.unwritten().setBaseFrom(start, fileTail, content.bytes());
                        });
    if (failure)
        return failure;
    content.setWritten(slot.stampUnwritten());
    content.setDocumentPath(target);
    content.unwritten().noteWritten(target);
    return std::nullopt;
}

std::optional<QString> writePending(UnwrittenEdits::Pending &edit, UnwrittenEdits &unwritten)
{
    FileSlot slot;
    if (std::optional<QString> refused = openForSaving(slot, edit.path))
        return refused;
    const qsizetype sameStart = sameFromStart<QByteArrayView>(edit.base, edit.bytes,
                                                              std::min(edit.base.size(), edit.bytes.size()));
    const PackedBytes ours(edit.bytes);
    const Edited edited{ours, edit.base.size(), sameStart,
                        [&](qsizetype start) { return edit.base.sliced(start); }, std::nullopt};
    std::optional<QString> failure =
            writeMerged(slot, !slot.createdFile(), edited,
                        [&](qsizetype start, const Merge &merge, const QByteArray &fileTail, bool written) {
                            // The merge is what the user's edit now looks like against
                            // the file as it is.
                            QByteArray bytes = edit.bytes.first(start) + merge.bytes;
                            if (!written)
                                edit.base = edit.bytes.first(start) + fileTail;
                            edit.bytes = std::move(bytes);
                        });
    if (!failure)
        unwritten.noteWritten(edit.path);
    return failure;
}

// Whether the path names no file yet, or an empty one: the box's text may
// go there, since nothing of anybody's would be written over.
bool takesTheBoxText(const FileLookup &found)
{
    return !found.exists || (found.ordinary && found.length == 0);
}

// Tries the box's edits at `target`, keeping why they could not go there.
std::optional<QString> saveBoxTo(const QString &target, QPlainTextEdit &box, BoxContent &content)
{
    std::optional<QString> failure = writeBox(target, box, content);
    if (failure)
        content.unwritten().setBoxFailure(target, *failure);
    return failure;
}

} // namespace

std::optional<QString> saveOnEdit(const QString &typedPath, QPlainTextEdit &box, BoxContent &content)
{
    if (!box.isEnabled())
        return std::nullopt;
    const QString shown = content.documentPath();
    if (typedPath == shown)
        return saveBoxTo(shown, box, content);
    const FileLookup found = lookupFile(typedPath);
    if (takesTheBoxText(found)) {
        // Edits the shown file still lacks stay its own.
        if (!shown.isEmpty() && content.unwritten().boxFailure())
            content.unwritten().keepPendingFor(shown, content.bytes());
        return saveBoxTo(typedPath, box, content);
    }
    if (!shown.isEmpty())
        return saveBoxTo(shown, box, content);
    if (found.ordinary) {
        const QString waiting = QCoreApplication::translate(
                "Save", "The file's text is shown first; this edit joins it then");
        content.unwritten().setBoxFailure(typedPath, waiting);
        return waiting;
    }
    return saveBoxTo(typedPath, box, content);
}

void retryUnwritten(QPlainTextEdit &box, BoxContent &content)
{
    UnwrittenEdits &unwritten = content.unwritten();
    std::vector<UnwrittenEdits::Pending> &pending = unwritten.pending();
    for (auto edit = pending.begin(); edit != pending.end();) {
        if (const std::optional<QString> failure = writePending(*edit, unwritten)) {
            edit->reason = *failure;
            ++edit;
        } else {
            edit = pending.erase(edit);
        }
    }

    if (!content.hasUnwrittenEdit() || !box.isEnabled())
        return;
    // Into the file the box shows; with none shown yet, where the edit was
    // last meant to go, so that no file is made at a path half typed.
    const std::optional<UnwrittenEdits::Failure> &failure = unwritten.boxFailure();
    const QString target = !content.documentPath().isEmpty() ? content.documentPath()
            : failure                                        ? failure->path
                                                             : QString();
    if (!target.isEmpty() || failure)
        saveOnEdit(target, box, content);
}
