#include "mirror/bytemirror.h"

#include "mirror/preparedtext.h"
#include "platform/box/linepieces.h"
#include "platform/sizes.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace {

// How far apart byte offsets are remembered: finding an edit's offset then
// encodes at most this many characters.
constexpr qsizetype checkpointSpacing = 4096;

// A position between the two halves of a surrogate pair would encode each
// half on its own.
bool splitsPair(const QString &text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate()
            && text[position].isLowSurrogate();
}

// The first position in [low, high] whose byte offset, as `offsetOf` tells
// it, reaches `offset`; past a surrogate pair it would split.
template<typename OffsetOf>
qsizetype firstReaching(const QString &text, qsizetype low, qsizetype high, qsizetype offset,
                        OffsetOf &&offsetOf)
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (offsetOf(middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return splitsPair(text, low) ? low + 1 : low;
}

} // namespace

void ByteMirror::takeShown(const PreparedText &text, qsizetype sameBefore)
{
    m_checkpoints.erase(firstCheckpointAfter(m_checkpoints.begin(), sameBefore), m_checkpoints.end());
    m_text = text.boxText;
    m_bytes = text.bytes;
    m_lineEnd = text.lineEnd;
    // Decoded text comes back as itself but for its byte escapes.
    m_inexact = text.byteEscapes;
    m_matchesShown = true;
}

void ByteMirror::takeWholeText(const QPlainTextEdit &box)
{
    m_text = boxForm(box);
    m_bytes = encodeBoxForm(m_text, &m_inexact);
    m_checkpoints = {{0, 0}};
}

bool ByteMirror::sameLengthAs(const QTextDocument &document) const
{
    return document.characterCount() - 1 == m_text.size();
}

void ByteMirror::replaceEnd(qsizetype offset, QByteArrayView tailBytes, qsizetype start, qsizetype end,
                            const QString &replacement)
{
    const QStringView replaced = QStringView(m_text).sliced(start, end - start);
    m_inexact += std::count_if(replacement.cbegin(), replacement.cend(), isByteEscape)
            - std::count_if(replaced.cbegin(), replaced.cend(), isByteEscape);
    m_text.replace(start, end - start, replacement);
    m_bytes.truncate(offset);
    m_bytes.append(tailBytes);
    m_checkpoints.erase(firstCheckpointAfter(m_checkpoints.begin(), start), m_checkpoints.end());
    m_matchesShown = true;
}

QByteArray ByteMirror::encodeBoxForm(QStringView box, qsizetype *inexact) const
{
    return m_codePage.encode(fromBoxForm(box, m_lineEnd), inexact);
}

qsizetype ByteMirror::encodedLength(qsizetype from, qsizetype to) const
{
    return encodeBoxForm(QStringView(m_text).mid(from, to - from), nullptr).size();
}

qsizetype ByteMirror::byteOffset(qsizetype position)
{
    // The end of the text is a known offset too: typing at the end of a
    // large file, the usual case for notes and logs, then encodes a few
    // characters rather than the whole file on the first keystroke.
    const auto after = firstCheckpointAfter(m_checkpoints.begin(), position);
    const Checkpoint before = *(after - 1);
    const Checkpoint next = after != m_checkpoints.end() ? *after : Checkpoint{m_text.size(), m_bytes.size()};

    if (position - before.position <= next.position - position) {
        Checkpoint known = before;
        auto insertAt = after;
        while (position - known.position > checkpointSpacing) {
            qsizetype step = known.position + checkpointSpacing;
            if (splitsPair(m_text, step))
                --step;
            known = {step, known.offset + encodedLength(known.position, step)};
            insertAt = m_checkpoints.insert(insertAt, known) + 1;
        }
        return known.offset + encodedLength(known.position, position);
    }

    Checkpoint known = next;
    qsizetype insertIndex = after - m_checkpoints.begin();
    while (known.position - position > checkpointSpacing) {
        qsizetype step = known.position - checkpointSpacing;
        if (splitsPair(m_text, step))
            --step;
        known = {step, known.offset - encodedLength(step, known.position)};
        m_checkpoints.insert(m_checkpoints.begin() + insertIndex, known);
    }
    return known.offset - encodedLength(position, known.position);
}

qsizetype ByteMirror::positionAt(qsizetype offset)
{
    // The first position whose offset reaches `offset`, between the known
    // offsets around it; each look remembers the offsets it passes, so the
    // search encodes the stretch between them about once.
    if (offset <= 0)
        return 0;
    if (offset >= m_bytes.size())
        return m_text.size();
    if (const std::optional<qsizetype> nearEnd = positionNearEnd(offset))
        return *nearEnd;
    const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), offset,
                                        [](qsizetype o, const Checkpoint &c) { return o < c.offset; });
    const qsizetype low = (after - 1)->position;
    const qsizetype high = after != m_checkpoints.end() ? after->position : m_text.size();
    return firstReaching(m_text, low, high, offset, [this](qsizetype p) { return byteOffset(p); });
}

std::optional<qsizetype> ByteMirror::positionNearEnd(qsizetype offset) const
{
    // A merge's tail, and the caret after it, are most often in the last
    // line or two. Walked back line by line from the end, whose offset is
    // known, they cost what those lines hold; a search between the offsets
    // remembered before them would encode thousands of characters, and
    // after a load, when none are, the whole text.
    constexpr qsizetype nearEnd = 64 * kib;
    constexpr qsizetype longestLine = 4096;
    if (m_bytes.size() - offset > nearEnd)
        return std::nullopt;
    qsizetype position = m_text.size();
    qsizetype at = m_bytes.size();
    qsizetype lineEnd = position;
    while (at > offset && position > 0) {
        lineEnd = position;
        position = QStringView(m_text).first(position - 1).lastIndexOf(paragraphBreak) + 1;
        at -= encodedLength(position, lineEnd);
    }
    if (at == offset)
        return position;
    if (at > offset || lineEnd - position > longestLine)
        return std::nullopt;
    // Inside that line, as positionAt() looks between remembered offsets.
    return firstReaching(m_text, position, lineEnd, offset,
                         [&](qsizetype p) { return at + encodedLength(position, p); });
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
    const qsizetype oldLength = m_text.size();
    const qsizetype newLength = document.characterCount() - 1;
    qsizetype from = position;
    qsizetype oldEnd = std::min<qsizetype>(qsizetype(position) + removed, oldLength);
    if (from < 0 || from > oldLength)
        return std::nullopt;
    qsizetype newEnd = oldEnd + (newLength - oldLength);
    if (newEnd < from)
        return std::nullopt;
    // Take whole surrogate pairs on either side, so that no half is encoded
    // apart from its other half, and a break that the change altered.
    if ((from > 0 && m_text[from - 1].isHighSurrogate())
        || (changeReachesBack(m_text, from)
            && boxFormBetween(document, int(from) - 1, int(from)) != m_text[from - 1]))
        --from;
    if (oldEnd < oldLength && m_text[oldEnd].isLowSurrogate()) {
        ++oldEnd;
        ++newEnd;
    }

    Change change;
    change.from = from;
    change.oldEnd = oldEnd;
    change.inserted = boxFormBetween(document, int(from), int(newEnd));
    change.start = byteOffset(from);
    qsizetype oldInexact = 0;
    qsizetype newInexact = 0;
    change.removedBytes = encodeBoxForm(QStringView(m_text).mid(from, oldEnd - from), &oldInexact).size();
    change.insertedBytes = encodeBoxForm(change.inserted, &newInexact);
    change.inexactShift = newInexact - oldInexact;
    return change;
}

void ByteMirror::apply(const Change &change)
{
    m_bytes.replace(change.start, change.removedBytes, change.insertedBytes);
    m_text.replace(change.from, change.oldEnd - change.from, change.inserted);
    m_inexact += change.inexactShift;

    const qsizetype shift = change.inserted.size() - (change.oldEnd - change.from);
    const qsizetype byteShift = change.insertedBytes.size() - change.removedBytes;
    const auto firstAfter = firstCheckpointAfter(m_checkpoints.begin(), change.from);
    const auto firstKept = firstCheckpointAfter(firstAfter, change.oldEnd);
    for (auto it = firstKept; it != m_checkpoints.end(); ++it) {
        it->position += shift;
        it->offset += byteShift;
    }
    m_checkpoints.erase(firstAfter, firstKept);
}
