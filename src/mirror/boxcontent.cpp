#include "mirror/boxcontent.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// How far apart byte offsets are remembered: finding an edit's offset then
// encodes at most this many characters.
constexpr qsizetype checkpointSpacing = 4096;

// Decoding turns each byte it cannot take as text into U+DC80..U+DCFF.
bool isByteEscape(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}

// A position between the two halves of a surrogate pair would encode each
// half on its own.
bool splitsPair(const QString &text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate()
            && text[position].isLowSurrogate();
}

} // namespace

BoxContent::BoxContent(QPlainTextEdit *box, const CodePage &codePage, QObject *parent)
    : QObject(parent), m_box(box), m_codePage(codePage)
{
    connect(box->document(), &QTextDocument::contentsChange, this, &BoxContent::contentsChange);
    takeWholeText();
}

bool BoxContent::shows(const QByteArray &fileBytes) const
{
    if (fileBytes != m_bytes)
        return false;
    // Same bytes: the box shows them if it has not been edited since they
    // were shown, or if every character of its text comes back as itself.
    return m_matchesShown || m_inexact == 0;
}

std::optional<BoxContent::Edit> BoxContent::editToShow(const QByteArray &fileBytes)
{
    if (shows(fileBytes))
        return std::nullopt;

    const QString text = m_codePage.decode(fileBytes);
    const LineEnd lineEnd = dominantLineEnd(text);
    QString wanted = toBoxForm(text, lineEnd);
    const QString &current = m_text;

    const qsizetype shorter = std::min(wanted.size(), current.size());
    qsizetype prefix = std::mismatch(wanted.cbegin(), wanted.cbegin() + shorter, current.cbegin()).first
            - wanted.cbegin();
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
           && wanted[wanted.size() - 1 - suffix] == current[current.size() - 1 - suffix]) {
        ++suffix;
    }
    // Never split a surrogate pair between the kept and the replaced part.
    if (prefix > 0 && wanted[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && wanted[wanted.size() - suffix].isLowSurrogate())
        --suffix;

    Edit edit;
    edit.from = int(prefix);
    edit.to = int(current.size() - suffix);
    edit.replacement = wanted.mid(prefix, wanted.size() - suffix - prefix);
    edit.boxText = std::move(wanted);
    edit.lineEnd = lineEnd;
    edit.bytes = fileBytes;
    if (edit.from == edit.to && edit.replacement.isEmpty()) {
        // The box shows this text already; only what we know of it is new.
        takeShownText(edit.boxText, edit.bytes, edit.lineEnd);
        return std::nullopt;
    }
    return edit;
}

void BoxContent::apply(const Edit &edit)
{
    // The bytes of the new text are known: no need to follow the change.
    m_showing = true;
    replaceInBox(*m_box, edit.from, edit.to, edit.replacement);
    m_showing = false;
    if (m_box->document()->characterCount() - 1 == edit.boxText.size())
        takeShownText(edit.boxText, edit.bytes, edit.lineEnd);
    else
        takeWholeText();
}

void BoxContent::takeShownText(const QString &boxText, const QByteArray &bytes, LineEnd lineEnd)
{
    m_text = boxText;
    m_bytes = bytes;
    m_lineEnd = lineEnd;
    // Decoded text comes back as itself but for its byte escapes.
    m_inexact = std::count_if(m_text.cbegin(), m_text.cend(), isByteEscape);
    m_matchesShown = true;
    m_checkpoints = {{0, 0}};
}

void BoxContent::takeWholeText()
{
    m_text = boxForm(*m_box);
    m_bytes = encodeBoxForm(m_text, &m_inexact);
    m_checkpoints = {{0, 0}};
}

QByteArray BoxContent::encodeBoxForm(QStringView box, qsizetype *inexact) const
{
    return m_codePage.encode(fromBoxForm(box, m_lineEnd), inexact);
}

qsizetype BoxContent::byteOffset(qsizetype position)
{
    auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), position,
                                  [](qsizetype p, const Checkpoint &c) { return p < c.position; });
    Checkpoint known = *(after - 1);
    // Remember offsets along a long way, so the next edit nearby is cheap.
    while (position - known.position > checkpointSpacing) {
        qsizetype next = known.position + checkpointSpacing;
        if (splitsPair(m_text, next))
            --next;
        const qsizetype length = encodeBoxForm(QStringView(m_text).mid(known.position, next - known.position), nullptr).size();
        known = {next, known.offset + length};
        after = m_checkpoints.insert(after, known) + 1;
    }
    return known.offset
            + encodeBoxForm(QStringView(m_text).mid(known.position, position - known.position), nullptr).size();
}

void BoxContent::contentsChange(int position, int removed, int added)
{
    if (m_showing)
        return;
    m_matchesShown = false;

    // The document counts its closing paragraph in some notices; the
    // lengths before and after the change are what can be trusted.
    const qsizetype oldLength = m_text.size();
    const qsizetype newLength = m_box->document()->characterCount() - 1;
    qsizetype from = position;
    qsizetype oldEnd = std::min<qsizetype>(qsizetype(position) + removed, oldLength);
    if (from < 0 || from > oldLength) {
        takeWholeText();
        return;
    }
    qsizetype newEnd = oldEnd + (newLength - oldLength);
    if (newEnd < from) {
        takeWholeText();
        return;
    }
    Q_UNUSED(added);
    // Take whole surrogate pairs on either side, so that no half is encoded
    // apart from its other half.
    if (from > 0 && m_text[from - 1].isHighSurrogate())
        --from;
    if (oldEnd < oldLength && m_text[oldEnd].isLowSurrogate()) {
        ++oldEnd;
        ++newEnd;
    }

    QTextCursor cursor(m_box->document());
    cursor.setPosition(int(from));
    cursor.setPosition(int(newEnd), QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();

    const qsizetype start = byteOffset(from);
    qsizetype oldInexact = 0;
    qsizetype newInexact = 0;
    const qsizetype oldByteLength =
            encodeBoxForm(QStringView(m_text).mid(from, oldEnd - from), &oldInexact).size();
    const QByteArray newBytes = encodeBoxForm(inserted, &newInexact);

    m_bytes.replace(start, oldByteLength, newBytes);
    m_text.replace(from, oldEnd - from, inserted);
    m_inexact += newInexact - oldInexact;

    const qsizetype shift = inserted.size() - (oldEnd - from);
    const qsizetype byteShift = newBytes.size() - oldByteLength;
    auto firstAfter = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), from,
                                       [](qsizetype p, const Checkpoint &c) { return p < c.position; });
    auto firstKept = std::upper_bound(firstAfter, m_checkpoints.end(), oldEnd,
                                      [](qsizetype p, const Checkpoint &c) { return p < c.position; });
    for (auto it = firstKept; it != m_checkpoints.end(); ++it) {
        it->position += shift;
        it->offset += byteShift;
    }
    m_checkpoints.erase(firstAfter, firstKept);
}
