#pragma once

#include "platform/system/journalrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The journal file of one period of writes to one file (journalrecord.h),
// open for adding records. The bytes a write is about to overwrite go in
// before it does; a sync makes them durable before the first of them is
// overwritten, once a period rather than once a write. The journal is locked
// for as long as it is open here, so that a recovery never takes a live
// journal for a dead writer's.
class RollbackJournal
{
public:
    RollbackJournal() = default;
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal &) = delete;
    RollbackJournal &operator=(const RollbackJournal &) = delete;

    enum class Opened { Created, Exists, Failed };
    // Makes a new journal for the file at `path`, which must have none:
    // Exists when one is there, which a recovery must see first.
    Opened create(const FileIdentity &identity, const QByteArray &path);
    // Takes up a journal that a recovery read and holds locked, to go on
    // from its latest status.
    void resume(int fd, const QByteArray &journalPath, const ReadJournal &read);

    bool isOpen() const { return m_fd >= 0; }
    const JournalState &state() const { return m_state; }
    // The status, to be changed before saveStatus() writes it.
    JournalState &status() { return m_state; }
    const QByteArray &path() const { return m_path; }

    // Takes in bytes of the file before the region's start, or after its
    // end, which are about to be overwritten. The status counts them once
    // it is saved.
    bool addFront(QByteArrayView bytes);
    bool addBack(QByteArrayView bytes);
    // Writes the status into the slot that does not hold the latest one.
    bool saveStatus();

    // Makes the bytes taken in so far durable, with the journal's entry in
    // its folder when the journal is new; nothing when they are already.
    bool makeDurable();
    // Rollback bytes [offset, offset + length).
    bool readRollback(qint64 offset, qint64 length, char *into) const;

    // Closes the journal and removes it, the removal made durable: a journal
    // that came back after a power loss would roll back text written since.
    bool remove();
    // Closes it and keeps it under another name, never applied again.
    bool setAside();
    // Closes it and leaves it where it is.
    bool close();

    int error() const { return m_error; }

private:
    bool writeRecord(JournalRecord type, QByteArrayView payload, qint64 offset);
    bool addBytes(JournalRecord type, QByteArrayView bytes);
    bool syncFolder();
    bool fail(int error);

    int m_fd = -1;
    QByteArray m_path;
    JournalState m_state;
    qint64 m_slotsAt = 0;
    // Bytes taken in since the last sync, and a directory entry not yet
    // made durable.
    bool m_unsyncedBytes = false;
    bool m_newEntry = false;
    int m_error = 0;
};
