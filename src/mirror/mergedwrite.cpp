#include "mirror/mergedwrite.h"

#include "mirror/changedtail.h"
#include "platform/bytes/commonends.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"
#include "platform/system/largeblocks.h"
#include "platform/sizes.h"

#include <QCoreApplication>

namespace {

// Another program that writes the file without pause could keep a save
// from ever finding it still; after this many looks the save gives up and
// the next tick tries again.
constexpr int attempts = 8;

// Opens the file at the path for a save, or tells why it cannot be.
std::optional<QString> openForSaving(FileSlot &slot, const QString &path)
{
    if (namesHiddenFile(path))
        return QCoreApplication::translate("Save", "Hidden files are neither loaded nor written");
    if (!slot.openForOutput(path))
        return slot.errorString();
    return std::nullopt;
}

// Writes the job's bytes into the open file, merging while the file is not
// as the base left it.
std::optional<QString> writeMerged(FileSlot &slot, const SaveJob &job, const UnwrittenEdits::BaseView &base,
                                   const PackedBytes &ours, bool mayMerge, const std::atomic_bool &stop,
                                   SaveOutcome &outcome)
{
    const qsizetype baseSize = base.size();
    const qsizetype sameStart = base.sameFromStart();
    // What the last attempt read of the file. A log that grew again while
    // it was merged is taken from there: only its new lines are read and
    // merged, not the whole file compared once more.
    std::optional<ChangedTail> tail;
    for (int attempt = 0; attempt < (job.once ? 1 : attempts); ++attempt) {
        if (stop)
            return QCoreApplication::translate("Save", "Sablewick was ending before the file took the edit");
        // A size that cannot be had fails the write below, with its reason.
        const qint64 size = slot.size().value_or(-1);
        FileSlot::WriteResult result;
        if (mayMerge && size >= 0 && (size != baseSize || job.mustMerge)) {
            if (!tail || !tail->grownTo(slot, size))
                tail = ChangedTail::read(slot, ours, sameStart);
            if (!tail)
                return slot.errorString();
            Merge merge = mergeThreeWay(base.from(tail->start), tail->fileBytes,
                                        ours.mid(tail->start, ours.size() - tail->start));
            // Nothing else runs between the read and the write: the merge
            // is shown only once the file has it, or has refused it.
            result = slot.writeFrom(tail->start, merge.bytes, tail->end());
            if (result != FileSlot::WriteResult::Changed) {
                outcome.merged = SaveOutcome::MergedTail{tail->start, std::move(merge), tail->fileBytes,
                                                         result == FileSlot::WriteResult::Written};
            }
        } else {
            // Only what follows the bytes the file holds already is unpacked
            // and written. A file still as the program last wrote it holds
            // the base, which the box's bytes share up to sameStart: a key
            // costs what follows it, not the file.
            const qint64 from = mayMerge && slot.stillHas(job.written) ? sameStart : 0;
            const std::optional<qint64> common = slot.commonPrefix(ours, from);
            if (!common)
                return slot.errorString();
            const qint64 same = from + *common;
            QByteArray bytes = ours.mid(same, ours.size() - same);
            result = slot.writeFrom(same, bytes, size);
            if (bytes.size() >= largeText) {
                bytes = QByteArray();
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

} // namespace

SaveOutcome writeJob(const SaveJob &job, const std::atomic_bool &stop)
{
    SaveOutcome outcome;
    FileSlot slot;
    if ((outcome.failure = openForSaving(slot, job.path)))
        return outcome;
    // A file that has just been made holds nothing of anybody's to merge.
    const bool mayMerge = job.mayMerge && !slot.createdFile();
    if (job.pending) {
        const QByteArray &base = job.pending->base;
        const QByteArray &bytes = job.pending->bytes;
        const qsizetype sameStart =
                sameFromStart<QByteArrayView>(base, bytes, std::min(base.size(), bytes.size()));
        const PackedBytes ours(bytes);
        const UnwrittenEdits::BaseView baseView{
                ours, UnwrittenEdits::Stretch{sameStart, 0, base.sliced(sameStart)}};
        outcome.failure = writeMerged(slot, job, baseView, ours, mayMerge, stop, outcome);
    } else {
        outcome.failure = writeMerged(slot, job, job.base, job.ours, mayMerge, stop, outcome);
    }
    if (outcome.failure)
        return outcome;
    outcome.stamped = slot.stampUnwritten();
    return outcome;
}
