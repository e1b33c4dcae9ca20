/*
 * Turns the journal's state into checksummed records and back, rejecting a record whose length or
 * checksum does not fit. Writing takes a payload from headerPayload() or statusPayload() and
 * frames it with record(). Reading starts in readJournal(), which takes the header, then the newer
 * valid status slot, then the rollback records up to that status's dataEnd, each verified by
 * readRecord(). The put() calls that build a payload and the get() calls that read it must keep
 * the same order and types.
 */
#include "platform/system/journalrecord.h"

#include "platform/system/contenthash.h"
#include "platform/sizes.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the value's bytes as they lie in memory, so its type fixes the field's width and the byte
// order is the machine's own.
template<typename Number>
void put(QByteArray &out, Number value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Reads numbers and byte runs off a payload, failing once it runs out.
class PayloadReader
{
public:
    explicit PayloadReader(QByteArrayView payload) : m_payload(payload) { }

    template<typename Number>
    bool get(Number &value)
    {
        if (m_at + qsizetype(sizeof value) > m_payload.size())
            return false;
        std::memcpy(&value, m_payload.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    bool getBytes(QByteArray &bytes, qint64 length)
    {
        if (length < 0 || m_at + length > m_payload.size())
            return false;
        bytes = m_payload.sliced(m_at, length).toByteArray();
        m_at += length;
        return true;
    }
    QByteArray rest() const { return m_payload.sliced(m_at).toByteArray(); }
    bool atEnd() const { return m_at == m_payload.size(); }

private:
    QByteArrayView m_payload;
    qsizetype m_at = 0;
};

constexpr qint64 sampleSize = 4 * kib;
constexpr qint64 readPiece = mib;

// These values are stored in journals, so changing one misreads those already on disk.
enum StatusFlag : quint8 {
    hasRegionFlag = 1,
    restoringFlag = 2,
    settledFlag = 4,
    reachesEndFlag = 8,
    growFlag = 16,
    writeFlag = 32,
    shrinkFlag = 64,
};

bool readFully(int fd, char *into, qint64 length, qint64 offset)
{
    for (qint64 done = 0; done < length;) {
        const ssize_t got = ::pread(fd, into + done, size_t(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, which is a failure here just like an error.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

struct RecordAt
{
    JournalRecord type;
    JournalSpan payload;
    // The payload itself, for all but the records of rollback bytes.
    QByteArray small;
};

// The record at `at`, when it is whole and its checksum holds.
std::optional<RecordAt> readRecord(int fd, qint64 at, qint64 fileSize)
{
    char head[recordHeaderSize];
    if (at + recordHeaderSize > fileSize || !readFully(fd, head, recordHeaderSize, at))
        return std::nullopt;
    quint8 type = 0;
    quint32 length = 0;
    quint64 checksum = 0;
    std::memcpy(&type, head, 1);
    std::memcpy(&length, head + 4, 4);
    std::memcpy(&checksum, head + 8, 8);
    const qint64 payloadAt = at + recordHeaderSize;
    if (type < quint8(JournalRecord::Header) || type > quint8(JournalRecord::Back)
        || payloadAt + length > fileSize)
        return std::nullopt;
    const bool carriesBytes = type >= quint8(JournalRecord::Front);
    // Header and status payloads are kept in memory whole, so a garbage length must not decide how
    // much is allocated.
    if (!carriesBytes && length > statusSlotSize * 16)
        return std::nullopt;
    RecordAt found{JournalRecord(type), JournalSpan{payloadAt, length}, {}};
    ContentHash hash;
    hash.add(QByteArrayView(reinterpret_cast<const char *>(&at), sizeof at));
    hash.add(QByteArrayView(head, 8));
    QByteArray piece;
    // Rollback bytes can be large: they are hashed piece by piece and only their place is
    // returned.
    for (qint64 done = 0; done < length;) {
        const qint64 n = qMin<qint64>(readPiece, length - done);
        piece.resize(n);
        if (!readFully(fd, piece.data(), n, payloadAt + done))
            return std::nullopt;
        hash.add(piece);
        if (!carriesBytes)
            found.small += piece;
        done += n;
    }
    if (hash.value() != checksum)
        return std::nullopt;
    return found;
}

} // namespace

// The fixed fields take 33 bytes, grow and shrink 16 each, a write 24 plus 32 per part. With the
// 16-byte record header, 252 parts come to 8169 bytes, just within a slot's 8 KiB.
QByteArray JournalState::statusPayload() const
{
    QByteArray out;
    const quint8 flags = (hasRegion ? hasRegionFlag : 0) | (restoring ? restoringFlag : 0)
            | (settled ? settledFlag : 0) | (reachesEnd ? reachesEndFlag : 0) | (grow ? growFlag : 0)
            | (write ? writeFlag : 0) | (shrink ? shrinkFlag : 0);
    put(out, flags);
    put(out, sequence);
    put(out, dataEnd);
    put(out, start);
    put(out, end);
    if (grow) {
        put(out, grow->length);
        put(out, grow->seenSize);
    }
    if (shrink) {
        put(out, shrink->to);
        put(out, shrink->cutHash);
    }
    // Goes last because the number of parts is not stored: readStatus() takes parts until the
    // payload runs out.
    if (write) {
        put(out, write->start);
        put(out, write->length);
        put(out, write->partSize);
        for (const WriteProof::Part &part : write->parts) {
            put(out, part.newHead);
            put(out, part.oldHead);
            put(out, part.newTail);
            put(out, part.oldTail);
        }
    }
    return out;
}

// Overwrites fields as it goes, so after a false return the state is partly new; readJournal()
// therefore calls it on a copy.
bool JournalState::readStatus(QByteArrayView payload)
{
    PayloadReader reader(payload);
    quint8 flags = 0;
    if (!reader.get(flags) || !reader.get(sequence) || !reader.get(dataEnd) || !reader.get(start)
        || !reader.get(end) || end < start || start < 0)
        return false;
    hasRegion = flags & hasRegionFlag;
    restoring = flags & restoringFlag;
    settled = flags & settledFlag;
    reachesEnd = flags & reachesEndFlag;
    grow.reset();
    shrink.reset();
    write.reset();
    if (flags & growFlag) {
        GrowIntent intent;
        if (!reader.get(intent.length) || !reader.get(intent.seenSize) || intent.length <= 0)
            return false;
        grow = intent;
    }
    if (flags & shrinkFlag) {
        ShrinkIntent intent;
        if (!reader.get(intent.to) || !reader.get(intent.cutHash))
            return false;
        shrink = intent;
    }
    if (flags & writeFlag) {
        WriteProof proof;
        if (!reader.get(proof.start) || !reader.get(proof.length) || !reader.get(proof.partSize)
            || proof.partSize <= 0)
            return false;
        WriteProof::Part part;
        while (reader.get(part.newHead) && reader.get(part.oldHead) && reader.get(part.newTail)
               && reader.get(part.oldTail))
            proof.parts.push_back(part);
        // One part per partSize begun, the last perhaps shorter: a length of 10 in parts of 4
        // needs (10 + 4 - 1) / 4 = 3.
        if (qint64(proof.parts.size()) != (proof.length + proof.partSize - 1) / proof.partSize)
            return false;
        write = std::move(proof);
    }
    return reader.atEnd();
}

// Only the boot id needs its length stored, since the path takes whatever follows it.
QByteArray headerPayload(const FileIdentity &identity, const QByteArray &bootId, const QByteArray &path)
{
    QByteArray out;
    put(out, identity.device);
    put(out, identity.inode);
    put(out, identity.bornNs);
    put(out, quint32(bootId.size()));
    return out + bootId + path;
}

// The result reads back only if written at exactly this offset, and the payload's length must fit
// in 32 bits.
QByteArray record(JournalRecord type, QByteArrayView payload, qint64 offset)
{
    QByteArray head;
    put(head, quint8(type));
    put(head, quint8(0));
    put(head, quint16(0));
    put(head, quint32(payload.size()));
    ContentHash hash;
    hash.add(QByteArrayView(reinterpret_cast<const char *>(&offset), sizeof offset));
    // Hashed while head is still its first eight bytes, as readRecord() does; the checksum is
    // appended after.
    hash.add(head);
    put(head, hash.add(payload).value());
    return head.append(payload);
}

std::optional<ReadJournal> readJournal(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    const qint64 size = st.st_size;
    ReadJournal read;
    const std::optional<RecordAt> header = readRecord(fd, 0, size);
    // Returned with hasHeader false rather than empty: recovery removes such a journal, but sets
    // aside one that comes back empty.
    if (!header || header->type != JournalRecord::Header)
        return read; // cut short before it guarded anything
    JournalState &state = read.state;
    PayloadReader reader(header->small);
    quint32 bootIdSize = 0;
    if (!reader.get(state.identity.device) || !reader.get(state.identity.inode)
        || !reader.get(state.identity.bornNs) || !reader.get(bootIdSize)
        || !reader.getBytes(state.bootId, bootIdSize))
        return std::nullopt;
    state.path = reader.rest();
    read.hasHeader = true;
    read.slotsAt = header->payload.offset + header->payload.length;

    // The latest whole status.
    std::optional<JournalState> latest;
    for (int slot = 0; slot < 2; ++slot) {
        const std::optional<RecordAt> status = readRecord(fd, read.slotsAt + slot * statusSlotSize, size);
        JournalState candidate = state;
        // The higher sequence wins; a torn or never written slot fails its checks and leaves the
        // other to decide.
        if (status && status->type == JournalRecord::Status && candidate.readStatus(status->small)
            && (!latest || candidate.sequence > latest->sequence))
            latest = std::move(candidate);
    }
    if (!latest)
        return read; // cut short before the first status: nothing overwritten
    state = std::move(*latest);
    read.hasStatus = true;

    // The rollback bytes it counts, which must all be there and whole.
    for (qint64 at = read.slotsAt + 2 * statusSlotSize; at < state.dataEnd;) {
        const std::optional<RecordAt> bytes = readRecord(fd, at, size);
        // One missing or damaged record below dataEnd fails the whole journal, since the region
        // cannot be fully restored without it.
        if (!bytes || bytes->type < JournalRecord::Front)
            return std::nullopt;
        // Keeps the spans in the guarded file's order: records Front A, Back B, Front C give C, A,
        // B.
        if (bytes->type == JournalRecord::Front)
            state.rollback.push_front(bytes->payload);
        else
            state.rollback.push_back(bytes->payload);
        state.rollbackSize += bytes->payload.length;
        at = bytes->payload.offset + bytes->payload.length;
        if (at > state.dataEnd)
            return std::nullopt;
    }
    return read;
}

// Of 10 KiB, the head is 0 to 4 and the tail 6 to 10. Of 6 KiB, the tail starts at 4 instead of 2,
// so the two never overlap. Of 3 KiB, the head takes all and the tail is empty.
std::array<SampleRange, 2> sampleRanges(qint64 partLength)
{
    const qint64 head = qMin(partLength, sampleSize);
    const qint64 tailStart = qMax(head, partLength - sampleSize);
    return {SampleRange{0, head}, SampleRange{tailStart, partLength - tailStart}};
}
