#pragma once

#include "mirror/merge.h"
#include "mirror/unwrittenedits.h"
#include "platform/system/filestate.h"

#include <QByteArray>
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
    // Whether another program's change to the file may be merged: the path
    // holds the document the box shows, or the file a pending edit was for.
    bool mayMerge = true;
    // The file is known to hold more than the base: it is merged whatever
    // its size.
    bool mustMerge = false;
    // How many bytes at the end of `ours` are a last line the user is still
    // typing (mergeThreeWay).
    qsizetype ownLastLine = 0;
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
};
