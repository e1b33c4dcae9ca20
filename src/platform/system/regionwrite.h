#pragma once

#include "platform/bytes/packedbytes.h"
#include "platform/system/fileidentity.h"
#include "platform/system/filestate.h"
#include "platform/system/regionrewrite.h"
#include "platform/system/rollbackjournal.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

class FileSlot;

struct RegionWriteResult
{
    enum class Outcome {
        // The file holds the new bytes, then what others appended.
        Written,
        // The file is not the one the caller saw, or is shorter than it
        // saw it, or a journal a dead writer left was applied to it first:
        // nothing was written, and the caller reads it again.
        Changed,
        // Stopped before the new bytes were half written: the file holds
        // its old bytes again, then what others appended.
        Stopped,
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    // What the file holds after the new bytes (Written) or after its old
    // ones (Stopped): others' appends, in the order they came, for the
    // caller to show. Empty otherwise.
    QByteArray appended;
    // The file's state after the call.
    std::optional<FileState> state;
    int error = 0;

    QString errorString() const;
};

// The program's save, in place: a file open in a FileSlot for output comes
// to hold new bytes from some offset on while other programs append to it,
// and it is never left torn:
//
// - The file keeps its inode, so hard links, permissions and other
//   programs' handles stay valid, and room for it to grow is reserved
//   before any byte changes, so a full disk or a size limit changes nothing.
// - Others' appends during the write end up after the new bytes, whole and
//   in order, and none is overwritten or lost: they are taken in and moved
//   with the rest. A file that keeps growing never makes the write start
//   over; the work done is bounded by what the file holds.
// - Before a byte of the file's text is overwritten, it is in a rollback
//   journal (rollbackjournal.h) that a recovery (journalrecovery.h) applies
//   should the program die or the power fail before the period ends: the
//   file then holds its text from the period's start, or the last write's
//   when the journal proves that write ended, with others' appends.
// - A large write is made in parts and looks at `stop` between them: stopped,
//   it finishes when less is left than done, and otherwise puts the old bytes
//   back.
//
// One writer, on one thread, owns the journal of the file it last wrote;
// its period lasts until endPeriod(), which the caller makes once a tick.
class RegionWriter
{
public:
    RegionWriter() = default;
    // Ends the period, which syncs the file.
    ~RegionWriter();
    RegionWriter(const RegionWriter &) = delete;
    RegionWriter &operator=(const RegionWriter &) = delete;

    // Makes the file hold ours[from, ours.size()) in place of its bytes
    // [from, seen.size), where `seen` is the file's state as the caller last
    // saw it: the file must still be that file and at least that long;
    // bytes past seen.size were appended by others since.
    RegionWriteResult replaceFrom(FileSlot &file, const PackedBytes &ours, qint64 from, const FileState &seen,
                                  const std::atomic_bool &stop);

    // Ends the period: syncs the file through the writer's own descriptor,
    // then removes the journal. False when a write whose undo failed too
    // left the file torn: the journal is kept for the next write's or
    // open's recovery, which mends it. False too when the sync or the
    // descriptor's close fails: the period then goes on, its journal and
    // descriptor kept (syncFailed()), and the next call writes the period's
    // bytes again before it syncs.
    bool endPeriod();
    bool inPeriod() const { return m_journal.isOpen(); }
    // The period's last sync or close failed: the disk may lack its bytes.
    bool syncFailed() const { return m_syncFailed; }
    int syncError() const { return m_syncError; }
    // How many periods began: one that began during a write is for the
    // file written.
    quint64 periodsBegun() const { return m_periodsBegun; }
    int error() const { return m_error; }

private:
    RegionWriteResult write(FileSlot &file, const PackedBytes &ours, qint64 from, const FileState &seen,
                            const std::atomic_bool &stop);
    // Keeps what the file holds after a write that the period's journal
    // guards, for a rewrite after a failed sync.
    void keepPeriodText(const RegionWriteResult &result, const PackedBytes &ours);
    // Writes the period's region again from the bytes its last write left,
    // under the same journal.
    bool rewritePeriod();
    // Syncs and closes the period's descriptor; false, with it kept, where
    // either fails.
    bool syncPeriodFile();
    bool startPeriod(const FileSlot &file, const FileIdentity &identity);
    // Closes the journal and the descriptor, leaving the journal in place.
    void leavePeriod();
    RegionWriteResult appendOnly(FileSlot &file, const PackedBytes &ours, qint64 end,
                                 const FileIdentity &identity);
    // Takes the file's bytes [from, to) into the journal, as far as it does
    // not hold them yet; false when stopped or failed (`m_error` says which).
    bool journalRange(int fd, qint64 from, qint64 to, const std::atomic_bool &stop);
    RegionWriteResult finished(RegionWriteResult::Outcome outcome, FileSlot &file, qint64 textEnd);
    RegionWriteResult failure(int error);

    RollbackJournal m_journal;
    RewriteBuffers m_buffers;
    // The period's file, as a descriptor of the writer's own.
    int m_fileFd = -1;
    FileIdentity m_identity;
    // The file's bytes from its start as the period's last write left them,
    // and the journal's status then: a later status means another write
    // changed the region since, or an undo, and these bytes are not its.
    // A failed sync may have dropped them from the page cache, and a
    // second sync would not say so: they are the only sure copy.
    std::optional<PackedBytes> m_periodText;
    quint64 m_periodTextStatus = 0;
    bool m_syncFailed = false;
    int m_syncError = 0;
    quint64 m_periodsBegun = 0;
    int m_error = 0;
};
