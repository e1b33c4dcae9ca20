/*
 * Keeps a sorted list of the paragraphs that go on with the line before them, and turns positions
 * into offsets and back by binary searches in it. The list is read from the document at the first
 * question. From then on followChange() patches it at each change, or drops it when m_following()
 * says no. Order matters there: what was removed is measured with the old list, what was inserted
 * is read with the patched one.
 */
#include "platform/box/lineoffsets.h"

#include "platform/box/linepieces.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

LineOffsets::LineOffsets(QTextDocument *document, std::function<bool()> following)
    : m_document(document), m_following(std::move(following))
{
    connect(document, &QTextDocument::contentsChange, this, &LineOffsets::followChange);
}

int LineOffsets::offset(int position) const
{
    return position - joinsBefore(position);
}

int LineOffsets::startPosition(int offset) const
{
    return positionOf(offset, true);
}

int LineOffsets::endPosition(int offset) const
{
    return positionOf(offset, false);
}

int LineOffsets::characterCount() const
{
    // The toolkit counts a closing paragraph break that is not part of the text, hence the 1.
    return m_document ? m_document->characterCount() - 1 - int(continuing().size()) : 0;
}

QString LineOffsets::text(int from, int to) const
{
    if (!m_document || to <= from)
        return {};
    QTextCursor cursor(m_document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    const QString selected = cursor.selectedText();
    QString text;
    text.reserve(selected.size());
    qsizetype copied = 0;
    const std::vector<int> &joins = continuing();
    for (auto it = std::upper_bound(joins.cbegin(), joins.cend(), from); it != joins.cend() && *it <= to;
         ++it) {
        // The join is the character just before the paragraph: with `from` at 2 and a paragraph at
        // 4, it has index 1 in the selection.
        const qsizetype join = *it - 1 - from;
        text.append(QStringView(selected).sliced(copied, join - copied));
        copied = join + 1;
    }
    text.append(QStringView(selected).sliced(copied));
    return text.replace(paragraphBreak, QLatin1Char('\n'));
}

const std::vector<int> &LineOffsets::continuing() const
{
    if (!m_read)
        rebuild();
    return m_continuing;
}

void LineOffsets::rebuild() const
{
    // Set even where the list stays empty, so that a document without pieces is not read again at
    // the next question.
    m_read = true;
    m_continuing.clear();
    m_length = m_document ? m_document->characterCount() - 1 : 0;
    if (!m_document || !mayHoldPieces(*m_document))
        return;
    for (QTextBlock block = m_document->begin().next(); block.isValid(); block = block.next()) {
        if (continuesLine(block))
            m_continuing.push_back(block.position());
    }
}

void LineOffsets::followChange(int from, int removed, int added)
{
    // With no list read before the change, there are no old offsets to tell it in.
    if (!m_document || !m_read)
        return;
    if (!m_following()) {
        m_read = false;
        return;
    }
    const QTextDocument &document = *m_document;
    const int length = document.characterCount() - 1;
    int oldEnd = from + removed;
    int newEnd = from + added;
    if (oldEnd > m_length || newEnd > length || length - m_length != added - removed) {
        // A whole new text is told as a change one longer on each side.
        from = 0;
        oldEnd = m_length;
        newEnd = length;
    }
    // A paragraph made to go on with the line before it, or no longer to,
    // is told as a change from its own start: the break before it, which
    // became a join or stopped being one, changes too.
    int start = from;
    if (from > 0) {
        const QTextBlock block = document.findBlock(from);
        const bool continues = block.position() == from && continuesLine(block);
        if (continues != std::binary_search(m_continuing.cbegin(), m_continuing.cend(), from))
            start = from - 1;
    }
    // Both lines need the list as it was before the change; a removed join counts for nothing.
    const int changeOffset = offset(start);
    const int removedCharacters = (oldEnd - start) - joinsBetween(start, oldEnd);

    const auto first = std::upper_bound(m_continuing.begin(), m_continuing.end(), start);
    const auto last = std::upper_bound(first, m_continuing.end(), oldEnd);
    // Paragraphs past the change only move: one at 20 goes to 22 when 5 to 8 becomes 5 to 10.
    for (auto it = last; it != m_continuing.end(); ++it)
        *it += newEnd - oldEnd;
    std::vector<int> found;
    if (mayHoldPieces(document)) {
        // Looks for paragraphs that start after `start`, up to and including newEnd: the same
        // bounds as for the entries dropped, so none is listed twice.
        QTextBlock block = document.findBlock(start + 1);
        if (block.position() <= start)
            block = block.next();
        for (; block.isValid() && block.position() <= newEnd; block = block.next()) {
            if (continuesLine(block))
                found.push_back(block.position());
        }
    }
    m_continuing.insert(m_continuing.erase(first, last), found.cbegin(), found.cend());
    m_length = length;

    const QString inserted = text(start, newEnd);
    // A join that comes or goes alone leaves the offsets as they were, and is not told.
    if (removedCharacters > 0 || !inserted.isEmpty())
        emit textChanged(changeOffset, removedCharacters, inserted);
}

int LineOffsets::joinsBefore(int position) const
{
    const std::vector<int> &joins = continuing();
    // A paragraph starting right at the position counts: with one at 4, positions 3 and 4 both
    // have offset 3.
    return int(std::upper_bound(joins.cbegin(), joins.cend(), position) - joins.cbegin());
}

int LineOffsets::joinsBetween(int from, int to) const
{
    return joinsBefore(to) - joinsBefore(from);
}

int LineOffsets::positionOf(int offset, bool afterJoins) const
{
    // The join before paragraph i of m_continuing has the offset
    // m_continuing[i] - 1 - i, which never falls as i grows.
    const std::vector<int> &joins = continuing();
    // `low` ends as the number of joins to step over. Paragraphs at 4 and 8 have joins at offsets
    // 3 and 6, so offset 6 is position 8 as a start and 7 as an end.
    std::size_t low = 0;
    std::size_t high = joins.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int joinOffset = joins[middle] - 1 - int(middle);
        if (afterJoins ? joinOffset <= offset : joinOffset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return offset + int(low);
}
