#pragma once

#include "platform/system/rollbackjournal.h"
#include "platform/sizes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>

// The bytes a region of a file is to hold, read a piece at a time: a large
// tail is never unpacked or read whole.
class RegionBytes
{
public:
    virtual ~RegionBytes() = default;
    virtual qint64 size() const = 0;
    virtual bool read(qint64 offset, qint64 length, char *into) const = 0;
};

// The journal's rollback bytes, as they are when this is made.
class JournalRollbackBytes : public RegionBytes
{
public:
    explicit JournalRollbackBytes(const RollbackJournal &journal)
        : m_journal(journal), m_size(journal.state().rollbackSize)
    {
    }
    qint64 size() const override { return m_size; }
    bool read(qint64 offset, qint64 length, char *into) const override
    {
        return offset + length <= m_size && m_journal.readRollback(offset, length, into);
    }

private:
    const RollbackJournal &m_journal;
    qint64 m_size;
};

// Buffers a rewrite fills part by part, kept by its owner from one rewrite to
// the next: megabytes taken from the system afresh for every key cost more
// in page faults than the copies made into them.
struct RewriteBuffers
{
    QByteArray part;
    // What a write overwrites, kept to be put back.
    QByteArray old;
};

// Rewrites a region of an open file in place while other programs may
// append to it: the file comes to hold `bytes` in place of its bytes [at,
// regionEnd), followed by the others' bytes the rewrite took in and then by
// whatever they appended after; none of theirs is overwritten before the
// journal holds it, and none is lost (but for the instant before a cut, see
// regionrewrite.cpp). The work is bounded: a file that keeps growing is
// taken in as it is, never waited out.
//
// A Write records, before any byte changes, what each part of the region
// holds before and after, so that a recovery can tell this write from
// another program's. It can be stopped between parts. Failed or stopped
// early, it puts back what it changed: the bytes it kept as it overwrote
// them, or else the journal's rollback bytes. A Restore gives the region its
// rollback bytes: the same steps, used to undo a write and by a recovery.
class RegionRewrite
{
public:
    enum class Mode { Write, Restore };
    enum class Outcome { Done, Stopped, Failed };

    // The size of the parts a region of this length is written in, between
    // which a stop is looked for: a few megabytes, larger only where the
    // proof of some hundreds of parts would not fit the journal's status.
    static qint64 partSizeFor(qint64 length);
    static constexpr qint64 smallestPart = 4 * mib;

    RegionRewrite(int fd, RollbackJournal &journal, Mode mode, const std::atomic_bool *stop = nullptr,
                  RewriteBuffers *buffers = nullptr);

    // `absorbed` are others' bytes the journal already holds, which follow
    // `bytes` in the region.
    Outcome run(qint64 at, qint64 regionEnd, const RegionBytes &bytes, const QByteArray &absorbed = {});

    // The journal's rollback bytes are not this write's old bytes alone:
    // the period holds earlier writes, which undoing this one from the
    // journal would undo too. A write of several parts then keeps the
    // parts it overwrites until it is half done, and a stop before then
    // puts back those.
    void keepOldParts() { m_keepsOldParts = true; }

    int error() const { return m_error; }

private:
    Outcome grow(qint64 &regionEnd);
    // Puts what each part of [at, writeEnd) holds now and is to hold into
    // the status, to be saved with the next step.
    bool prepareProof(qint64 at, qint64 writeEnd);
    Outcome overwrite(qint64 at, qint64 writeEnd);
    bool shrink(qint64 cutAt, qint64 regionEnd);
    bool readTarget(qint64 offset, qint64 length, char *into) const;
    qint64 targetSize() const;
    Outcome failed(int error);
    bool refuse(int error);
    bool commit();
    bool stopped() const { return m_stop && m_stop->load(); }
    // Puts back what a failed or stopped Write changed.
    Outcome undo(Outcome outcome);

    int m_fd;
    RollbackJournal &m_journal;
    Mode m_mode;
    const std::atomic_bool *m_stop;
    const RegionBytes *m_bytes = nullptr;
    qint64 m_at = 0;
    QByteArray m_absorbed;
    int m_error = 0;
    qint64 m_partSize = smallestPart;

    // What undo() needs: where the append went, and what a short write
    // overwrote.
    bool m_appendUnplaced = false;
    qint64 m_grownFrom = 0;
    qint64 m_grownTo = 0;
    bool m_overwriteBegan = false;
    qint64 m_overwriteFrom = 0;
    RewriteBuffers m_ownBuffers;
    RewriteBuffers *m_buffers;
    // The bytes kept in m_buffers->old, from m_overwriteFrom on.
    qint64 m_oldLength = 0;
    bool m_hasOldBytes = false;
    bool m_keepsOldParts = false;
};

// Where a single append of `bytes` landed, and how many of them it moved:
// all, or fewer when the disk filled up, or none.
struct AppendLanding
{
    qint64 at = -1;
    qint64 moved = 0;
    int error = 0;
};
// On a network file system the bytes must be zeros, which no text holds:
// where they landed is found by looking for them (freshstat.h).
AppendLanding appendAtEnd(int fd, QByteArrayView bytes);
// Where an append of `length` zeros landed, looking from where the file
// ended at the last look before it: the first run of that many zeros, or a
// shorter one at the file's end, where an append was cut short.
AppendLanding findZeros(int fd, qint64 from, qint64 length, qint64 size);
