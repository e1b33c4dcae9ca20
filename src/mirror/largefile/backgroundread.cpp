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
                               qsizetype ownLastLine, QObject *parent)
    : QObject(parent)
{
    // Shared rather than moved in: the thread's function is copied on its
    // way there.
    std::shared_ptr<FileSlot> shared(std::move(file));
    m_thread.reset(QThread::create(
            [this, shared, length, shown, codePage, unwritten = std::move(unwritten), ownLastLine] {
                if (unwritten)
                    runMerging(*shared, length, shown, codePage, *unwritten, ownLastLine);
                else
                    run(*shared, length, shown, codePage);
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

void BackgroundRead::run(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage)
{
    // A new text goes into the box as it is decoded; one that keeps enough
    // of the box's comes whole, for the box to take only what changed.
    Sent sent;
    QByteArray whole;
    const Source source{[&file](qint64 from, qint64 n) { return file.readBytesAt(from, n); },
                        [&file] { return file.settledState(); }};
    if (length > 2 * largeText && codePage.cutsAfterNewline() && sharesLittle(file, length, shown)
        && readInParts(source, length, codePage, sent, whole)) {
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
        && readInParts(source, mergedLength, codePage, sent, whole))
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

// Reads, decodes and maps the text a part of whole lines at a time, each
// part going to the box while the next is read. False when it cannot be
// cut that way after all; the whole text then follows.
bool BackgroundRead::readInParts(const Source &source, qint64 length, const CodePage &codePage, Sent &sent,
                                 QByteArray &whole)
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
    while (decoded < length) {
        if (!waitForRoom(sent.units))
            return true;
        // A line longer than a part is read on in ever longer reads, so
        // that what is carried is copied a few times, not once a part.
        const qint64 readFrom = decoded + carried.size();
        const qint64 n = std::min<qint64>(std::max(partBytes, carried.size()), length - readFrom);
        std::optional<QByteArray> read = source.readAt(readFrom, n);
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
        const bool last = readFrom + n == length;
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
        QString part;
        part.reserve(cut + cut / 64 + 64);
        // Where each batch starts in the part's text and in its bytes.
        std::vector<ByteCheckpoint> batches;
        for (qsizetype from = 0; from < cut;) {
            if (m_stop)
                return true;
            const qsizetype end = partEnd(ready, from, batchBytes, lineEnd);
            const bool atEnd = last && end == cut;
            QString text = codePage.decode(ready.sliced(from, end - from));
            counts += countLineEnds(text);
            const QString box = toBoxForm(std::move(text), lineEnd);
            if (!atEnd && !box.endsWith(paragraphBreak))
                return false;
            if (atEnd && counts.dominant() != lineEnd)
                return false;
            batches.push_back({part.size(), from});
            part += box;
            from = end;
        }
        const qint64 expected =
                qint64(double(sent.units + part.size()) * double(length) / double(decoded + cut));
        if (first)
            post([this, lineEnd, part, expected] { emit partsStarted(lineEnd, part, expected); });
        else
            post([this, part, expected] { emit partsGrew(part, expected); });
        batches.push_back({part.size(), cut});
        for (auto batch = batches.begin(); batch + 1 != batches.end(); ++batch) {
            // Each batch ends a paragraph, decoded on its own.
            const ByteCheckpoint start{sent.units + batch->position, decoded + batch->offset};
            if (start.position > 0)
                sent.checkpoints.push_back(start);
            const QStringView box =
                    QStringView(part).sliced(batch->position, (batch + 1)->position - batch->position);
            sent.byteEscapes += std::count_if(box.cbegin(), box.cend(), isByteEscape);
            appendCheckpoints(sent.checkpoints, start, box,
                              ready.sliced(batch->offset, (batch + 1)->offset - batch->offset), lineEnd,
                              codePage);
        }
        sent.bytes.append(ready);
        sent.units += part.size();
        carried = bytes.sliced(cut);
        decoded += cut;
    }
    endParts(sent, source.settledState());
    return true;
}
