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

// The first part is small, so that the box shows the file's start at once;
// the others are large enough that each costs the box one pass of the
// event loop at most.
constexpr qsizetype firstPartBytes = largeText;
constexpr qsizetype partBytes = 4 * mib;
// Each part is decoded a batch at a time (whole lines, at least this many
// bytes), in buffers that stay small: freeing a buffer of megabytes would
// make glibc take blocks of that size from the heap from then on, where
// freed ones stay resident.
constexpr qsizetype batchBytes = 48 * kib;

// Where a part that starts at `from` ends: after the first line end of the
// kind that the text's lines end with, at least `length` bytes on.
qsizetype partEnd(const QByteArray &bytes, qsizetype from, qsizetype length, LineEnd lineEnd)
{
    qsizetype at = from + length;
    while (at < bytes.size()) {
        const void *found = std::memchr(bytes.constData() + at, '\n', size_t(bytes.size() - at));
        if (!found)
            break;
        const qsizetype newline = static_cast<const char *>(found) - bytes.constData();
        if (lineEnd == LineEnd::Lf || (newline > 0 && bytes[newline - 1] == '\r'))
            return newline + 1;
        at = newline + 1;
    }
    return bytes.size();
}

} // namespace

BackgroundRead::BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                               const CodePage &codePage, std::optional<UnwrittenEdits::Stretch> unwritten,
                               QObject *parent)
    : QObject(parent)
{
    // Shared rather than moved in: the thread's function is copied on its
    // way there.
    std::shared_ptr<FileSlot> shared(std::move(file));
    m_thread.reset(QThread::create([this, shared, length, shown, codePage, unwritten = std::move(unwritten)] {
        run(*shared, length, shown, codePage, unwritten);
        handOverAtEnd(this);
    }));
    m_thread->start();
}

BackgroundRead::~BackgroundRead()
{
    m_stop = true;
    m_thread->wait();
    takeOverAfterWait(this);
}

template<typename Post>
void BackgroundRead::post(Post &&post)
{
    // Runs on this object's own thread; dropped if the object is gone.
    QMetaObject::invokeMethod(this, HandedOver(std::forward<Post>(post)), Qt::QueuedConnection);
}

void BackgroundRead::run(FileSlot &file, qint32 length, const PackedBytes &packedShown,
                         const CodePage &codePage, const std::optional<UnwrittenEdits::Stretch> &unwritten)
{
    // Each step of a large file's load takes a second or more at a
    // gigabyte: one given up (the window closing) ends between the steps'
    // pieces, so that the window's thread does not wait for them.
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
    if (unwritten) {
        const UnwrittenEdits::BaseView base{packedShown, unwritten};
        std::optional<Merge> merge = mergeThreeWay(base.from(0), *bytes, packedShown.toByteArray(), m_stop);
        if (!merge)
            return;
        std::optional<UnwrittenEdits::Stretch> fileBase =
                UnwrittenEdits::stretchBetween(*bytes, merge->bytes);
        *bytes = std::move(merge->bytes);
        if (m_stop)
            return;
        post([this, fileBase = std::move(fileBase)] { emit merged(fileBase); });
    }
    // A new text goes into the box as it is decoded; one that keeps enough
    // of the box's comes whole, for the box to take only what changed.
    const qsizetype shorter = std::min(bytes->size(), packedShown.size());
    const qsizetype prefix = packedShown.sameStartAs(*bytes, shorter);
    const qsizetype suffix = packedShown.sameEndAs(*bytes, shorter - prefix);
    if (isNewText(prefix + suffix, bytes->size()) && codePage.cutsAfterNewline()
        && bytes->size() > 2 * firstPartBytes && readInParts(*bytes, codePage, fileState))
        return;
    if (m_stop)
        return;
    PreparedText text = prepareText(std::move(*bytes), codePage);
    text.fileState = fileState;
    post([this, text = std::move(text)] { emit prepared(text); });
}

// Decodes and maps the text a part of whole lines at a time, each part
// going to the box while the next is decoded. False when it cannot be cut
// that way after all; the whole text then follows.
bool BackgroundRead::readInParts(const QByteArray &bytes, const CodePage &codePage,
                                 const std::optional<FileState> &fileState)
{
    // The parts are mapped with the line end that the bytes' own line ends
    // suggest, and end after one of that kind, so that each ends a
    // paragraph. The text's line ends, counted as the parts go, must agree.
    const LineEnd lineEnd = countLineEnds(QByteArrayView(bytes)).dominant();
    if (lineEnd == LineEnd::Cr)
        return false;

    // Written in place, a part at a time, while the box reads what is
    // written: the box form of a decoded text is seldom longer than its
    // bytes, by a join every few hundred units of a long line. A text that
    // would not fit is taken whole. The room is touched here, a part at a
    // time, rather than in the window's thread.
    QString whole(bytes.size() + bytes.size() / 64 + 1024, Qt::Uninitialized);
    char16_t *const room = reinterpret_cast<char16_t *>(whole.data());
    LineEndCounts counts;
    qsizetype byteEscapes = 0;
    // Where each batch starts, in the text and in the bytes.
    std::vector<ByteCheckpoint> batches;
    qsizetype units = 0;
    qsizetype from = 0;
    qsizetype told = 0;
    while (from < bytes.size()) {
        if (m_stop)
            return true;
        const qsizetype end = partEnd(bytes, from, batchBytes, lineEnd);
        const bool last = end == bytes.size();
        // A text the box would take in one part, as one long line, is not
        // decoded here only to be decoded whole once more.
        if (last && told == 0)
            return false;
        QString text = codePage.decode(QByteArrayView(bytes).sliced(from, end - from));
        counts += countLineEnds(text);
        const QString box = toBoxForm(std::move(text), lineEnd);
        if ((!last && !box.endsWith(paragraphBreak)) || units + box.size() > whole.size())
            return false;
        if (last && counts.dominant() != lineEnd)
            return false;
        std::copy(box.utf16(), box.utf16() + box.size(), room + units);
        byteEscapes += std::count_if(box.cbegin(), box.cend(), isByteEscape);
        batches.push_back({units, from});
        units += box.size();
        from = end;
        if (last || from - told < (told == 0 ? firstPartBytes : partBytes))
            continue;
        const qint64 expected = qint64(double(units) * double(bytes.size()) / double(end));
        if (told == 0)
            post([this, lineEnd, whole, units, expected] {
                emit partsStarted(lineEnd, whole, units, expected);
            });
        else
            post([this, units, expected] { emit partsGrew(units, expected); });
        told = from;
    }
    // The box takes the rest of the text while the offsets are worked out
    // and the bytes packed.
    post([this, units] { emit partsGrew(units, units); });
    std::vector<ByteCheckpoint> checkpoints;
    for (auto batch = batches.begin(); batch != batches.end(); ++batch) {
        if (m_stop)
            return true;
        const ByteCheckpoint next = batch + 1 != batches.end() ? *(batch + 1) : ByteCheckpoint{units, from};
        // Each batch ends a paragraph, decoded on its own.
        if (batch != batches.begin())
            checkpoints.push_back(*batch);
        appendCheckpoints(
                checkpoints, *batch, QStringView(room + batch->position, next.position - batch->position),
                QByteArrayView(bytes).sliced(batch->offset, next.offset - batch->offset), lineEnd, codePage);
    }
    const PackedBytes packed(bytes);
    whole = QString();
    post([this, units, byteEscapes, checkpoints = std::move(checkpoints), packed, fileState] {
        emit partsEnded(units, byteEscapes, checkpoints, packed, fileState);
    });
    return true;
}
