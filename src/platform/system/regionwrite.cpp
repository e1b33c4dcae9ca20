#include "platform/system/regionwrite.h"

#include "platform/bytes/packedbytes.h"
#include "platform/system/fileslot.h"
#include "platform/system/freshstat.h"
#include "platform/system/journalrecovery.h"
#include "platform/system/regionrewrite.h"
#include "platform/system/systemcalls.h"
#include "platform/system/wholeio.h"
#include "platform/sizes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Bytes [from, to) of packed bytes, unpacked a chunk at a time as they are
// read.
class PackedRange : public RegionBytes
{
public:
    PackedRange(const PackedBytes &bytes, qint64 from, qint64 to) : m_bytes(bytes), m_from(from), m_to(to) { }

    qint64 size() const override { return m_to - m_from; }
    bool read(qint64 offset, qint64 length, char *into) const override
    {
        const qint64 begin = m_from + offset;
        qint64 copied = 0;
        m_bytes.visit(begin, begin + length, [&](qsizetype at, QByteArrayView run) {
            std::memcpy(into + (at - begin), run.data(), size_t(run.size()));
            copied += run.size();
            return true;
        });
        return copied == length;
    }

private:
    const PackedBytes &m_bytes;
    qint64 m_from;
    qint64 m_to;
};

// Where the file's bytes [from, to) and the new ones at the same offsets
// stop differing, looking from the end: a write that keeps the file's length
// rewrites, and journals, no further.
std::optional<qint64> lastDifference(int fd, const PackedBytes &ours, qint64 from, qint64 to)
{
    constexpr qint64 compareBufferSize = 256 * kib;
    QByteArray compareBuffer;
    for (qint64 hi = to; hi > from;) {
        const qint64 lo = qMax(from, hi - compareBufferSize);
        compareBuffer.resize(hi - lo);
        if (!readFileAt(fd, compareBuffer.data(), hi - lo, lo))
            return std::nullopt;
        if (!ours.equalsAt(lo, compareBuffer)) {
            const QByteArray mine = ours.mid(lo, hi - lo);
            qint64 same = hi - lo;
            while (same > 0 && mine.at(same - 1) == compareBuffer.at(same - 1))
                --same;
            return lo + same;
        }
        hi = lo;
    }
    return from;
}

} // namespace

QString RegionWriteResult::errorString() const
{
    return qt_error_string(error);
}

RegionWriter::~RegionWriter()
{
    endPeriod();
    if (m_fileFd >= 0)
        ::close(m_fileFd);
}

RegionWriteResult RegionWriter::failure(int error)
{
    m_error = error != 0 ? error : EIO;
    RegionWriteResult result;
    result.error = m_error;
    return result;
}

RegionWriteResult RegionWriter::finished(RegionWriteResult::Outcome outcome, FileSlot &file, qint64 textEnd)
{
    RegionWriteResult result;
    result.outcome = outcome;
    result.state = file.state();
    if (outcome == RegionWriteResult::Outcome::Written)
        file.noteWritten();
    if (result.state && result.state->size > textEnd) {
        result.appended = QByteArray(result.state->size - textEnd, Qt::Uninitialized);
        // Read up to the size the state has: the state and the bytes agree.
        if (!readFileAt(file.descriptor(), result.appended.data(), result.appended.size(), textEnd))
            result.appended.clear();
    }
    return result;
}

RegionWriteResult RegionWriter::replaceFrom(FileSlot &file, const PackedBytes &ours, qint64 from,
                                            const FileState &seen, const std::atomic_bool &stop)
{
    RegionWriteResult result = write(file, ours, from, seen, stop);
    keepPeriodText(result, ours);
    return result;
}

void RegionWriter::keepPeriodText(const RegionWriteResult &result, const PackedBytes &ours)
{
    // Only a period's writes need them: an append apart from one is not
    // journaled, and not rewritten either.
    if (result.outcome != RegionWriteResult::Outcome::Written || !m_journal.isOpen())
        return;
    if (!result.state || result.state->size - ours.size() != result.appended.size()) {
        m_periodText.reset(); // what follows ours could not be read
        return;
    }
    m_periodText = ours;
    if (!result.appended.isEmpty())
        m_periodText->append(result.appended);
    m_periodTextStatus = m_journal.state().sequence;
}

RegionWriteResult RegionWriter::write(FileSlot &file, const PackedBytes &ours, qint64 from,
                                      const FileState &seen, const std::atomic_bool &stop)
{
    using Outcome = RegionWriteResult::Outcome;
    m_error = 0;
    const int fd = file.descriptor();
    const std::optional<FileState> now = file.state();
    const std::optional<FileIdentity> identity = fd >= 0 ? identityOf(fd) : std::nullopt;
    if (!now || !identity)
        return failure(fd >= 0 ? errno : EBADF);
    const qint64 end = seen.size;
    if (now->device != seen.device || now->inode != seen.inode || now->size < end)
        return finished(Outcome::Changed, file, std::numeric_limits<qint64>::max());
    if (from < 0 || from > end || from > ours.size())
        return failure(EINVAL);
    if (stop.load())
        return finished(Outcome::Stopped, file, end);

    // A period of another file ends first; so does one whose region reaches
    // past what the caller saw, which only another program's cut allows.
    // One that a failed undo left unfinished goes to the recovery below.
    if (m_journal.isOpen() && (!(m_identity == *identity) || m_journal.state().end > end)) {
        if (!endPeriod() && m_journal.isOpen())
            return failure(m_error);
    }
    if (m_journal.isOpen() && !m_journal.state().settled)
        endPeriod();
    // A journal left by a writer that died is applied before anything else
    // touches the file; if it changes the file, the caller looks again.
    if (!m_journal.isOpen()) {
        switch (recoverFile(file, *identity).outcome) {
        case RecoveryResult::Outcome::RolledBack:
            return finished(Outcome::Changed, file, std::numeric_limits<qint64>::max());
        case RecoveryResult::Outcome::Busy:
            return failure(EBUSY);
        case RecoveryResult::Outcome::Failed:
            return failure(EIO);
        default:
            break;
        }
    }

    const std::optional<qint64> common = file.commonPrefix(ours, from, end);
    if (!common)
        return failure(errno);
    const qint64 at = from + *common;
    const qint64 newSize = ours.size();
    if (at == end && newSize == end)
        return finished(Outcome::Written, file, newSize);
    if (at == end)
        return appendOnly(file, ours, end, *identity);
    qint64 regionEnd = end;
    if (newSize == end) {
        const std::optional<qint64> last = lastDifference(fd, ours, at, end);
        if (!last)
            return failure(errno);
        regionEnd = *last;
    }

    // A write apart from the period's region begins a period of its own: a
    // sync costs less than journaling bytes that nothing overwrites. Not
    // while the disk has not confirmed the period: its region grows to take
    // the write in, whose end gives the bytes to write again.
    const JournalState &journaled = m_journal.state();
    const bool apart = at > journaled.end || regionEnd < journaled.start;
    if (m_journal.isOpen() && journaled.hasRegion && apart && !m_syncFailed && !endPeriod())
        return failure(m_error);
    const bool periodHoldsOthers = m_journal.isOpen() && journaled.hasRegion;
    if (!m_journal.isOpen() && !startPeriod(file, *identity))
        return failure(m_error);
    if (!journalRange(fd, at, regionEnd, stop))
        return m_error == 0 ? finished(Outcome::Stopped, file, end) : failure(m_error);

    RegionRewrite rewrite(fd, m_journal, RegionRewrite::Mode::Write, &stop, &m_buffers);
    if (periodHoldsOthers)
        rewrite.keepOldParts();
    const PackedRange target(ours, at, newSize == end ? regionEnd : newSize);
    switch (rewrite.run(at, regionEnd, target)) {
    case RegionRewrite::Outcome::Done:
        return finished(Outcome::Written, file, newSize);
    case RegionRewrite::Outcome::Stopped:
        return finished(Outcome::Stopped, file, end);
    case RegionRewrite::Outcome::Failed:
        break;
    }
    RegionWriteResult result = finished(Outcome::Failed, file, std::numeric_limits<qint64>::max());
    result.error = m_error = rewrite.error();
    return result;
}

RegionWriteResult RegionWriter::appendOnly(FileSlot &file, const PackedBytes &ours, qint64 end,
                                           const FileIdentity &identity)
{
    using Outcome = RegionWriteResult::Outcome;
    const int fd = file.descriptor();
    const qint64 newSize = ours.size();
    const PackedRange target(ours, end, newSize);
    const JournalState &journaled = m_journal.state();
    const bool afterRegion = m_journal.isOpen() && journaled.hasRegion && journaled.end == end;
    // On a network file system only zeros are appended, whose place can be
    // found (regionrewrite.h): the new bytes go in as a region's, in a
    // period of their own unless right after the period's region.
    const bool network = !afterRegion && onNetworkFileSystem(fd);
    if (network) {
        if (m_journal.isOpen() && journaled.hasRegion && !endPeriod())
            return failure(m_error);
        if (!m_journal.isOpen() && !startPeriod(file, identity))
            return failure(m_error);
        JournalState &status = m_journal.status();
        status.hasRegion = true;
        status.start = status.end = end;
    }
    if (afterRegion || network) {
        // Right after the region, the write grows it like any region's.
        RegionRewrite rewrite(fd, m_journal, RegionRewrite::Mode::Write, nullptr, &m_buffers);
        if (afterRegion)
            rewrite.keepOldParts();
        if (rewrite.run(end, end, target) == RegionRewrite::Outcome::Done)
            return finished(Outcome::Written, file, newSize);
        return failure(rewrite.error());
    }

    // An append overwrites nothing and needs no journal, unless another
    // program's append lands first. A crash before its bytes are in a
    // journal leaves both appends in the file, whole, ours after theirs.
    const QByteArray tail = ours.mid(end, newSize - end);
    const std::optional<qint64> size = file.size();
    if (!size)
        return failure(errno);
    const int reserved = systemCalls().fallocate(fd, FALLOC_FL_KEEP_SIZE, *size, tail.size());
    if (reserved != 0)
        return failure(reserved);
    const AppendLanding landed = appendAtEnd(fd, tail);
    if (landed.moved < tail.size()) {
        // A short append is taken back, unless others have appended since.
        if (landed.moved > 0 && file.size() == landed.at + landed.moved)
            systemCalls().ftruncate(fd, landed.at);
        return failure(landed.error);
    }
    if (landed.at == end)
        return finished(Outcome::Written, file, newSize);

    // Their bytes belong after ours: moving them overwrites them, so they
    // go first into the journal of a period that begins here.
    if (m_journal.isOpen() && !endPeriod())
        return failure(m_error);
    if (!startPeriod(file, identity))
        return failure(m_error);
    QByteArray theirs(landed.at - end, Qt::Uninitialized);
    if (!readFileAt(fd, theirs.data(), theirs.size(), end))
        return failure(errno);
    JournalState &status = m_journal.status();
    status.hasRegion = true;
    status.start = status.end = end;
    if (!m_journal.addBack(theirs))
        return failure(m_journal.error());
    status.end = landed.at + landed.moved;
    status.reachesEnd = true;
    if (!m_journal.saveStatus())
        return failure(m_journal.error());
    RegionRewrite rewrite(fd, m_journal, RegionRewrite::Mode::Write);
    if (rewrite.run(end, status.end, target, theirs) == RegionRewrite::Outcome::Done)
        return finished(Outcome::Written, file, newSize);
    return failure(rewrite.error());
}

bool RegionWriter::startPeriod(const FileSlot &file, const FileIdentity &identity)
{
    switch (m_journal.create(identity, file.openedPath())) {
    case RollbackJournal::Opened::Created:
        break;
    case RollbackJournal::Opened::Exists:
        // Made since the look for one: another writer of the same file.
        m_error = EBUSY;
        return false;
    case RollbackJournal::Opened::Failed:
        m_error = m_journal.error();
        return false;
    }
    m_fileFd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (m_fileFd < 0) {
        m_error = errno;
        m_journal.remove();
        return false;
    }
    m_identity = identity;
    m_periodText.reset();
    m_syncFailed = false;
    ++m_periodsBegun;
    return true;
}

bool RegionWriter::journalRange(int fd, qint64 from, qint64 to, const std::atomic_bool &stop)
{
    JournalState &status = m_journal.status();
    if (!status.hasRegion) {
        status.hasRegion = true;
        status.start = status.end = from;
    }
    const bool adds = from < status.start || to > status.end;
    QByteArray &part = m_buffers.part;
    const auto take = [&](qint64 lo, qint64 hi, bool front) {
        part.resize(hi - lo);
        if (!readFileAt(fd, part.data(), part.size(), lo)) {
            m_error = errno;
            return false;
        }
        if (!(front ? m_journal.addFront(part) : m_journal.addBack(part))) {
            m_error = m_journal.error();
            return false;
        }
        return true;
    };
    // Bytes before the region go in last first: each record goes before the
    // one before it.
    for (qint64 hi = status.start; hi > from;) {
        const qint64 lo = qMax(from, hi - RegionRewrite::smallestPart);
        if (stop.load() || !take(lo, hi, true))
            return false;
        hi = lo;
    }
    for (qint64 lo = status.end; lo < to;) {
        const qint64 hi = qMin(to, lo + RegionRewrite::smallestPart);
        if (stop.load() || !take(lo, hi, false))
            return false;
        lo = hi;
    }
    if (!adds)
        return true;
    status.reachesEnd = sizeNow(fd) == status.end;
    if (!m_journal.saveStatus()) {
        m_error = m_journal.error();
        return false;
    }
    return true;
}

void RegionWriter::leavePeriod()
{
    m_journal.close();
    if (m_fileFd >= 0)
        ::close(std::exchange(m_fileFd, -1));
    m_periodText.reset();
}

bool RegionWriter::endPeriod()
{
    if (!m_journal.isOpen())
        return true;
    // A write whose undo failed too left the file torn: the journal is not
    // removed but left to the recovery that the next write, or the next
    // open, makes, which also finds where an append it announced landed.
    if (!m_journal.state().settled) {
        leavePeriod();
        m_error = EIO;
        return false;
    }
    if (m_syncFailed && !rewritePeriod())
        return false;
    if (!syncPeriodFile()) {
        m_syncFailed = true;
        m_syncError = m_error;
        return false;
    }
    m_syncFailed = false;
    m_periodText.reset();
    if (!m_journal.remove()) {
        m_error = m_journal.error();
        return false;
    }
    // Kept for the writes of a period, which come in bursts.
    m_buffers = RewriteBuffers();
    return true;
}

bool RegionWriter::syncPeriodFile()
{
    // Through the writer's own descriptor: a sync through another one could
    // miss an error the kernel reports only once.
    if (systemCalls().fdatasync(m_fileFd) != 0) {
        m_error = errno;
        return false;
    }
    // The close that may report the failure frees the descriptor whatever it
    // says: a copy stays for the rewrite that follows a failure.
    const int kept = ::fcntl(m_fileFd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        m_error = errno;
        return false;
    }
    if (systemCalls().close(std::exchange(m_fileFd, kept)) != 0) {
        m_error = errno;
        return false;
    }
    // Nothing is left to flush: this close has nothing to report.
    ::close(std::exchange(m_fileFd, -1));
    return true;
}

bool RegionWriter::rewritePeriod()
{
    // After a failed writeback the kernel may hold the pages as clean, and a
    // second sync would report success without writing them: the region is
    // written again, which dirties them. The file may already read as these
    // bytes, and RegionRewrite writes them whatever it reads. Its proof and
    // the journal's rollback bytes make a death meanwhile give back the
    // period's first text, as during any write of the period.
    const JournalState &status = m_journal.state();
    if (!m_periodText || status.sequence != m_periodTextStatus) {
        // A write since failed or was undone: the next one that ends gives
        // the bytes to write again.
        m_error = m_syncError;
        return false;
    }
    struct stat st;
    if (::fstat(m_fileFd, &st) != 0) {
        m_error = errno;
        return false;
    }
    const qint64 end = qMin(status.end, m_periodText->size());
    if (!status.hasRegion || end <= status.start)
        return true;
    if (qint64(st.st_size) < end) {
        // Cut by another program since: their text, not to be written over.
        m_periodText.reset();
        return true;
    }
    RegionRewrite rewrite(m_fileFd, m_journal, RegionRewrite::Mode::Write, nullptr, &m_buffers);
    rewrite.keepOldParts();
    const PackedRange target(*m_periodText, status.start, end);
    const RegionRewrite::Outcome outcome = rewrite.run(status.start, end, target);
    m_periodTextStatus = m_journal.state().sequence;
    if (outcome != RegionRewrite::Outcome::Done) {
        m_error = rewrite.error();
        return false;
    }
    return true;
}
