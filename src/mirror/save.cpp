#include "mirror/save.h"

#include "mirror/mirroredbox.h"
#include "mirror/showinbox.h"
#include "platform/system/filelookup.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

namespace {

// Whether the path names no file yet, or an empty one: the box's text may
// go there, since nothing of anybody's would be written over.
bool takesTheBoxText(const FileLookup &found)
{
    return !found.exists || (found.ordinary && found.length == 0);
}

SaveJob jobFor(const QString &target, MirroredBox &content)
{
    UnwrittenEdits &unwritten = content.unwritten();
    SaveJob job;
    job.path = target;
    job.ours = content.bytes();
    job.base = unwritten.view(job.ours);
    job.written = unwritten.writtenState();
    // The file the box shows takes the edit, merged with whatever another
    // program wrote there since; no other file does until it is shown. With
    // none shown, the box's text makes a new file.
    if (target == content.documentPath() && content.shownFile().state()) {
        job.known = content.shownFile().state();
        job.into = SaveJob::Into::KnownFile;
    } else {
        job.into = SaveJob::Into::NewFile;
        job.mayMerge = false;
    }
    job.mustMerge = unwritten.fileHoldsMore();
    job.ownLastLine = content.ownLastLine();
    job.othersAfterOwnLine = content.othersAfterOwnLine();
    job.ownLineInFile = unwritten.ownLineInFile();
    job.mergesFrom = content.shownFromWhileLoading();
    unwritten.noteWriteRequested();
    return job;
}

// Where a merged write left the unfinished part of the job's last line in
// the file: at the end of the merge, after others' lines; -1 when others'
// lines came after it.
qsizetype ownLineWritten(const SaveJob &job, const QByteArray &merged, qsizetype start)
{
    const QByteArray line = unfinishedOwnLine(job.ours, job.ownLastLine, job.othersAfterOwnLine);
    if (line.isEmpty() || !merged.endsWith(line))
        return -1;
    return start + merged.size() - line.size();
}

} // namespace

std::optional<SaveJob> boxSaveJob(const QString &typedPath, MirroredBox &content)
{
    const QString shown = content.documentPath();
    if (typedPath == shown)
        return jobFor(shown, content);
    const FileLookup found = lookupFile(typedPath);
    if (takesTheBoxText(found)) {
        // Edits the shown file still lacks stay its own.
        if (!shown.isEmpty() && content.unwritten().boxFailure())
            content.unwritten().keepPendingFor(shown, content.shownFile().state(), content.bytes());
        return jobFor(typedPath, content);
    }
    if (!shown.isEmpty())
        return jobFor(shown, content);
    if (found.ordinary) {
        content.unwritten().setBoxFailure(typedPath, joinsOnceShown());
        return std::nullopt;
    }
    return jobFor(typedPath, content);
}

std::optional<QString> boxRetryPath(const MirroredBox &content)
{
    if (!content.documentPath().isEmpty())
        return content.documentPath();
    if (const std::optional<UnwrittenEdits::Failure> &failure = content.unwritten().boxFailure())
        return failure->path;
    return std::nullopt;
}

void takeBoxOutcome(const SaveJob &job, SaveOutcome outcome, QPlainTextEdit &box, MirroredBox &content)
{
    UnwrittenEdits &unwritten = content.unwritten();
    const bool typedSince = unwritten.changedSinceRequest();
    bool mergeShown = false;
    if (outcome.merged && !typedSince) {
        const SaveOutcome::MergedTail &merged = *outcome.merged;
        mergeShown = showMergedTail(box, content, merged.start, merged.merge);
        if (mergeShown && !merged.written) {
            unwritten.setBaseFrom(merged.start, merged.fileTail, content.bytes());
            content.shownFile().setState(outcome.fileState);
        }
    }
    if (outcome.failure) {
        // The base stays what the file held before: the box's edits since
        // are all still to be written.
        unwritten.endRequest();
        unwritten.setBoxFailure(job.path, *outcome.failure);
        return;
    }
    if (!typedSince && (mergeShown || !outcome.merged))
        content.setWritten(outcome.stamped);
    else if (outcome.merged)
        unwritten.setRequestMerged(ownLineWritten(job, outcome.merged->merge.bytes, outcome.merged->start));
    else
        unwritten.setRequestWritten(outcome.stamped);
    content.setDocument(job.path, outcome.fileState);
}

SaveJob pendingSaveJob(const UnwrittenEdits::Pending &edit)
{
    SaveJob job;
    job.path = edit.path;
    job.pending = SaveJob::Pending{edit.base, edit.bytes};
    job.known = edit.fileState;
    return job;
}

bool takePendingOutcome(UnwrittenEdits::Pending &edit, SaveOutcome outcome)
{
    if (outcome.merged) {
        // The merge is what the user's edit now looks like against the file
        // as it is.
        const SaveOutcome::MergedTail &merged = *outcome.merged;
        QByteArray bytes = edit.bytes.first(merged.start) + merged.merge.bytes;
        if (!merged.written) {
            edit.base = edit.bytes.first(merged.start) + merged.fileTail;
            edit.fileState = outcome.fileState;
        }
        edit.bytes = std::move(bytes);
    }
    if (outcome.failure) {
        edit.reason = *outcome.failure;
        return false;
    }
    return true;
}
