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

// How long the ours a merge was made of is: its bytes, less what its
// changes added.
qsizetype oursSize(const Merge &merge)
{
    qsizetype size = merge.bytes.size();
    for (const ByteChange &change : merge.intoOurs)
        size -= change.replacement.size() - (change.to - change.from);
    return size;
}

// What another program appended while `written` went in, told as the
// merge with them that reached the file: their bytes after `written`, or,
// with `beforeLine`, before its last `beforeLine` bytes. The merge is of
// the bytes from the start of their last line, when there was none.
void takeAppended(SaveOutcome &outcome, const PackedBytes &written, const QByteArray &appended,
                  qsizetype beforeLine)
{
    if (!outcome.merged) {
        const qsizetype start = written.lastIndexOf('\n', written.size()) + 1;
        outcome.merged = SaveOutcome::MergedTail{
                start, Merge{written.mid(start, written.size() - start), {}}, {}, true};
    }
    Merge &merge = outcome.merged->merge;
    const qsizetype oursAt = oursSize(merge) - beforeLine;
    merge.bytes.insert(merge.bytes.size() - beforeLine, appended);
    if (!merge.intoOurs.empty() && merge.intoOurs.back().from == oursAt && merge.intoOurs.back().to == oursAt)
        merge.intoOurs.back().replacement.append(appended);
    else
        merge.intoOurs.push_back(ByteChange{oursAt, oursAt, appended});
    outcome.merged->fileTail = merge.bytes;
}

// Makes the file hold `bytes` from `from` on in place of what it held from
// there to the size `seen` had; others' appends since go after them.
// Written, Changed (nothing written: the caller looks again) or Failed,
// with `why` set.
//
// Where the bytes end in `ownLine`, a last line the user is still typing,
// others' lines appended meanwhile went right after it, into it: their
// whole lines are written before it, and it after them, up to `attempts`
// times while more come. What they appended after their last line end
// stays after it, where the kernel put it, until its line is ended: a read
// may also find a line another program is still writing half there.
RegionWriteResult::Outcome replaceFrom(FileSlot &slot, RegionWriter &writer, const PackedBytes &bytes,
                                       qint64 from, const FileState &seen, const std::atomic_bool &stop,
                                       SaveOutcome &outcome, QString &why, const QByteArray &ownLine = {})
{
    // A signal whose action is to end the program there and then (SIGQUIT)
    // waits for the write: the journal would make the file whole at the
    // next start, but nobody should have to start the program for that.
    const TerminationHold hold;
    const RegionWriteResult result = writer.replaceFrom(slot, bytes, from, seen, stop);
    switch (result.outcome) {
    case RegionWriteResult::Outcome::Written: {
        if (result.appended.isEmpty())
            return result.outcome;
        const qsizetype line = ownLine.size();
        // Everything others appended after the bytes, and how much of it
        // the file holds before the user's line.
        QByteArray appended = result.appended;
        qsizetype moved = 0;
        if (line > 0 && bytes.mid(bytes.size() - line, line) == ownLine) {
            for (int mend = 0; mend < attempts; ++mend) {
                const qsizetype wholeLines = appended.lastIndexOf('\n') + 1;
                const std::optional<FileState> now = wholeLines > moved ? slot.state() : std::nullopt;
                if (!now)
                    break;
                PackedBytes mended = bytes;
                mended.replace(bytes.size() - line, line,
                               appended.first(wholeLines) + ownLine + appended.sliced(wholeLines));
                FileState asWritten = *now;
                asWritten.size = bytes.size() + appended.size();
                const RegionWriteResult again =
                        writer.replaceFrom(slot, mended, bytes.size() - line, asWritten, stop);
                if (again.outcome != RegionWriteResult::Outcome::Written)
                    break;
                moved = wholeLines;
                appended += again.appended;
                if (again.appended.isEmpty())
                    break;
            }
        }
        // The file holds their lines the move took before the user's, and
        // the rest after it: the merge says so.
        if (moved > 0)
            takeAppended(outcome, bytes, appended.first(moved), line);
        if (moved < appended.size())
            takeAppended(outcome, bytes, appended.sliced(moved), 0);
        return result.outcome;
    }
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
    // The part of the user's last line that is still unfinished once the
    // file has the box's bytes: what follows any line end typed since.
    // The line is moved during a write only from the end of the bytes: one
    // before another program's unended text waits for the next merge.
    const QByteArray ownLine =
            job.othersAfterOwnLine == 0 ? unfinishedOwnLine(ours, job.ownLastLine) : QByteArray();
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
            if (tail->start < job.mergesFrom)
                return QCoreApplication::translate(
                        "Save",
                        "Another program changed the file while its text was still going into the box");
            const qsizetype oursTail = ours.size() - tail->start;
            const qsizetype ownLineAt =
                    job.ownLineInFile >= tail->start ? job.ownLineInFile - tail->start : -1;
            const OwnLineInTail line = ownLineInTail(job.ownLastLine, job.othersAfterOwnLine, oursTail);
            Merge merge =
                    mergeThreeWay(base.from(tail->start), tail->fileBytes, ours.mid(tail->start, oursTail),
                                  defaultDiffWork, line.ownLastLine, ownLineAt, line.othersAfter);
            // Nothing else runs between the read and the write: the merge
            // is shown only once the file has it, or has refused it.
            PackedBytes merged = ours;
            merged.replace(tail->start, ours.size() - tail->start, merge.bytes);
            FileState asRead = *seen;
            asRead.size = tail->end();
            outcome.fileState = *seen;
            outcome.merged = SaveOutcome::MergedTail{tail->start, std::move(merge), tail->fileBytes, false};
            result = replaceFrom(slot, writer, merged, tail->start, asRead, stop, outcome, why, ownLine);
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
            result = replaceFrom(slot, writer, ours, same, *seen, stop, outcome, why, ownLine);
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
