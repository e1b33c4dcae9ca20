#include "platform/system/rollbackjournal.h"

#include "platform/system/journalfolder.h"
#include "platform/system/systemcalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QByteArray folderOf(const QByteArray &path)
{
    return path.left(qMax<qsizetype>(path.lastIndexOf('/'), 1));
}

} // namespace

RollbackJournal::~RollbackJournal()
{
    close();
}

bool RollbackJournal::fail(int error)
{
    m_error = error != 0 ? error : EIO;
    return false;
}

RollbackJournal::Opened RollbackJournal::create(const FileIdentity &identity, const QByteArray &path)
{
    close();
    const std::optional<QByteArray> folder = journalFolder();
    if (!folder) {
        fail(errno);
        return Opened::Failed;
    }
    const QByteArray journalPath = *folder + '/' + journalName(identity.device, identity.inode);
    // O_EXCL: a journal already there belongs to a write that never ended
    // its period, and is recovered, not overwritten. O_NOFOLLOW: a link put
    // in its place is not followed out of the folder.
    const int fd = ::open(journalPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        fail(error);
        return error == EEXIST ? Opened::Exists : Opened::Failed;
    }
    // Locked before anything is in it: a recovery that opens it meanwhile
    // finds it busy. One that came first holds the lock, and removes it as
    // the empty journal it is.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fail(EBUSY);
        return Opened::Failed;
    }
    m_fd = fd;
    m_path = journalPath;
    m_newEntry = true;
    m_unsyncedBytes = false;
    m_state = JournalState();
    m_state.identity = identity;
    const QByteArray header = headerPayload(identity, currentBootId(), path);
    m_slotsAt = recordHeaderSize + header.size();
    m_state.dataEnd = m_slotsAt + 2 * statusSlotSize;
    if (!writeRecord(JournalRecord::Header, header, 0)) {
        // Nothing was guarded by it yet.
        systemCalls().unlink(m_path.constData());
        close();
        return Opened::Failed;
    }
    return Opened::Created;
}

void RollbackJournal::resume(int fd, const QByteArray &journalPath, const ReadJournal &read)
{
    close();
    m_fd = fd;
    m_path = journalPath;
    m_state = read.state;
    m_slotsAt = read.slotsAt;
    if (!read.hasStatus)
        m_state.dataEnd = m_slotsAt + 2 * statusSlotSize;
    m_newEntry = false;
    // Whether what it holds reached the disk is not known.
    m_unsyncedBytes = true;
}

bool RollbackJournal::writeRecord(JournalRecord type, QByteArrayView payload, qint64 offset)
{
    if (!isOpen())
        return fail(EBADF);
    const QByteArray bytes = record(type, payload, offset);
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = systemCalls().pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done),
                                               offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A record cut short reads as no record: the status before it, or
        // the end of the bytes the status counts.
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    return true;
}

bool RollbackJournal::addBytes(JournalRecord type, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!writeRecord(type, bytes, m_state.dataEnd))
        return false;
    const JournalSpan span{m_state.dataEnd + recordHeaderSize, bytes.size()};
    if (type == JournalRecord::Front) {
        m_state.rollback.push_front(span);
        m_state.start -= span.length;
    } else {
        m_state.rollback.push_back(span);
        m_state.end += span.length;
    }
    m_state.rollbackSize += span.length;
    m_state.dataEnd = span.offset + span.length;
    m_unsyncedBytes = true;
    return true;
}

bool RollbackJournal::addFront(QByteArrayView bytes)
{
    return addBytes(JournalRecord::Front, bytes);
}

bool RollbackJournal::addBack(QByteArrayView bytes)
{
    return addBytes(JournalRecord::Back, bytes);
}

bool RollbackJournal::saveStatus()
{
    ++m_state.sequence;
    const QByteArray payload = m_state.statusPayload();
    const bool written = payload.size() + recordHeaderSize <= statusSlotSize
            ? writeRecord(JournalRecord::Status, payload,
                          m_slotsAt + qint64(m_state.sequence % 2) * statusSlotSize)
            : fail(EOVERFLOW);
    // A status cut short is written again into the same slot, never into
    // the one that holds the latest whole status.
    if (!written)
        --m_state.sequence;
    return written;
}

bool RollbackJournal::syncFolder()
{
    const int folder = ::open(folderOf(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(errno);
    const bool synced = systemCalls().fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    return synced || fail(error);
}

bool RollbackJournal::makeDurable()
{
    if (!isOpen())
        return fail(EBADF);
    if (m_unsyncedBytes) {
        if (systemCalls().fdatasync(m_fd) != 0)
            return fail(errno);
        m_unsyncedBytes = false;
    }
    if (m_newEntry) {
        if (!syncFolder())
            return false;
        m_newEntry = false;
    }
    return true;
}

bool RollbackJournal::readRollback(qint64 offset, qint64 length, char *into) const
{
    qint64 spanStart = 0;
    for (const JournalSpan &span : m_state.rollback) {
        const qint64 spanEnd = spanStart + span.length;
        if (length > 0 && offset < spanEnd) {
            const qint64 n = qMin(length, spanEnd - offset);
            for (qint64 done = 0; done < n;) {
                const ssize_t got = ::pread(m_fd, into + done, size_t(n - done),
                                            span.offset + (offset - spanStart) + done);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                done += got;
            }
            into += n;
            offset += n;
            length -= n;
        }
        spanStart = spanEnd;
    }
    return length == 0;
}

bool RollbackJournal::close()
{
    if (!isOpen())
        return true;
    const int fd = m_fd;
    m_fd = -1;
    m_state = JournalState();
    return ::close(fd) == 0 || fail(errno);
}

bool RollbackJournal::remove()
{
    if (!isOpen())
        return true;
    // Unlinked while still locked: no recovery can take it up in between.
    if (systemCalls().unlink(m_path.constData()) != 0) {
        const int error = errno;
        close();
        return fail(error);
    }
    const bool closed = close();
    return syncFolder() && closed;
}

bool RollbackJournal::setAside()
{
    if (!isOpen())
        return true;
    const QByteArray aside = m_path + setAsideSuffix;
    const bool moved = systemCalls().rename(m_path.constData(), aside.constData()) == 0 || fail(errno);
    return close() && moved;
}
