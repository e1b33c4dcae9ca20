#pragma once

#include "platform/system/fileidentity.h"
#include "platform/sizes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <deque>
#include <optional>
#include <vector>

// The rollback journal's format, and what it says once read. A journal
// guards one region of one file, [start, end), for one period between syncs
// of the file: it holds the bytes the region must be given back to undo the
// period's writes (the rollback bytes: the region's bytes when the period
// began, and others' bytes the writes took in), and how far the writes in it
// got. Whatever follows the region in the file was appended by others after
// it and stays as it is.
//
// The file is a header record, two status slots and then the records that
// carry the rollback bytes. The status says what the writer is about to do
// and is written before it does it, each time into the slot that does not
// hold the latest one: a status torn by a crash leaves the one before it,
// and a second write over the same bytes in one period adds nothing to the
// journal's size.
//
// Each record is [type u8][0 u8][0 u16][payload length u32][checksum
// u64][payload], the checksum taken over the first eight bytes, the payload
// and the record's offset in the journal: a record cut short, or old bytes
// behind it, never reads as one.
enum class JournalRecord : quint8 {
    // The file's identity, the boot id and the path.
    Header = 1,
    Status,
    // Rollback bytes from before the region's start, or after its end.
    Front,
    Back,
};

inline constexpr qsizetype recordHeaderSize = 16;
// Room for a status: its fixed fields and a write proof of some 250 parts.
inline constexpr qsizetype statusSlotSize = 8 * kib;

// A run of bytes held in the journal file.
struct JournalSpan
{
    qint64 offset = 0;
    qint64 length = 0;
};

// What a write's parts hold before and after it, sampled at each part's
// head and tail: enough to tell this program's unfinished write, which
// leaves new parts, then at most one part new at its head and old at its
// tail, then old parts, from another program's change.
struct WriteProof
{
    struct Part
    {
        quint64 newHead = 0;
        quint64 oldHead = 0;
        quint64 newTail = 0;
        quint64 oldTail = 0;
    };
    qint64 start = 0;
    qint64 length = 0;
    qint64 partSize = 0;
    std::vector<Part> parts;
};

// An append that grows the region, about to be made.
// The append is of zeros, overwritten once its place is in the status.
struct GrowIntent
{
    qint64 length = 0;
    // The file's size at the last look before it: it lands there or after.
    qint64 seenSize = 0;
};

// A cut of the file after the region's new end, about to be made.
struct ShrinkIntent
{
    qint64 to = 0;
    // Of the bytes the cut takes away, which tell whether it happened.
    quint64 cutHash = 0;
};

struct JournalState
{
    // From the header.
    FileIdentity identity;
    QByteArray bootId;
    QByteArray path;

    // From the status.
    quint64 sequence = 0;
    // Where the rollback bytes the status counts end in the journal.
    qint64 dataEnd = 0;
    bool hasRegion = false;
    qint64 start = 0;
    qint64 end = 0;
    std::optional<GrowIntent> grow;
    std::optional<WriteProof> write;
    std::optional<ShrinkIntent> shrink;
    // The region was being given its rollback bytes, and may hold any mix.
    bool restoring = false;
    // Nothing has changed the file since the last write or restore ended.
    bool settled = true;
    // The region ended where the file ended, as far as the writer knew.
    bool reachesEnd = false;

    // From the records up to dataEnd.
    std::deque<JournalSpan> rollback;
    qint64 rollbackSize = 0;

    QByteArray statusPayload() const;
    bool readStatus(QByteArrayView payload);
};

QByteArray headerPayload(const FileIdentity &identity, const QByteArray &bootId, const QByteArray &path);
// A record whose payload lies at offset + recordHeaderSize in the journal.
QByteArray record(JournalRecord type, QByteArrayView payload, qint64 offset);

// A journal read: its header, its latest whole status, and the rollback
// bytes that status counts.
struct ReadJournal
{
    JournalState state;
    bool hasHeader = false;
    bool hasStatus = false;
    // Where the status slots begin.
    qint64 slotsAt = 0;
};
// Empty when the journal cannot be read, or its bytes contradict its status.
std::optional<ReadJournal> readJournal(int fd);

// The bytes of a part [0, length) that its samples hash: its head and its
// tail, the first and last few kilobytes, at a fraction of a read of the
// whole. The tail is empty in a part too short to have one of its own.
struct SampleRange
{
    qint64 offset;
    qint64 length;
};
std::array<SampleRange, 2> sampleRanges(qint64 partLength);
