#include "mirror/mergedwrite.h"

#include "mirror/changedtail.h"
#include "platform/bytes/commonends.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"
#include "platform/system/regionwrite.h"
#include "platform/system/terminationhold.h"
#include "platform/system/largeblocks.h"
#include "platform/sizes.h"

#include <QCoreApplication>

namespace {

// Another program that writes the file without pause could keep a save
// from ever finding it still; after this many looks the save gives up and
// the next tick tries again.
constexpr int attempts = 8;

// Opens the file at the path for a save, or tells why it cannot be.
std::optional<QString> openForSaving(FileSlot &slot, const SaveJob &job)
{
    if (namesHiddenFile(job.path))
        return QCoreApplication::translate("Save", "Hidden files are neither loaded nor written");
    // The file the box showed is not made anew while it is missing: a tool
    // that puts a file back deletes it and makes it at once, and finding it
    // made would fail it. The tick lets the box's text make it once it has
    // stayed missing.
    const bool known = job.into == SaveJob::Into::KnownFile;
    if (!slot.openForOutput(job.path, known ? FileSlot::Missing::Fail : FileSlot::Missing::Create))
        return known && slot.failedMissing() ? joinsOnceShown() : slot.errorString();
    // Nothing is written over a text the box has not shown: another file
    // moved or linked to the path, or one another program filled first.
    const FileState &state = *slot.openedState();
    if (known ? !state.sameFileAs(*job.known) : job.into == SaveJob::Into::NewFile && state.size != 0)
        return joinsOnceShown();
    return std::nullopt;
}

// What another program appended while `ours` went in, told as its merge
// with them: their bytes after ours, from the start of ours' last line.
SaveOutcome::MergedTail appendedAsMerge(const PackedBytes &ours, const QByteArray &appended)
{
    const qsizetype start = ours.lastIndexOf('\n', ours.size()) + 1;
    SaveOutcome::MergedTail merged;
    merged.start = start;
    merged.merge.bytes = ours.mid(start, ours.size() - start) + appended;
    const qsizetype end = ours.size() - start;
    merged.merge.intoOurs.push_back(ByteChange{end, end, appended});
    merged.fileTail = merged.merge.bytes;
    merged.written = true;
    return merged;
}

// Makes the file hold `bytes` from `from` on in place of what it held from
// there to the size `seen` had; others' appends since go after them.
// Written, Changed (nothing written: the caller looks again) or Failed,
// with `why` set.
RegionWriteResult::Outcome replaceFrom(FileSlot &slot, RegionWriter &writer, const PackedBytes &bytes,
                                       qint64 from, const FileState &seen, const std::atomic_bool &stop,
                                       SaveOutcome &outcome, QString &why)
{
    // A signal whose action is to end the program there and then (SIGQUIT)
    // waits for the write: the journal would make the file whole at the
    // next start, but nobody should have to start the program for that.
    const TerminationHold hold;
    const RegionWriteResult result = writer.replaceFrom(slot, bytes, from, seen, stop);
    switch (result.outcome) {
    case RegionWriteResult::Outcome::Written:
        if (!result.appended.isEmpty()) {
            // The merge that reached the file, with others' lines after it.
            if (outcome.merged) {
                outcome.merged->merge.bytes.append(result.appended);
                const qsizetype end = outcome.merged->merge.bytes.size() - result.appended.size();
                outcome.merged->merge.intoOurs.push_back(ByteChange{end, end, result.appended});
                outcome.merged->fileTail = outcome.merged->merge.bytes;
            } else {
                outcome.merged = appendedAsMerge(bytes, result.appended);
            }
        }
        return result.outcome;
    case RegionWriteResult::Outcome::Changed:
        return result.outcome;
    case RegionWriteResult::Outcome::Stopped:
        why = endingBeforeWritten();
        return RegionWriteResult::Outcome::Failed;
    case RegionWriteResult::Outcome::Failed:
        break;
    }
    why = result.errorString();
    return RegionWriteResult::Outcome::Failed;
}

// Writes the job's bytes into the open file, merging while the file is not
// as the base left it.
std::optional<QString> writeMerged(FileSlot &slot, RegionWriter &writer, const SaveJob &job,
                                   const UnwrittenEdits::BaseView &base, const PackedBytes &ours,
                                   bool mayMerge, const std::atomic_bool &stop, SaveOutcome &outcome)
{
    const qsizetype baseSize = base.size();
    const qsizetype sameStart = base.sameFromStart();
    // What the last attempt read of the file. A log that grew again while
    // it was merged is taken from there: only its new lines are read and
    // merged, not the whole file compared once more.
    std::optional<ChangedTail> tail;
    for (int attempt = 0; attempt < (job.once ? 1 : attempts); ++attempt) {
        if (stop)
            return endingBeforeWritten();
        const std::optional<FileState> seen = slot.state();
        if (!seen)
            return slot.errorString();
        const qint64 size = seen->size;
        RegionWriteResult::Outcome result;
        QString why;
        // Any write by another program since the program last read or wrote
        // the file is merged, also one that kept its size.
        const bool othersWrote = size != baseSize || job.mustMerge || *seen != job.known;
        if (mayMerge && size >= 0 && othersWrote) {
            if (!tail || !tail->grownTo(slot, size))
                tail = ChangedTail::read(slot, ours, sameStart);
            if (!tail)
                return slot.errorString();
            Merge merge = mergeThreeWay(base.from(tail->start), tail->fileBytes,
                                        ours.mid(tail->start, ours.size() - tail->start));
            // Nothing else runs between the read and the write: the merge
            // is shown only once the file has it, or has refused it.
            PackedBytes merged = ours;
            merged.replace(tail->start, ours.size() - tail->start, merge.bytes);
            FileState asRead = *seen;
            asRead.size = tail->end();
            outcome.fileState = *seen;
            outcome.merged = SaveOutcome::MergedTail{tail->start, std::move(merge), tail->fileBytes, false};
            result = replaceFrom(slot, writer, merged, tail->start, asRead, stop, outcome, why);
            if (result == RegionWriteResult::Outcome::Changed) {
                outcome.merged.reset();
                outcome.fileState.reset();
            } else
                outcome.merged->written = result == RegionWriteResult::Outcome::Written;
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
            if (same == size && same == ours.size())
                return std::nullopt;
            result = replaceFrom(slot, writer, ours, same, *seen, stop, outcome, why);
            if (ours.size() - same >= largeText)
                returnFreedMemory();
        }
        if (result == RegionWriteResult::Outcome::Failed)
            return why;
        if (result == RegionWriteResult::Outcome::Written)
            return std::nullopt;
    }
    return QCoreApplication::translate("Save", "The file kept changing while it was being written");
}

} // namespace

SaveOutcome writeJob(const SaveJob &job, RegionWriter &writer, const std::atomic_bool &stop)
{
    SaveOutcome outcome;
    FileSlot slot;
    if ((outcome.failure = openForSaving(slot, job)))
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
        outcome.failure = writeMerged(slot, writer, job, baseView, ours, mayMerge, stop, outcome);
    } else {
        outcome.failure = writeMerged(slot, writer, job, job.base, job.ours, mayMerge, stop, outcome);
    }
    if (outcome.failure)
        return outcome;
    outcome.stamped = slot.stampUnwritten();
    outcome.fileState = outcome.stamped ? outcome.stamped : slot.state();
    return outcome;
}
