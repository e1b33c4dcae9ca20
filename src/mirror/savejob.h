#pragma once

#include "mirror/merge.h"
#include "mirror/unwrittenedits.h"
#include "platform/system/filestate.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>

// One write handed to the writer: everything it needs, copied, so that the
// box may change while the file is written.
struct SaveJob
{
    QString path;
    // The bytes to write and the base they were edited from: what the file
    // held when they were last in step.
    UnwrittenEdits::BaseView base;
    PackedBytes ours;
    // The file's state when the program last wrote the base there.
    std::optional<FileState> written;
    // The file's state when the program last read or wrote it: any other
    // state, or none known, means that another program may have written it
    // since, and the bytes are merged with what it holds.
    std::optional<FileState> known;
    // Which file may take the bytes: the one in state `known` (by its device
    // and inode: the file the box shows), a new or empty one (the box's text
    // where no file is shown), or whichever stands at the path (a pending
    // edit's).
    enum class Into { KnownFile, NewFile, AnyFile };
    Into into = Into::AnyFile;
    // Whether another program's change to the file may be merged: the path
    // holds the document the box shows, or the file a pending edit was for.
    bool mayMerge = true;
    // The file is known to hold more than the base: it is merged whatever
    // its size.
    bool mustMerge = false;
    // How many bytes near the end of `ours` are a last line the user is
    // still typing, and how many of another program's unended text follow
    // it (mergeThreeWay).
    qsizetype ownLastLine = 0;
    qsizetype othersAfterOwnLine = 0;
    // Where the file holds the part of that line the program last wrote,
    // when the write put lines of another program before it that the base
    // lacks: -1 when there is no such write.
    qsizetype ownLineInFile = -1;
    // While the box shows only the end of the file's text, from this byte
    // on, another program's change is merged only there: one before it,
    // which the box could not show, waits for the rest of the text.
    qsizetype mergesFrom = 0;
    // An edit pending for a file the box no longer shows, in place of `base`
    // and `ours`: packed on the writer's thread, not the window's.
    struct Pending
    {
        QByteArray base;
        QByteArray bytes;
    };
    std::optional<Pending> pending;
    // The program is ending: one attempt, no retries.
    bool once = false;
};

// The part of the job's last line that the user is still typing and that
// follows any line end in it: what a write keeps after others' lines.
// `othersAfter` bytes of another program's unended text follow it.
inline QByteArray unfinishedOwnLine(const PackedBytes &ours, qsizetype ownLastLine, qsizetype othersAfter = 0)
{
    QByteArray line = ours.mid(ours.size() - othersAfter - ownLastLine, ownLastLine);
    line.remove(0, line.lastIndexOf('\n') + 1);
    return line;
}

// What became of a save: the merge with another program's change, when
// there was one, and why the file does not hold the bytes, when it does not.
struct SaveOutcome
{
    struct MergedTail
    {
        // The merge of the bytes from `start`, the start of a line, on.
        qsizetype start = 0;
        Merge merge;
        // What the file held there when it was read.
        QByteArray fileTail;
        // Whether the file took the merge.
        bool written = false;
    };
    std::optional<MergedTail> merged;
    std::optional<QString> failure;
    // The file's state just after the write, stamped so that any later
    // write gives it another.
    std::optional<FileState> stamped;
    // The file's state when it last held what this outcome tells: just
    // after the write, or when it was read for a merge it did not take.
    std::optional<FileState> fileState;
};

// Why an edit waits for the next tick: the file at its path is not the one
// the box shows, or not there at all.
inline QString joinsOnceShown()
{
    return QCoreApplication::translate("Save", "The file's text is shown first; this edit joins it then");
}

// Why an edit is not in its file when the program ends.
inline QString endingBeforeWritten()
{
    return QCoreApplication::translate("Save", "Sablewick was ending before the file took the edit");
}
