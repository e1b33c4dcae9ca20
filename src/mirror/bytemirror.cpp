#include "mirror/bytemirror.h"

#include "mirror/preparedtext.h"
#include "platform/box/linepieces.h"
#include "platform/sizes.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

void ByteMirror::takeShown(const PreparedText &text)
{
    takeCheckpoints(text.checkpoints);
    m_length = text.boxText.size();
    m_bytes = text.packed;
    m_lineEnd = text.lineEnd;
    // Decoded text comes back as itself but for its byte escapes.
    m_inexact = text.byteEscapes;
    m_matchesShown = true;
}

void ByteMirror::startParts(LineEnd lineEnd)
{
    takeCheckpoints({});
    m_length = 0;
    m_bytes = PackedBytes();
    m_lineEnd = lineEnd;
    m_inexact = 0;
    m_matchesShown = true;
}

void ByteMirror::takeParts(const PackedBytes &bytes, qsizetype byteEscapes,
                           const std::vector<ByteCheckpoint> &checkpoints)
{
    m_bytes = bytes;
    m_inexact = byteEscapes;
    takeCheckpoints(checkpoints);
}

void ByteMirror::startGap(const PackedBytes &bytes, qsizetype gapAt, qsizetype endOffset, qsizetype endLength,
                          qsizetype endEscapes, const std::vector<ByteCheckpoint> &endCheckpoints)
{
    Q_ASSERT(gapAt > 0);
    takeCheckpoints({{gapAt, endOffset}});
    for (const Checkpoint &c : endCheckpoints)
        m_checkpoints.push_back({gapAt + c.position, endOffset + c.offset});
    m_gapAt = gapAt;
    m_gapOffset = endOffset;
    m_length = gapAt + endLength;
    m_bytes = bytes;
    m_inexact = endEscapes;
    m_matchesShown = true;
}

void ByteMirror::gapNarrowed(qsizetype gapAt)
{
    const qsizetype shift = gapAt - m_gapAt;
    if (m_gapAt < 0 || shift == 0)
        return;
    // Everything from the end's start on moved; only the start comes
    // before it.
    for (auto it = m_checkpoints.begin() + 1; it != m_checkpoints.end(); ++it)
        it->position += shift;
    if (m_lastEdit)
        m_lastEdit->position += shift;
    m_length += shift;
    m_gapAt = gapAt;
}

void ByteMirror::fillGap(qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints)
{
    if (m_gapAt < 0)
        return;
    std::vector<Checkpoint> before;
    std::copy_if(checkpoints.begin(), checkpoints.end(), std::back_inserter(before),
                 [this](const Checkpoint &c) { return c.position > 0 && c.position < m_gapAt; });
    m_checkpoints.insert(m_checkpoints.begin() + 1, before.begin(), before.end());
    m_inexact += byteEscapes;
    m_gapAt = -1;
}

void ByteMirror::takeCheckpoints(const std::vector<Checkpoint> &checkpoints)
{
    m_gapAt = -1;
    m_lastEdit.reset();
    m_checkpoints = {{0, 0}};
    m_checkpoints.insert(m_checkpoints.end(), checkpoints.begin(), checkpoints.end());
}

void ByteMirror::takeWholeText(const QPlainTextEdit &box)
{
    const QString text = ::boxForm(box);
    m_length = text.size();
    const QByteArray bytes = encodeBoxForm(text, &m_inexact);
    m_bytes = PackedBytes(bytes);
    takeCheckpoints({});
    appendCheckpoints(m_checkpoints, {0, 0}, text, bytes, m_lineEnd, m_codePage);
}

void ByteMirror::fillCheckpointsAfter(std::vector<Checkpoint>::iterator first)
{
    const auto next = first + 1;
    const Checkpoint end = next != m_checkpoints.end() ? *next : Checkpoint{m_length, m_bytes.size()};
    if (end.position - first->position <= 2 * checkpointSpacing)
        return;
    std::vector<Checkpoint> between;
    appendCheckpoints(between, *first, boxForm(first->position, end.position),
                      m_bytes.mid(first->offset, end.offset - first->offset), m_lineEnd, m_codePage);
    m_checkpoints.insert(next, between.begin(), between.end());
}

bool ByteMirror::sameLengthAs(const QTextDocument &document) const
{
    return document.characterCount() - 1 == m_length;
}

QString ByteMirror::boxForm(qsizetype from, qsizetype to) const
{
    return boxFormBetween(*m_document, int(from), int(to));
}

QChar ByteMirror::unitAt(qsizetype position) const
{
    const QChar unit = m_document->characterAt(int(position));
    if (unit != paragraphBreak || !mayHoldPieces(*m_document))
        return unit;
    return continuesLine(m_document->findBlock(int(position) + 1)) ? pieceJoin : paragraphBreak;
}

QString ByteMirror::textBetween(qsizetype from, qsizetype to) const
{
    if (!m_openChange || to <= m_openChange->from)
        return boxForm(from, to);
    Q_ASSERT(from >= m_openChange->oldEnd);
    return boxForm(from + m_openChange->shift, to + m_openChange->shift);
}

void ByteMirror::replaceEnd(ByteCheckpoint cut, QByteArrayView tailBytes, qsizetype start, qsizetype end,
                            const QString &replacement)
{
    m_inexact += std::count_if(replacement.cbegin(), replacement.cend(), isByteEscape);
    m_length += replacement.size() - (end - start);
    m_bytes.truncate(cut.offset);
    m_bytes.append(tailBytes);
    m_lastEdit = cut;
    m_checkpoints.erase(firstCheckpointAfter(m_checkpoints.begin(), start), m_checkpoints.end());
    fillCheckpointsAfter(m_checkpoints.end() - 1);
    m_matchesShown = true;
}

void ByteMirror::prepareEditAt(qsizetype position)
{
    if (m_openChange || position < 0 || position > m_length || splitsPair(position))
        return;
    // A key at a line's start is told as a change from the line break
    // before it on (see changeFor()): that is where its offset is looked for.
    if (position > 0 && m_document->characterAt(int(position) - 1) == paragraphBreak)
        --position;
    if (!m_lastEdit || m_lastEdit->position != position)
        m_lastEdit = Checkpoint{position, byteOffset(position)};
    m_bytes.prepareEditAt(m_lastEdit->offset);
}

QByteArray ByteMirror::encodeBoxForm(QStringView box, qsizetype *inexact) const
{
    return m_codePage.encode(fromBoxForm(box, m_lineEnd), inexact);
}

qsizetype ByteMirror::encodedLength(qsizetype from, qsizetype to) const
{
    return m_codePage.encodedSize(fromBoxForm(textBetween(from, to), m_lineEnd));
}

// A position between the two halves of a surrogate pair would encode each
// half on its own.
bool ByteMirror::splitsPair(qsizetype position) const
{
    if (position <= 0 || position >= m_length)
        return false;
    const QString around = textBetween(position - 1, position + 1);
    return around[0].isHighSurrogate() && around[1].isLowSurrogate();
}

qsizetype ByteMirror::byteOffset(qsizetype position) const
{
    return byteOffset(position, From::Nearer);
}

qsizetype ByteMirror::byteOffset(qsizetype position, From from) const
{
    // The end of the text is a known offset too: typing at the end of a
    // large file, the usual case for notes and logs, encodes a few
    // characters even where no checkpoint is near, as in a text whose code
    // page writes characters together.
    const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), position,
                                        [](qsizetype p, const Checkpoint &c) { return p < c.position; });
    Checkpoint before = *(after - 1);
    Checkpoint next = after != m_checkpoints.end() ? *after : Checkpoint{m_length, m_bytes.size()};
    // So is the end of the last edit: typing goes on from there.
    if (m_lastEdit && m_lastEdit->position <= position && m_lastEdit->position > before.position)
        before = *m_lastEdit;
    else if (m_lastEdit && m_lastEdit->position >= position && m_lastEdit->position < next.position)
        next = *m_lastEdit;
    const bool forward = from == From::Before
            || (from == From::Nearer && position - before.position <= next.position - position)
            || before.position == position;
    if (forward)
        return before.offset + encodedLength(before.position, position);
    return next.offset - encodedLength(position, next.position);
}

template<typename OffsetOf>
qsizetype ByteMirror::firstReaching(qsizetype low, qsizetype high, qsizetype offset,
                                    OffsetOf &&offsetOf) const
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (offsetOf(middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return splitsPair(low) ? low + 1 : low;
}

qsizetype ByteMirror::positionAt(qsizetype offset) const
{
    // The first position whose offset reaches `offset`, between the known
    // offsets around it, a few thousand units apart.
    if (offset <= 0)
        return 0;
    if (offset >= m_bytes.size())
        return m_length;
    if (const std::optional<qsizetype> afterEdit = positionAfterLastEdit(offset))
        return *afterEdit;
    if (m_lastEdit && offset < m_lastEdit->offset) {
        if (const std::optional<qsizetype> beforeEdit = positionBefore(*m_lastEdit, offset))
            return *beforeEdit;
    }
    if (const std::optional<qsizetype> nearEnd = positionBefore({m_length, m_bytes.size()}, offset))
        return *nearEnd;
    const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), offset,
                                        [](qsizetype o, const Checkpoint &c) { return o < c.offset; });
    const qsizetype low = (after - 1)->position;
    const qsizetype high = after != m_checkpoints.end() ? after->position : m_length;
    return firstReaching(low, high, offset, [this](qsizetype p) { return byteOffset(p); });
}

namespace {

// How far from a known offset a walk line by line goes, and the longest
// line searched within for an offset inside it.
constexpr qsizetype nearby = 64 * kib;
constexpr qsizetype longestLine = 4096;

} // namespace

std::optional<qsizetype> ByteMirror::positionAfterLastEdit(qsizetype offset) const
{
    // The caret after a merge is most often just past the user's key, where
    // the merged tail starts, with another program's lines after it: walked
    // forward from there line by line, it costs the lines in between.
    if (!m_lastEdit || offset <= m_lastEdit->offset || offset - m_lastEdit->offset > nearby)
        return std::nullopt;
    qsizetype position = m_lastEdit->position;
    qsizetype at = m_lastEdit->offset;
    while (position < m_length && at - m_lastEdit->offset <= nearby) {
        // The end of the line that holds `position`, after its break.
        QTextBlock line = m_document->findBlock(int(position));
        while (line.next().isValid() && continuesLine(line.next()))
            line = line.next();
        const qsizetype lineEnd = std::min<qsizetype>(line.position() + line.length(), m_length);
        const qsizetype bytes = encodedLength(position, lineEnd);
        if (at + bytes == offset)
            return lineEnd;
        if (at + bytes > offset)
            return positionInLine({position, at}, lineEnd, offset);
        at += bytes;
        position = lineEnd;
    }
    return std::nullopt;
}

std::optional<qsizetype> ByteMirror::positionBefore(Checkpoint known, qsizetype offset) const
{
    // A merge's tail, and the caret after it, are most often in the last
    // line or two, or around the user's last key. Walked back line by line
    // from the end or the key, whose offsets are known, they cost what
    // those lines hold; a search between the offsets remembered before them
    // would encode thousands of characters, and after a load, when none
    // are, the whole text.
    if (known.offset - offset > nearby)
        return std::nullopt;
    qsizetype position = known.position;
    qsizetype at = known.offset;
    qsizetype lineEnd = position;
    while (at > offset && position > 0) {
        lineEnd = position;
        // The start of the line that holds the unit before `position`.
        QTextBlock line = m_document->findBlock(int(position) - 1);
        while (line.previous().isValid() && continuesLine(line))
            line = line.previous();
        position = line.position();
        at -= encodedLength(position, lineEnd);
    }
    if (at == offset)
        return position;
    if (at > offset)
        return std::nullopt;
    return positionInLine({position, at}, lineEnd, offset);
}

std::optional<qsizetype> ByteMirror::positionInLine(Checkpoint lineStart, qsizetype lineEnd,
                                                    qsizetype offset) const
{
    // As positionAt() looks between remembered offsets.
    if (lineEnd - lineStart.position > longestLine)
        return std::nullopt;
    return firstReaching(lineStart.position, lineEnd, offset, [&](qsizetype p) {
        return lineStart.offset + encodedLength(lineStart.position, p);
    });
}

std::vector<ByteMirror::Checkpoint>::iterator
ByteMirror::firstCheckpointAfter(std::vector<Checkpoint>::iterator from, qsizetype position)
{
    return std::upper_bound(from, m_checkpoints.end(), position,
                            [](qsizetype p, const Checkpoint &c) { return p < c.position; });
}

std::optional<ByteMirror::Change> ByteMirror::changeFor(const QTextDocument &document, int position,
                                                        int removed)
{
    // A change the box makes on its own, such as the user's: its text may
    // no longer be what its bytes decode to.
    m_matchesShown = false;

    // The document counts its closing paragraph in some notices; the
    // lengths before and after the change are what can be trusted.
    const qsizetype oldLength = m_length;
    const qsizetype newLength = document.characterCount() - 1;
    qsizetype from = position;
    qsizetype oldEnd = std::min<qsizetype>(qsizetype(position) + removed, oldLength);
    // Nothing before the text's end is mapped while the text before it goes
    // in: the box takes no key there.
    if (from < 0 || from > oldLength || (m_gapAt >= 0 && from < m_gapAt))
        return std::nullopt;
    qsizetype newEnd = oldEnd + (newLength - oldLength);
    if (newEnd < from || newEnd > newLength)
        return std::nullopt;
    // Take whole surrogate pairs on either side, so that no half is encoded
    // apart from its other half, and the break before the change, whose
    // kind the change may have altered: the text before and after the
    // change is as it was, but for that.
    if (from > 0 && from != m_gapAt) {
        const QChar before = document.characterAt(int(from) - 1);
        if (before.isHighSurrogate() || before == paragraphBreak)
            --from;
    }
    if (newEnd < newLength && document.characterAt(int(newEnd)).isLowSurrogate()) {
        ++oldEnd;
        ++newEnd;
    }

    Change change;
    change.from = from;
    change.oldEnd = oldEnd;
    change.inserted = boxFormBetween(document, int(from), int(newEnd));
    // The removed text is gone from the document: its bytes are what lies
    // between the offsets of its two ends, each found from the side the
    // change left alone.
    m_openChange = OpenChange{from, oldEnd, newLength - oldLength};
    change.start = byteOffset(from, From::Before);
    change.removedBytes = byteOffset(oldEnd, From::After) - change.start;
    m_openChange.reset();
    change.insertedBytes = encodeBoxForm(change.inserted, &change.inexactShift);
    return change;
}

void ByteMirror::apply(const Change &change)
{
    m_bytes.replace(change.start, change.removedBytes, change.insertedBytes);
    m_lastEdit = Checkpoint{change.from + change.inserted.size(), change.start + change.insertedBytes.size()};
    const qsizetype shift = change.inserted.size() - (change.oldEnd - change.from);
    m_length += shift;
    m_inexact += change.inexactShift;

    const qsizetype byteShift = change.insertedBytes.size() - change.removedBytes;
    const auto firstAfter = firstCheckpointAfter(m_checkpoints.begin(), change.from);
    const auto firstKept = firstCheckpointAfter(firstAfter, change.oldEnd);
    for (auto it = firstKept; it != m_checkpoints.end(); ++it) {
        it->position += shift;
        it->offset += byteShift;
    }
    fillCheckpointsAfter(m_checkpoints.erase(firstAfter, firstKept) - 1);
}
