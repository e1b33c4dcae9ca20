#pragma once

#include "platform/system/filestate.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// An edit that a file could not take (a full disk, a read-only file, a file
// gone), kept in the state folder (journalfolder.h) so that it outlives the
// program: a crash, a SIGKILL or a power loss would otherwise drop it with
// the memory that held it.
//
// It holds the edit as a change to the base, the text the file held, with
// the lines around it: enough to find its place again in the file as it is
// at the next start, without a copy of a file of a hundred megabytes.
struct EditRecord
{
    // The file's path, absolute, in the system's own bytes.
    QByteArray path;
    qint64 baseSize = 0;
    // The file's state when it held the base, when known.
    std::optional<FileState> baseState;
    // The base's bytes [contextFrom, contextFrom + context.size()), which
    // hold the changed ones [from, to).
    qint64 contextFrom = 0;
    QByteArray context;
    qint64 from = 0;
    qint64 to = 0;
    QByteArray replacement;

    bool operator==(const EditRecord &) const = default;
};

// The record's file in the folder: named by a number made from the path,
// never by the path itself, which could lead the name out of the folder.
QByteArray editRecordName(const QByteArray &path);

// Writes the record in place of any other for its path: whole or not at all
// (a new file renamed over the old), readable by the user alone.
bool writeEditRecord(const QByteArray &folder, const EditRecord &record);
// The record kept for the path; nothing when there is none, or when what
// is there is torn or another path's.
std::optional<EditRecord> readEditRecord(const QByteArray &folder, const QByteArray &path);
bool removeEditRecord(const QByteArray &folder, const QByteArray &path);
