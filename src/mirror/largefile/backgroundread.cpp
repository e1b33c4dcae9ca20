#include "mirror/largefile/backgroundread.h"

#include "mirror/merge.h"
#include "mirror/newtext.h"
#include "platform/system/fileslot.h"
#include "platform/box/linepieces.h"
#include "platform/handedover.h"
#include "platform/sizes.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The file is read a part of this many bytes at a time, and each part goes
// into the box as its own text. The first is small, so that the box shows
// the file's start at once, and the others as small: the box takes them a
// slice at a time whatever their size, and each part held costs its size
// twice over in box form. Their buffers are of a megabyte or more, and go
// back to the system once freed (returnLargeBlocksWhenFreed()).
constexpr qsizetype partBytes = mib;
// How far the read may run ahead of the box, in units of box form: enough
// for the longest slices a busy box takes, so that the box never waits for
// a part, and little beside the document it fills.
constexpr qsizetype aheadUnits = 2 * mib;
// Each part is decoded a batch at a time (whole lines, at least this many
// bytes), in buffers that stay small: freeing a buffer of megabytes would
// make glibc take blocks of that size from the heap from then on, where
// freed ones stay resident.
constexpr qsizetype batchBytes = 48 * kib;
// The file's end is compared with the box's this much at a time.
constexpr qint64 compareBytes = mib;
// The end of a file of this many bytes or more goes into the box right
// after its first part; a shorter file is all in within moments anyway.
constexpr qint64 endFirstFrom = 4 * partBytes;
// How much of the file's end goes first, from a line start on: the last
// screens of a log, where the user reads and types, in a part the box
// takes at once.
constexpr qint64 tailBytes = 64 * kib;

bool endsLine(QByteArrayView bytes, qsizetype newline, LineEnd lineEnd)
{
    return lineEnd == LineEnd::Lf || (newline > 0 && bytes[newline - 1] == '\r');
}

// Where a batch that starts at `from` ends: after the first line end of
// the kind that the text's lines end with, at least `length` bytes on.
qsizetype partEnd(QByteArrayView bytes, qsizetype from, qsizetype length, LineEnd lineEnd)
{
    qsizetype at = from + length;
    while (at < bytes.size()) {
        const void *found = std::memchr(bytes.data() + at, '\n', size_t(bytes.size() - at));
        if (!found)
            break;
        const qsizetype newline = static_cast<const char *>(found) - bytes.data();
        if (endsLine(bytes, newline, lineEnd))
            return newline + 1;
        at = newline + 1;
    }
    return bytes.size();
}

// Where the bytes' last whole line of that kind ends; 0 where none does.
qsizetype lastLineEnd(QByteArrayView bytes, LineEnd lineEnd)
{
    for (qsizetype at = bytes.size(); at > 0;) {
        const qsizetype newline = bytes.first(at).lastIndexOf('\n');
        if (newline < 0)
            return 0;
        if (endsLine(bytes, newline, lineEnd))
            return newline + 1;
        at = newline;
    }
    return 0;
}

// Whole lines in box form, decoded a batch at a time.
struct Decoded
{
    QString box;
    // Where each batch starts in the box form and in the bytes, and where
    // the last one ends.
    std::vector<ByteCheckpoint> batches;
    LineEndCounts counts;
};

// Decodes bytes of whole lines, the last of which may lack its line end
// where they reach the text's end (`endsText`). Nothing where a batch does
// not end a paragraph, as where a code page's character swallows the line
// end, or where the read is to stop.
std::optional<Decoded> decodeLines(QByteArrayView bytes, bool endsText, LineEnd lineEnd,
                                   const CodePage &codePage, const std::atomic<bool> &stop)
{
    Decoded decoded;
    decoded.box.reserve(bytes.size() + bytes.size() / 64 + 64);
    for (qsizetype from = 0; from < bytes.size();) {
        if (stop)
            return std::nullopt;
        const qsizetype end = partEnd(bytes, from, batchBytes, lineEnd);
        QString text = codePage.decode(bytes.sliced(from, end - from));
        decoded.counts += countLineEnds(text);
        const QString box = toBoxForm(std::move(text), lineEnd);
        if (!(endsText && end == bytes.size()) && !box.endsWith(paragraphBreak))
            return std::nullopt;
        decoded.batches.push_back({decoded.box.size(), from});
        decoded.box += box;
        from = end;
    }
    decoded.batches.push_back({decoded.box.size(), bytes.size()});
    return decoded;
}

// Counts the byte escapes of decoded lines, `bytes`, and appends their
// checkpoints, counted from `base`, where their text starts: one at each
// batch's start but the whole text's first, and those between.
void mapDecoded(const Decoded &decoded, QByteArrayView bytes, ByteCheckpoint base, LineEnd lineEnd,
                const CodePage &codePage, qsizetype &byteEscapes, std::vector<ByteCheckpoint> &checkpoints)
{
    for (auto batch = decoded.batches.begin(); batch + 1 != decoded.batches.end(); ++batch) {
        // Each batch ends a paragraph, decoded on its own.
        const ByteCheckpoint start{base.position + batch->position, base.offset + batch->offset};
        if (start.position > 0)
            checkpoints.push_back(start);
        const QStringView box =
                QStringView(decoded.box).sliced(batch->position, (batch + 1)->position - batch->position);
        byteEscapes += std::count_if(box.cbegin(), box.cend(), isByteEscape);
        appendCheckpoints(checkpoints, start, box,
                          bytes.sliced(batch->offset, (batch + 1)->offset - batch->offset), lineEnd,
                          codePage);
    }
}

// The text's end from its first line start at or after offset `from` (2
// or more) on, decoded and mapped as a part is, its line ends counted into
// `counts`. Nothing where no line starts there, where its lines cannot go
// into the box as a part's, or where the read is to stop.
std::optional<BackgroundRead::Tail> endOf(const PackedBytes &bytes, qint64 from, LineEnd lineEnd,
                                          const CodePage &codePage, const std::atomic<bool> &stop,
                                          LineEndCounts &counts)
{
    // From the byte before the LF at `from - 1`, which may be its line
    // end's CR.
    const QByteArray end = bytes.mid(from - 2);
    const qsizetype start = partEnd(end, 0, 1, lineEnd);
    if (start == end.size())
        return std::nullopt;
    const QByteArrayView lines = QByteArrayView(end).sliced(start);
    std::optional<Decoded> decoded = decodeLines(lines, true, lineEnd, codePage, stop);
    if (!decoded)
        return std::nullopt;
    BackgroundRead::Tail tail;
    tail.offset = from - 2 + start;
    mapDecoded(*decoded, lines, {0, 0}, lineEnd, codePage, tail.byteEscapes, tail.checkpoints);
    tail.boxText = std::move(decoded->box);
    tail.bytes = bytes;
    counts += decoded->counts;
    return tail;
}

// How many of the last `length` bytes of the file the end of `shown`
// holds too, looking at no more than `limit`: a stretch at a time from the
// end, so that the file is never held whole.
qint64 sameEnd(const FileSlot &file, qint64 length, const PackedBytes &shown, qint64 limit)
{
    qint64 same = 0;
    while (same < limit) {
        const qint64 n = std::min(compareBytes, limit - same);
        const std::optional<QByteArray> theirs = file.readBytesAt(length - same - n, n);
        if (!theirs)
            return same;
        const QByteArray ours = shown.mid(shown.size() - same - n, n);
        qint64 kept = 0;
        while (kept < n && (*theirs)[n - 1 - kept] == ours[n - 1 - kept])
            ++kept;
        same += kept;
        if (kept < n)
            break;
    }
    return same;
}

// Whether the file's first `length` bytes share so little with `shown` at
// both ends that their text is better taken as a new one.
bool sharesLittle(const FileSlot &file, qint64 length, const PackedBytes &shown)
{
    const qint64 shorter = std::min<qint64>(length, shown.size());
    const std::optional<qint64> prefix = file.commonPrefix(shown, 0, shorter);
    if (!prefix || !isNewText(*prefix, length))
        return false;
    // Only as much of the end as could still make the text an edit.
    const qint64 enough = std::min(shorter - *prefix, length / 4 - *prefix);
    return isNewText(*prefix + sameEnd(file, length, shown, enough), length);
}

} // namespace

BackgroundRead::BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                               const CodePage &codePage, std::optional<UnwrittenEdits::Stretch> unwritten,
                               qsizetype ownLastLine, QObject *parent, EndFirst endFirst)
    : QObject(parent)
{
    // Shared rather than moved in: the thread's function is copied on its
    // way there.
    std::shared_ptr<FileSlot> shared(std::move(file));
    m_thread.reset(QThread::create(
            [this, shared, length, shown, codePage, unwritten = std::move(unwritten), ownLastLine, endFirst] {
                if (unwritten)
                    runMerging(*shared, length, shown, codePage, *unwritten, ownLastLine);
                else
                    run(*shared, length, shown, codePage, endFirst);
                handOverAtEnd(this);
            }));
    m_thread->start();
}

BackgroundRead::~BackgroundRead()
{
    {
        const std::lock_guard lock(m_takenLock);
        m_stop = true;
    }
    m_takenMore.notify_all();
    m_thread->wait();
    takeOverAfterWait(this);
}

void BackgroundRead::taken(qsizetype units)
{
    {
        const std::lock_guard lock(m_takenLock);
        m_taken = units;
    }
    m_takenMore.notify_all();
}

bool BackgroundRead::waitForRoom(qsizetype handedOver)
{
    std::unique_lock lock(m_takenLock);
    m_takenMore.wait(lock, [&] { return m_stop || handedOver - m_taken <= aheadUnits; });
    return !m_stop;
}

template<typename Post>
void BackgroundRead::post(Post &&post)
{
    // Runs on this object's own thread; dropped if the object is gone.
    QMetaObject::invokeMethod(this, HandedOver(std::forward<Post>(post)), Qt::QueuedConnection);
}

void BackgroundRead::run(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage,
                         EndFirst endFirst)
{
    // A new text goes into the box as it is decoded; one that keeps enough
    // of the box's comes whole, for the box to take only what changed.
    Sent sent;
    QByteArray whole;
    const Source source{[&file](qint64 from, qint64 n) { return file.readBytesAt(from, n); },
                        [&file] { return file.settledState(); }};
    if (length > 2 * largeText && codePage.cutsAfterNewline() && sharesLittle(file, length, shown)
        && readInParts(source, length, codePage, endFirst, sent, whole)) {
        file.closeAll();
        return;
    }
    if (m_stop)
        return;
    std::optional<QByteArray> bytes =
            whole.size() == length ? std::move(whole) : file.readBytes(length, m_stop);
    const std::optional<FileState> fileState = file.settledState();
    file.closeAll();
    // The parts that went into the box stay there, with their bytes, when
    // the whole text that was to replace them cannot be read.
    if (!bytes) {
        endParts(sent, std::nullopt);
        return;
    }
    sendWhole(std::move(*bytes), codePage, fileState);
}

void BackgroundRead::runMerging(FileSlot &file, qint32 length, const PackedBytes &shown,
                                const CodePage &codePage, const UnwrittenEdits::Stretch &unwritten,
                                qsizetype ownLastLine)
{
    // The merge needs all of the file's bytes, read whole: at a gigabyte a
    // second or more, which a load given up (the window closing) stops
    // between pieces, so that the window's thread does not wait for it.
    std::optional<QByteArray> bytes = file.readBytes(length, m_stop);
    const std::optional<FileState> fileState = file.settledState();
    file.closeAll();
    if (m_stop)
        return;
    if (!bytes) {
        post([this] { emit failed(); });
        return;
    }
    // The user's edits meet the file's text here rather than on the
    // window's thread: for a large file the merge is a pass or more over
    // all of it, as the decode is.
    const UnwrittenEdits::BaseView base{shown, unwritten};
    std::optional<Merge> merge =
            mergeThreeWay(base.from(0), *bytes, shown.toByteArray(), m_stop, defaultDiffWork, ownLastLine);
    if (!merge)
        return;
    std::optional<UnwrittenEdits::Stretch> fileBase = UnwrittenEdits::stretchBetween(*bytes, merge->bytes);
    *bytes = std::move(merge->bytes);
    merge.reset();
    if (m_stop)
        return;
    post([this, fileBase = std::move(fileBase)] { emit merged(fileBase); });

    // The merge goes into the box as a file's text would, in parts when it
    // is new to the box.
    const QByteArray &merged = *bytes;
    const qint64 mergedLength = merged.size();
    const qsizetype shorter = std::min(merged.size(), shown.size());
    const qsizetype prefix = shown.sameStartAs(merged, shorter);
    const qsizetype suffix = shown.sameEndAs(merged, shorter - prefix);
    Sent sent;
    QByteArray whole;
    const Source source{[&merged](qint64 from, qint64 n) { return std::optional(merged.mid(from, n)); },
                        [&fileState] { return fileState; }};
    if (mergedLength > 2 * largeText && codePage.cutsAfterNewline()
        && isNewText(prefix + suffix, mergedLength)
        && readInParts(source, mergedLength, codePage, EndFirst::No, sent, whole))
        return;
    sendWhole(std::move(*bytes), codePage, fileState);
}

void BackgroundRead::sendWhole(QByteArray bytes, const CodePage &codePage,
                               const std::optional<FileState> &fileState)
{
    if (m_stop)
        return;
    PreparedText text = prepareText(std::move(bytes), codePage);
    text.fileState = fileState;
    post([this, text = std::move(text)] { emit prepared(text); });
}

void BackgroundRead::endParts(Sent &sent, const std::optional<FileState> &fileState)
{
    if (sent.units == 0) {
        post([this] { emit failed(); });
        return;
    }
    post([this, byteEscapes = sent.byteEscapes, checkpoints = std::move(sent.checkpoints),
          bytes = std::move(sent.bytes),
          fileState] { emit partsEnded(byteEscapes, checkpoints, bytes, fileState); });
}

std::optional<PackedBytes> BackgroundRead::readRest(const Source &source, PackedBytes held, qint64 from,
                                                    qint64 length) const
{
    for (qint64 at = from; at < length; at += partBytes) {
        if (m_stop)
            return std::nullopt;
        const std::optional<QByteArray> read = source.readAt(at, std::min<qint64>(partBytes, length - at));
        if (!read)
            return std::nullopt;
        held.append(*read);
    }
    return held;
}

// Reads, decodes and maps the text a part of whole lines at a time, each
// part going to the box while the next is read; with EndFirst::Yes, the
// text's end goes right after the first part, and the parts between after
// it. False when it cannot be cut that way after all; the whole text then
// follows.
bool BackgroundRead::readInParts(const Source &source, qint64 length, const CodePage &codePage,
                                 EndFirst endFirst, Sent &sent, QByteArray &whole)
{
    // The parts are mapped with the line end that the first bytes' own
    // line ends suggest, and end after one of that kind, so that each ends
    // a paragraph. The text's line ends, counted as the parts go, must
    // agree.
    LineEnd lineEnd = LineEnd::Lf;
    LineEndCounts counts;
    qint64 decoded = 0;
    // Bytes read but not decoded yet: the start of a line that goes on
    // past the last read.
    QByteArray carried;
    // Once all of the file's bytes are read, after the first part, the
    // parts come from them (`snapshot`), with the file's state as read,
    // and end where the tail told before them starts.
    const Source *reads = &source;
    std::optional<Source> snapshot;
    qint64 partsEnd = length;
    qsizetype tailUnits = 0;
    // From the bytes held, where they are all read: the file's may have
    // changed since.
    const auto wholeAfterAll = [&] {
        if (!snapshot)
            return false;
        if (!m_stop)
            sendWhole(sent.bytes.toByteArray(), codePage, snapshot->settledState());
        return true;
    };
    while (decoded < partsEnd) {
        if (!waitForRoom(sent.units))
            return true;
        // A line longer than a part is read on in ever longer reads, so
        // that what is carried is copied a few times, not once a part.
        const qint64 readFrom = decoded + carried.size();
        const qint64 n = std::min<qint64>(std::max(partBytes, carried.size()), partsEnd - readFrom);
        std::optional<QByteArray> read = reads->readAt(readFrom, n);
        if (!read) {
            endParts(sent, std::nullopt);
            return true;
        }
        const QByteArray bytes = carried.isEmpty() ? std::move(*read) : carried + *read;
        carried.clear();
        const bool first = sent.units == 0;
        if (first) {
            lineEnd = countLineEnds(QByteArrayView(bytes)).dominant();
            if (lineEnd == LineEnd::Cr)
                return false;
        }
        const bool last = readFrom + n == partsEnd;
        // A text the box would take in one part, as one long line, is not
        // decoded here only to be decoded whole once more.
        if (last && first) {
            whole = bytes;
            return false;
        }
        const qsizetype cut = last ? bytes.size() : lastLineEnd(bytes, lineEnd);
        if (cut == 0) {
            carried = bytes;
            continue;
        }
        // The part goes to the box as soon as it is decoded; its
        // checkpoints and packed bytes are worked out while the box takes
        // it, and become what was sent once they are.
        const QByteArrayView ready = QByteArrayView(bytes).first(cut);
        const std::optional<Decoded> part =
                decodeLines(ready, last && partsEnd == length, lineEnd, codePage, m_stop);
        if (!part)
            return m_stop || wholeAfterAll();
        counts += part->counts;
        // Past a tail told, the box may hold the user's keys there: the
        // parts go on with the line end they were mapped with, which gives
        // the text's bytes back all the same.
        if (last && tailUnits == 0 && counts.dominant() != lineEnd)
            return wholeAfterAll();
        const qint64 expected = qint64(double(sent.units + part->box.size() + tailUnits) * double(length)
                                       / double(decoded + cut + length - partsEnd));
        if (first)
            post([this, lineEnd, box = part->box, expected] { emit partsStarted(lineEnd, box, expected); });
        else
            post([this, box = part->box, expected] { emit partsGrew(box, expected); });
        mapDecoded(*part, ready, {sent.units, decoded}, lineEnd, codePage, sent.byteEscapes,
                   sent.checkpoints);
        if (!snapshot)
            sent.bytes.append(ready);
        sent.units += part->box.size();
        carried = bytes.sliced(cut);
        decoded += cut;

        if (first && endFirst == EndFirst::Yes && length >= endFirstFrom) {
            // Reading on is fast beside the decode and the box: the file's
            // end is decoded once all of it is read, and the parts before
            // it are read from what was, whatever is written at the end
            // meanwhile.
            PackedBytes held = sent.bytes;
            held.append(carried);
            std::optional<PackedBytes> all =
                    readRest(source, std::move(held), decoded + carried.size(), length);
            if (!all) {
                if (!m_stop)
                    endParts(sent, std::nullopt);
                return true;
            }
            sent.bytes = std::move(*all);
            snapshot = Source{[&packed = std::as_const(sent.bytes)](qint64 from, qint64 count) {
                                  return std::optional(packed.mid(from, count));
                              },
                              [state = source.settledState()] { return state; }};
            reads = &*snapshot;
            // Past the first part, so that parts go between.
            std::optional<Tail> tail = endOf(sent.bytes, std::max(length - tailBytes, decoded + 1), lineEnd,
                                             codePage, m_stop, counts);
            if (m_stop)
                return true;
            if (tail) {
                tail->fileState = snapshot->settledState();
                partsEnd = tail->offset;
                tailUnits = tail->boxText.size();
                post([this, told = std::move(*tail)] { emit tailRead(told); });
            }
        }
    }
    endParts(sent, reads->settledState());
    return true;
}
