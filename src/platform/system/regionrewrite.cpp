#include "platform/system/regionrewrite.h"

#include "platform/system/contenthash.h"
#include "platform/system/freshstat.h"
#include "platform/system/rollbackjournal.h"
#include "platform/system/systemcalls.h"
#include "platform/system/wholeio.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A shrink moves what others appended meanwhile to the region's new end,
// and looks again, some rounds at most: each takes in only what came during
// the one before.
constexpr int shrinkRounds = 16;
constexpr int syncedShrinkRounds = 1;

} // namespace

RegionRewrite::RegionRewrite(int fd, RollbackJournal &journal, Mode mode, const std::atomic_bool *stop,
                             RewriteBuffers *buffers)
    : m_fd(fd), m_journal(journal), m_mode(mode), m_stop(stop), m_buffers(buffers ? buffers : &m_ownBuffers)
{
}

qint64 RegionRewrite::targetSize() const
{
    return m_bytes->size() + m_absorbed.size();
}

bool RegionRewrite::readTarget(qint64 offset, qint64 length, char *into) const
{
    const qint64 own = m_bytes->size();
    if (offset < own) {
        const qint64 n = qMin(length, own - offset);
        if (!m_bytes->read(offset, n, into))
            return false;
        offset += n;
        length -= n;
        into += n;
    }
    if (length == 0)
        return true;
    if (offset - own + length > m_absorbed.size())
        return false;
    std::copy_n(m_absorbed.constData() + (offset - own), length, into);
    return true;
}

RegionRewrite::Outcome RegionRewrite::failed(int error)
{
    m_error = error != 0 ? error : EIO;
    return Outcome::Failed;
}

bool RegionRewrite::commit()
{
    JournalState &status = m_journal.status();
    if (status.shrink)
        status.end = status.shrink->to;
    status.shrink.reset();
    status.grow.reset();
    status.settled = true;
    return m_journal.saveStatus();
}

bool RegionRewrite::refuse(int error)
{
    failed(error);
    return false;
}

RegionRewrite::Outcome RegionRewrite::run(qint64 at, qint64 regionEnd, const RegionBytes &bytes,
                                          const QByteArray &absorbed)
{
    m_bytes = &bytes;
    m_absorbed = absorbed;
    m_at = at;
    if (m_mode == Mode::Restore) {
        JournalState &status = m_journal.status();
        status.restoring = true;
        status.write.reset();
        status.settled = false;
        if (!m_journal.saveStatus())
            return failed(m_journal.error());
    }

    // The proof goes into the status before the first change, an append
    // included, and again once the append has grown the region.
    if (m_mode == Mode::Write && !prepareProof(at, qMin(at + targetSize(), regionEnd)))
        return undo(Outcome::Failed);
    const bool grows = at + targetSize() > regionEnd;
    if (stopped())
        return undo(Outcome::Stopped);
    if (grows) {
        const Outcome grown = grow(regionEnd);
        if (grown != Outcome::Done)
            return undo(grown);
    }
    const qint64 writeEnd = qMin(at + targetSize(), regionEnd);
    if (m_mode == Mode::Write && grows && !prepareProof(at, writeEnd))
        return undo(Outcome::Failed);
    if (!m_journal.saveStatus())
        return undo(failed(m_journal.error()));
    if (!m_journal.makeDurable())
        return undo(failed(m_journal.error()));
    // Stopped while the journal went to the disk, a write that has changed
    // nothing yet, or only appended, is cheapest taken back.
    if (stopped())
        return undo(Outcome::Stopped);

    m_overwriteFrom = at;
    m_overwriteBegan = true;
    const Outcome written = overwrite(at, writeEnd);
    if (written != Outcome::Done)
        return undo(written);
    if (at + targetSize() < regionEnd && !shrink(at + targetSize(), regionEnd)) {
        m_hasOldBytes = false; // the moves reached past the bytes kept
        return undo(Outcome::Failed);
    }
    // A journal that cannot say the write ended still holds what undoes it:
    // a recovery gives back the old text, never a torn one.
    commit();
    return Outcome::Done;
}

RegionRewrite::Outcome RegionRewrite::grow(qint64 &regionEnd)
{
    const qint64 length = m_at + targetSize() - regionEnd;
    // Zeros, which no text holds: a recovery that finds no record of where
    // the append landed looks for them, and takes no other program's bytes
    // for them. They are overwritten with the region's bytes like the rest.
    const QByteArray extension(length, '\0');
    const std::optional<qint64> seen = sizeNow(m_fd);
    if (!seen)
        return failed(errno);
    // Room first, without growing the file: a full disk changes nothing.
    const int reserved = systemCalls().fallocate(m_fd, FALLOC_FL_KEEP_SIZE, *seen, length);
    if (reserved != 0)
        return failed(reserved);

    JournalState &status = m_journal.status();
    status.grow = GrowIntent{length, *seen};
    status.settled = false;
    // The append changes the file: after a power loss, a journal that never
    // reached the disk could not take it back.
    if (!m_journal.saveStatus() || !m_journal.makeDurable())
        return failed(m_journal.error());
    const AppendLanding landed = appendAtEnd(m_fd, extension);
    m_appendUnplaced = landed.moved > 0;
    if (landed.moved == 0)
        return failed(landed.error);
    // Others' bytes that landed first are theirs to keep, after the region's
    // new bytes: taken in, they are moved there with it.
    QByteArray theirs(landed.at - regionEnd, Qt::Uninitialized);
    if (!readFileAt(m_fd, theirs.data(), theirs.size(), regionEnd) || !m_journal.addBack(theirs))
        return failed(errno); // the journal's Grow lets a recovery take the append back
    m_absorbed += theirs;
    regionEnd = landed.at + landed.moved;
    status.end = regionEnd;
    status.grow.reset();
    status.reachesEnd = true;
    if (!m_journal.saveStatus())
        return failed(m_journal.error());
    m_appendUnplaced = false;
    m_grownFrom = landed.at;
    m_grownTo = regionEnd;
    if (landed.moved < length)
        return failed(landed.error);
    return Outcome::Done;
}

AppendLanding findZeros(int fd, qint64 from, qint64 length, qint64 size)
{
    AppendLanding landing;
    constexpr qint64 block = mib;
    QByteArray bytes;
    qint64 runStart = -1;
    for (qint64 at = from; at < size; at += block) {
        bytes.resize(qMin(block, size - at));
        if (!readFileAt(fd, bytes.data(), bytes.size(), at))
            return landing;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes.at(i) != '\0') {
                runStart = -1;
                continue;
            }
            if (runStart < 0)
                runStart = at + i;
            if (at + i + 1 - runStart == length)
                return AppendLanding{runStart, length, 0};
        }
    }
    if (runStart >= 0)
        landing = AppendLanding{runStart, size - runStart, 0};
    return landing;
}

namespace {

// On a network file system a descriptor in append mode has the client put
// the bytes where it believes the end is, over whatever another machine
// appended since. Only a descriptor opened for appending has the server
// append (sshfs); NFS and SMB have their clients append at the end they
// last asked for. Where the zeros landed is then looked for.
AppendLanding appendOnServer(int fd, QByteArrayView zeros)
{
    AppendLanding landing;
    struct stat st;
    if (!statNow(fd, true, st)) {
        landing.error = errno;
        return landing;
    }
    const qint64 before = st.st_size;
    const int appender = reopenFile(fd, O_WRONLY | O_APPEND);
    if (appender < 0) {
        landing.error = errno;
        return landing;
    }
    ssize_t moved;
    do
        moved = systemCalls().write(appender, zeros.data(), size_t(zeros.size()));
    while (moved < 0 && errno == EINTR);
    const int error = moved < zeros.size() ? (moved < 0 ? errno : ENOSPC) : 0;
    ::close(appender);
    if (moved <= 0 || !statNow(fd, true, st)) {
        landing.error = moved <= 0 ? error : errno;
        return landing;
    }
    landing = findZeros(fd, before, moved, st.st_size);
    landing.error = landing.moved > 0 ? error : EIO;
    return landing;
}

} // namespace

AppendLanding appendAtEnd(int fd, QByteArrayView bytes)
{
    if (onNetworkFileSystem(fd))
        return appendOnServer(fd, bytes);
    // In append mode the write goes to the file's end as it is at that
    // moment, in one piece: another program's append lands wholly before or
    // after it, never inside. One call only: a second would land apart from
    // the first if an append came between.
    AppendLanding landing;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
        landing.error = errno;
        return landing;
    }
    ssize_t moved;
    do
        moved = systemCalls().write(fd, bytes.data(), size_t(bytes.size()));
    while (moved < 0 && errno == EINTR);
    landing.error = moved < bytes.size() ? (moved < 0 ? errno : ENOSPC) : 0;
    // The descriptor's position is where this write ended, whatever others
    // appended after it.
    const off_t after = moved > 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    ::fcntl(fd, F_SETFL, flags);
    if (moved > 0 && after >= moved) {
        landing.moved = moved;
        landing.at = after - moved;
    }
    return landing;
}

bool RegionRewrite::prepareProof(qint64 at, qint64 writeEnd)
{
    m_partSize = partSizeFor(writeEnd - at);
    WriteProof proof{at, writeEnd - at, m_partSize, {}};
    QByteArray sample;
    for (qint64 part = at; part < writeEnd; part += m_partSize) {
        const qint64 length = qMin(m_partSize, writeEnd - part);
        quint64 hashes[2][2];
        const std::array<SampleRange, 2> ranges = sampleRanges(length);
        for (int i = 0; i < 2; ++i) {
            sample.resize(ranges[i].length);
            if (!readTarget(part - at + ranges[i].offset, ranges[i].length, sample.data()))
                return refuse(EIO);
            hashes[i][0] = ContentHash::of(sample);
            if (!readFileAt(m_fd, sample.data(), ranges[i].length, part + ranges[i].offset))
                return refuse(errno);
            hashes[i][1] = ContentHash::of(sample);
        }
        proof.parts.push_back({hashes[0][0], hashes[0][1], hashes[1][0], hashes[1][1]});
    }
    // A write of one part keeps what it overwrites, to put it back should it
    // fail halfway: the journal's bytes would undo the whole period. A
    // longer one keeps its parts as it goes, when it must (keepOldParts()).
    const bool onePart = writeEnd - at <= m_partSize;
    m_hasOldBytes = onePart || m_keepsOldParts;
    m_oldLength = 0;
    QByteArray &old = m_buffers->old;
    // Room for the parts up to half way, taken once.
    const qint64 room = onePart ? writeEnd - at : m_keepsOldParts ? (writeEnd - at) / 2 + m_partSize : 0;
    if (old.size() < room)
        old.resize(room);
    if (onePart) {
        if (!readFileAt(m_fd, old.data(), writeEnd - at, at))
            return refuse(errno);
        m_oldLength = writeEnd - at;
    }
    JournalState &status = m_journal.status();
    status.write = std::move(proof);
    status.restoring = false;
    status.settled = false;
    return true;
}

RegionRewrite::Outcome RegionRewrite::overwrite(qint64 at, qint64 writeEnd)
{
    QByteArray &part = m_buffers->part;
    if (part.size() < qMin(m_partSize, writeEnd - at))
        part.resize(qMin(m_partSize, writeEnd - at));
    const bool keepsParts = m_hasOldBytes && writeEnd - at > m_partSize;
    for (qint64 offset = at; offset < writeEnd;) {
        const qint64 length = qMin(m_partSize, writeEnd - offset);
        if (keepsParts && m_hasOldBytes) {
            if (!readFileAt(m_fd, m_buffers->old.data() + m_oldLength, length, offset))
                return failed(errno);
            m_oldLength += length;
        }
        if (!readTarget(offset - at, length, part.data()))
            return failed(EIO);
        if (!writeFileAt(m_fd, part.constData(), length, offset))
            return failed(errno);
        offset += length;
        // Stopped, a write that has done more than is left finishes: that
        // takes less than putting back what it did. So from half way on, it
        // keeps no more parts; should it fail after all, the journal undoes
        // its period.
        const qint64 done = offset - at;
        if (keepsParts && done >= writeEnd - offset)
            m_hasOldBytes = false;
        if (stopped() && offset < writeEnd && done < writeEnd - offset)
            return Outcome::Stopped;
    }
    return Outcome::Done;
}

bool RegionRewrite::shrink(qint64 cutAt, qint64 regionEnd)
{
    JournalState &status = m_journal.status();
    status.reachesEnd = true;
    for (int round = 0;; ++round) {
        // The cut is announced before the last look, so that nothing but
        // that look stands between it and the cut.
        ContentHash cut;
        QByteArray sample;
        for (const SampleRange &range : sampleRanges(regionEnd - cutAt)) {
            sample.resize(range.length);
            if (!readFileAt(m_fd, sample.data(), range.length, cutAt + range.offset))
                return refuse(errno);
            cut.add(sample);
        }
        status.shrink = ShrinkIntent{cutAt, cut.value()};
        if (!m_journal.saveStatus())
            return refuse(m_journal.error());
        // A file that keeps growing is cut once what the last look found has
        // moved: the rounds are bounded, never waiting for a pause.
        if (round == shrinkRounds)
            break;
        const std::optional<qint64> size = sizeNow(m_fd);
        if (!size || *size < regionEnd)
            return refuse(size ? ESTALE : errno); // cut by someone else: not ours to fix
        if (*size == regionEnd)
            break;
        QByteArray theirs(*size - regionEnd, Qt::Uninitialized);
        if (!readFileAt(m_fd, theirs.data(), theirs.size(), regionEnd))
            return refuse(errno);
        status.shrink.reset();
        if (!m_journal.addBack(theirs) || !m_journal.saveStatus())
            return refuse(m_journal.error());
        // Moved left, their bytes overwrite their own where there are more of
        // them than the cut takes: the journal's copy is made durable first.
        // Not in later rounds, though: a sync takes longer than a logger
        // waits between lines, and rounds that each wait for one would
        // never find the file as they left it. Those rounds move the few
        // bytes that came during the round before, whose journal copy
        // reaches the disk with the period's end.
        if (round < syncedShrinkRounds && !m_journal.makeDurable())
            return refuse(m_journal.error());
        if (!writeFileAt(m_fd, theirs.constData(), theirs.size(), cutAt))
            return refuse(errno);
        m_absorbed += theirs;
        cutAt += theirs.size();
        regionEnd = *size;
    }
    // What another program appends between the last look and the cut is cut
    // off with the region's old end. No writer that keeps the file's inode
    // can close that window, a few microseconds wide: Linux has no call that
    // cuts a file only if it has not grown. Each round above takes in what
    // came during the one before, which keeps it that narrow.
    if (systemCalls().ftruncate(m_fd, cutAt) != 0)
        return refuse(errno);
    return true;
}

RegionRewrite::Outcome RegionRewrite::undo(Outcome outcome)
{
    if (m_mode == Mode::Restore)
        return outcome;
    const int error = m_error;
    // An append whose place no record holds yet: the journal's Grow lets a
    // recovery find it and take it back.
    if (m_appendUnplaced)
        return failed(error);
    if (!m_overwriteBegan || m_hasOldBytes) {
        // Nothing overwritten yet, or only bytes kept here: they go back,
        // and the append, if any, is taken back.
        const bool putBack = !m_overwriteBegan
                || writeFileAt(m_fd, m_buffers->old.constData(), m_oldLength, m_overwriteFrom);
        const bool appendTakenBack = m_grownTo <= m_grownFrom || (putBack && shrink(m_grownFrom, m_grownTo));
        if (putBack && appendTakenBack && commit()) {
            m_error = error;
            return outcome;
        }
    }
    RegionRewrite restore(m_fd, m_journal, Mode::Restore, nullptr, m_buffers);
    const JournalRollbackBytes rollback(m_journal);
    const Outcome restored = restore.run(m_journal.state().start, m_journal.state().end, rollback);
    m_error = error;
    return outcome == Outcome::Stopped && restored == Outcome::Done ? Outcome::Stopped : failed(error);
}

qint64 RegionRewrite::partSizeFor(qint64 length)
{
    constexpr qint64 mostParts = 200;
    return qMax(smallestPart, (length + mostParts - 1) / mostParts);
}
