#include "platform/system/journalrecovery.h"

#include "platform/system/contenthash.h"
#include "platform/system/fileidentity.h"
#include "platform/system/fileslot.h"
#include "platform/system/freshstat.h"
#include "platform/system/journalfolder.h"
#include "platform/system/regionrewrite.h"
#include "platform/system/rollbackjournal.h"
#include "platform/system/systemcalls.h"
#include "platform/system/wholeio.h"
#include "platform/sizes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Outcome = RecoveryResult::Outcome;

// A descriptor closed when it goes out of scope, unless taken.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int take() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The hash of the file's bytes [from, from + length); empty where the file
// does not hold them all.
std::optional<quint64> sampleOf(int fd, qint64 from, qint64 length)
{
    QByteArray sample(length, Qt::Uninitialized);
    if (!readFileAt(fd, sample.data(), length, from))
        return std::nullopt;
    return ContentHash::of(sample);
}

// The hash a cut's bytes [from, to) are known by: their head and tail.
std::optional<quint64> cutSampleOf(int fd, qint64 from, qint64 to)
{
    ContentHash hash;
    QByteArray sample;
    for (const SampleRange &range : sampleRanges(to - from)) {
        sample.resize(range.length);
        if (!readFileAt(fd, sample.data(), range.length, from + range.offset))
            return std::nullopt;
        hash.add(sample);
    }
    return hash.value();
}

// Which of its bytes, new or old, a part's head and tail hold; both, where
// the two are alike.
struct PartHolds
{
    bool newHead = false;
    bool oldHead = false;
    bool newTail = false;
    bool oldTail = false;

    bool isNew() const { return newHead && newTail; }
    bool isOld() const { return oldHead && oldTail; }
    // Written up to a byte within it: within its head or past it, short of
    // its tail; or past its head and within its tail. A kill ends a write
    // at whatever page the kernel was copying, the tail's few kilobytes
    // included.
    bool isCutShort() const
    {
        const bool tailCut = !newTail && !oldTail;
        return ((newHead || !oldHead) && oldTail) || (newHead && tailCut);
    }
};

std::vector<PartHolds> partsHold(int fd, const WriteProof &proof)
{
    std::vector<PartHolds> holds;
    const qint64 writeEnd = proof.start + proof.length;
    for (std::size_t i = 0; i < proof.parts.size(); ++i) {
        const qint64 from = proof.start + qint64(i) * proof.partSize;
        const std::array<SampleRange, 2> ranges = sampleRanges(qMin(proof.partSize, writeEnd - from));
        const std::optional<quint64> head = sampleOf(fd, from + ranges[0].offset, ranges[0].length);
        const std::optional<quint64> tail = sampleOf(fd, from + ranges[1].offset, ranges[1].length);
        const WriteProof::Part &part = proof.parts[i];
        holds.push_back(
                {head == part.newHead, head == part.oldHead, tail == part.newTail, tail == part.oldTail});
    }
    return holds;
}

// A write that ended, or was undone: every part holds one or the other.
bool provesEnded(const std::vector<PartHolds> &holds)
{
    return std::all_of(holds.begin(), holds.end(), [](const PartHolds &part) { return part.isNew(); })
            || std::all_of(holds.begin(), holds.end(), [](const PartHolds &part) { return part.isOld(); });
}

// A write cut short: the parts are written in order, so the new ones come
// first, then at most one cut short, then the old ones.
bool provesUnfinished(const std::vector<PartHolds> &holds)
{
    auto part = std::find_if(holds.begin(), holds.end(), [](const PartHolds &each) { return !each.isNew(); });
    if (part == holds.end())
        return true;
    if (!part->isOld() && !part->isCutShort())
        return false;
    return std::all_of(part + 1, holds.end(), [](const PartHolds &each) { return each.isOld(); });
}

// Syncs the file, then removes the journal: the file's bytes must be on the
// disk before what could undo them goes.
RecoveryResult settle(int fd, RollbackJournal &journal, Outcome outcome)
{
    if (systemCalls().fdatasync(fd) != 0)
        return {Outcome::Failed, errno};
    if (!journal.remove())
        return {Outcome::Failed, journal.error()};
    return {outcome, 0};
}

RecoveryResult setAside(RollbackJournal &journal)
{
    if (!journal.setAside())
        return {Outcome::Failed, journal.error()};
    return {Outcome::SetAside, 0};
}

RecoveryResult recoverWith(int fd, const QByteArray &journalPath)
{
    Descriptor journalFd(::open(journalPath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (journalFd.get() < 0)
        return {errno == ENOENT ? Outcome::NoJournal : Outcome::Failed, errno};
    if (::flock(journalFd.get(), LOCK_EX | LOCK_NB) != 0)
        return {errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed, errno};
    const std::optional<ReadJournal> read = readJournal(journalFd.get());
    RollbackJournal journal;
    journal.resume(journalFd.take(), journalPath, read.value_or(ReadJournal()));
    if (!read)
        return setAside(journal); // rollback bytes the status counts are missing
    // A journal cut short before its first status never guarded a change.
    if (!read->hasHeader || !read->hasStatus || !read->state.hasRegion)
        return journal.remove() ? RecoveryResult{Outcome::Whole, 0} : RecoveryResult{Outcome::Failed, errno};
    if (identityOf(fd) != read->state.identity)
        return setAside(journal);
    const std::optional<qint64> size = sizeNow(fd);
    if (!size)
        return {Outcome::Failed, errno};

    JournalState &status = journal.status();
    const QByteArray bootId = currentBootId();
    const bool sameBoot = !bootId.isEmpty() && status.bootId == bootId;
    if (sameBoot && status.settled) {
        const bool proven = *size >= status.end
                && (!status.write || status.restoring || provesEnded(partsHold(fd, *status.write)));
        return proven ? settle(fd, journal, Outcome::Whole) : setAside(journal);
    }
    if (sameBoot) {
        // The page cache still holds every write that was made, so the
        // status says where the region ends, but for an append or a cut
        // that it announced and that may or may not have happened.
        if (status.grow) {
            const AppendLanding landed = findZeros(fd, status.grow->seenSize, status.grow->length, *size);
            if (landed.moved > 0) {
                QByteArray theirs(landed.at - status.end, Qt::Uninitialized);
                if (!readFileAt(fd, theirs.data(), theirs.size(), status.end) || !journal.addBack(theirs))
                    return {Outcome::Failed, errno};
                status.end = landed.at + landed.moved;
            }
            status.grow.reset();
        }
        if (status.shrink) {
            // The bytes the cut takes away are still there: it never came.
            const bool notCut = *size >= status.end
                    && cutSampleOf(fd, status.shrink->to, status.end) == status.shrink->cutHash;
            if (!notCut)
                status.end = status.shrink->to;
            status.shrink.reset();
        }
        const bool proven = *size >= status.end
                && (!status.write || status.restoring || provesUnfinished(partsHold(fd, *status.write)));
        if (!proven)
            return setAside(journal);
    } else {
        // After a restart, each write the page cache held may or may not have
        // reached the disk: the status may be older than the file's size,
        // and the region's parts any mix. Only the rollback bytes are sure,
        // synced before anything they guard was overwritten.
        status.end = status.reachesEnd ? *size : qMin(status.end, *size);
        status.grow.reset();
        status.shrink.reset();
        if (*size < status.start)
            return setAside(journal);
    }
    RegionRewrite restore(fd, journal, RegionRewrite::Mode::Restore);
    const JournalRollbackBytes rollback(journal);
    if (restore.run(status.start, status.end, rollback) != RegionRewrite::Outcome::Done)
        return {Outcome::Failed, restore.error()};
    return settle(fd, journal, Outcome::RolledBack);
}

} // namespace

RecoveryResult recoverFile(const FileSlot &opened)
{
    const std::optional<FileIdentity> identity = identityOf(opened.descriptor());
    if (!identity)
        return {Outcome::Failed, errno};
    return recoverFile(opened, *identity);
}

RecoveryResult recoverFile(const FileSlot &opened, const FileIdentity &identity)
{
    // Looked for first, at one system call: every write and every reload
    // asks, and there is hardly ever one. The folder is checked once there is.
    const std::optional<QByteArray> path = journalFolderPath();
    if (!path)
        return {Outcome::NoJournal, 0};
    const QByteArray name = journalName(identity.device, identity.inode);
    if (::access((*path + '/' + name).constData(), F_OK) != 0)
        return {Outcome::NoJournal, 0};
    const std::optional<QByteArray> folder = journalFolder();
    if (!folder)
        return {Outcome::NoJournal, 0};
    const QByteArray journalPath = *folder + '/' + name;
    const int flags = ::fcntl(opened.descriptor(), F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR)
        return recoverWith(opened.descriptor(), journalPath);
    const Descriptor writable(
            ::open(opened.openedPath().constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (writable.get() < 0)
        return {Outcome::Failed, errno};
    if (identityOf(writable.get()) != identity)
        return {Outcome::Failed, ESTALE}; // the path names another file now
    return recoverWith(writable.get(), journalPath);
}

std::vector<QByteArray> recoverAllJournals()
{
    std::vector<QByteArray> rolledBack;
    const std::optional<QByteArray> folder = journalFolder();
    if (!folder)
        return rolledBack;
    const QStringList names = QDir(QFile::decodeName(*folder))
                                      .entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QByteArray journalPath = *folder + '/' + QFile::encodeName(name);
        QByteArray path;
        {
            const Descriptor journal(::open(journalPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            const std::optional<ReadJournal> read =
                    journal.get() >= 0 ? readJournal(journal.get()) : std::nullopt;
            if (!read || !read->hasHeader)
                continue;
            path = read->state.path;
        }
        const Descriptor file(::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        const std::optional<FileIdentity> identity = file.get() >= 0 ? identityOf(file.get()) : std::nullopt;
        // A file the path no longer names is found by its next open, if any.
        if (!identity || journalName(identity->device, identity->inode) != QFile::encodeName(name))
            continue;
        if (recoverWith(file.get(), journalPath).outcome == Outcome::RolledBack)
            rolledBack.push_back(path);
    }
    return rolledBack;
}
