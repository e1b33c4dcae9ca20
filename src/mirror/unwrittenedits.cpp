/*
 * Keeps the box's difference from its base as one stretch, and rebuilds the base from the box's
 * bytes and those the stretch saved. Changes must be noted before the box's bytes move, as the
 * bytes about to go are copied from them. While a write is in flight a second stretch grows
 * against the bytes handed over, and takes the first one's place once the file holds them. Pending
 * edits carry full copies instead, as the box moves on.
 */
#include "mirror/unwrittenedits.h"

#include <utility>

qsizetype UnwrittenEdits::baseSize(const PackedBytes &boxBytes) const
{
    return BaseView{boxBytes, m_stretch}.size();
}

QByteArray UnwrittenEdits::base(const PackedBytes &boxBytes) const
{
    return baseFrom(boxBytes, 0);
}

QByteArray UnwrittenEdits::baseFrom(const PackedBytes &boxBytes, qsizetype start) const
{
    return BaseView{boxBytes, m_stretch}.from(start);
}

qsizetype UnwrittenEdits::BaseView::size() const
{
    if (!stretch)
        return boxBytes.size();
    return stretch->from + stretch->baseMiddle.size() + stretch->tail;
}

QByteArray UnwrittenEdits::BaseView::from(qsizetype start) const
{
    if (!stretch)
        return boxBytes.mid(start, boxBytes.size() - start);
    const Stretch &s = *stretch;
    QByteArray base;
    base.reserve(size() - start);
    base.append(boxBytes.mid(start, s.from - start));
    base.append(s.baseMiddle);
    base.append(boxBytes.mid(boxBytes.size() - s.tail, s.tail));
    return base;
}

qsizetype UnwrittenEdits::sameFromStart(const PackedBytes &boxBytes) const
{
    return m_stretch ? m_stretch->from : boxBytes.size();
}

ByteChange UnwrittenEdits::BaseView::change() const
{
    if (!stretch)
        return {boxBytes.size(), boxBytes.size(), {}};
    const Stretch &s = *stretch;
    // With base "abcXdef" and box "abcYYdef", from and tail are 3 and the change is {3, 4, "YY"}:
    // the offsets count in the base, the replacement comes from the box.
    return {s.from, s.from + s.baseMiddle.size(), boxBytes.mid(s.from, boxBytes.size() - s.tail - s.from)};
}

void UnwrittenEdits::setWritten(std::optional<FileState> fileState)
{
    endRequest();
    m_fileHoldsMore = false;
    m_stretch.reset();
    m_boxFailure.reset();
    m_writtenState = fileState;
}

void UnwrittenEdits::setBase(QByteArrayView fileBytes, const PackedBytes &boxBytes)
{
    setBaseFrom(0, fileBytes, boxBytes);
}

void UnwrittenEdits::setBaseFrom(qsizetype start, QByteArrayView fileTail, const PackedBytes &boxBytes)
{
    std::optional<Stretch> stretch = stretchBetween(fileTail, boxBytes.mid(start, boxBytes.size() - start));
    // Only `from` shifts: `tail` counts from the end, which the cut at `start` leaves alone.
    if (stretch)
        stretch->from += start;
    setBase(stretch);
}

std::optional<UnwrittenEdits::Stretch> UnwrittenEdits::stretchBetween(QByteArrayView fileBytes,
                                                                      QByteArrayView boxBytes)
{
    const ByteChange change = changeBetween(fileBytes, boxBytes);
    if (change.from == change.to && change.replacement.isEmpty())
        return std::nullopt;
    return Stretch{change.from, fileBytes.size() - change.to,
                   fileBytes.sliced(change.from, change.to - change.from).toByteArray()};
}

void UnwrittenEdits::setBase(const std::optional<Stretch> &stretch)
{
    if (!stretch) {
        setWritten();
        return;
    }
    // Unlike setWritten(), this leaves an open request and the box's failure standing, as the box
    // still holds edits.
    m_writtenState.reset();
    m_fileHoldsMore = false;
    m_stretch = stretch;
}

namespace {

// Widens the stretch in which the box's bytes differ from a base to take in
// the change about to replace bytes [start, start + removed).
void widen(std::optional<UnwrittenEdits::Stretch> &stretch, const PackedBytes &boxBytes, qsizetype start,
           qsizetype removed)
{
    // The size before the change; a tail worked out from it stays right afterwards, whatever
    // length goes in.
    const qsizetype size = boxBytes.size();
    if (!stretch) {
        stretch = UnwrittenEdits::Stretch{start, size - start - removed, boxBytes.mid(start, removed)};
        return;
    }
    // Bytes outside the stretch are still the base's own.
    UnwrittenEdits::Stretch &s = *stretch;
    // Box "abXYdef" with from 2, tail 3 and middle "c" has end 4. Replacing [1, 5) prepends "b"
    // and appends "d": from 1, tail 2, middle "bcd". A change apart from the stretch takes in the
    // gap too, and one inside it saves nothing.
    const qsizetype end = size - s.tail;
    if (start < s.from) {
        s.baseMiddle.prepend(boxBytes.mid(start, s.from - start));
        s.from = start;
    }
    if (start + removed > end) {
        s.baseMiddle.append(boxBytes.mid(end, start + removed - end));
        s.tail = size - start - removed;
    }
}

} // namespace

void UnwrittenEdits::noteChange(const PackedBytes &boxBytes, qsizetype start, qsizetype removed)
{
    widen(m_stretch, boxBytes, start, removed);
    if (m_requestOpen)
        widen(m_sinceRequest, boxBytes, start, removed);
}

void UnwrittenEdits::noteWriteRequested()
{
    m_requestOpen = true;
    m_sinceRequest.reset();
}

void UnwrittenEdits::setRequestWritten(std::optional<FileState> fileState)
{
    // Needs an open request: without one m_sinceRequest is empty, and the box's edits would count
    // as written.
    m_stretch = std::exchange(m_sinceRequest, std::nullopt);
    m_requestOpen = false;
    m_fileHoldsMore = false;
    m_boxFailure.reset();
    m_writtenState = fileState;
}

void UnwrittenEdits::keepPendingFor(const QString &path, const std::optional<FileState> &fileState,
                                    const PackedBytes &boxBytes)
{
    if (!m_stretch)
        return;
    const QString reason = m_boxFailure ? m_boxFailure->reason : QString();
    // Copied before setWritten() clears the stretch and the failure that these are read from.
    m_pending.push_back({path, base(boxBytes), boxBytes.toByteArray(), reason, fileState});
    setWritten();
}

std::vector<UnwrittenEdits::Failure> UnwrittenEdits::failures() const
{
    std::vector<Failure> all;
    // A failure can outlast its edits or be missing while they wait; the box is listed only with
    // both.
    if (m_stretch && m_boxFailure)
        all.push_back(*m_boxFailure);
    for (const Pending &edit : m_pending)
        all.push_back({edit.path, edit.reason});
    return all;
}
