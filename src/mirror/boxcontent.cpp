#include "mirror/boxcontent.h"

#include "mirror/largefile/backgroundread.h"
#include "mirror/commonends.h"
#include "platform/box/slicedload.h"
#include "platform/box/linepieces.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// How far apart byte offsets are remembered: finding an edit's offset then
// encodes at most this many characters.
constexpr qsizetype checkpointSpacing = 4096;

// A file this large takes the window a noticeable moment to read and
// decode; one that shares less than a quarter of its start with the box
// goes in as a new text, in slices.
constexpr qint64 backgroundReadFrom = qint64{1024} * 1024;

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

std::optional<BoxContent::Edit> BoxContent::editToShow(const QByteArray &fileBytes)
{
    if (shows(fileBytes))
        return std::nullopt;
    return editToShow(prepareText(fileBytes, m_codePage));
}

std::optional<BoxContent::Edit> BoxContent::editToShow(PreparedText text)
{
    if (shows(text.bytes))
        return std::nullopt;
    const QString &wanted = text.boxText;
    const QString &current = m_text;

    const qsizetype shorter = std::min(wanted.size(), current.size());
    qsizetype prefix = sameFromStart<QStringView>(wanted, current, shorter);
    qsizetype suffix = sameFromEnd<QStringView>(wanted, current, shorter - prefix);
    // Never split a surrogate pair between the kept and the replaced part.
    if (prefix > 0 && wanted[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && wanted[wanted.size() - suffix].isLowSurrogate())
        --suffix;

    Edit edit;
    edit.from = int(prefix);
    edit.to = int(current.size() - suffix);
    edit.replacementLength = wanted.size() - suffix - prefix;
    edit.text = std::move(text);
    if (edit.from == edit.to && edit.replacementLength == 0) {
        // The box shows this text already; only what we know of it is new.
        takeShownText(edit.text);
        return std::nullopt;
    }
    return edit;
}

void BoxContent::apply(const Edit &edit, bool keepUndo)
{
    // The bytes of the new text are known: no need to follow the change.
    m_showing = true;
    QTextDocument *document = m_box->document();
    const QString &boxText = edit.text.boxText;
    const qsizetype kept = boxText.size() - edit.replacementLength;
    if (kept < boxText.size() / 4) {
        // Next to nothing stays: as one edit, removing and inserting every
        // paragraph and recording both for undo would take twice as long
        // as starting the box afresh, for an undo step of little use.
        if (SlicedLoad::wanted(boxText.size())) {
            startLoad(edit);
            return;
        }
        resetBox(*m_box, boxText);
    } else {
        // Turning undo off clears its history; an edit not recorded for
        // undo also costs less time and memory.
        if (!keepUndo)
            document->setUndoRedoEnabled(false);
        replaceInBox(*m_box, edit.from, edit.to, boxText.mid(edit.from, edit.replacementLength));
        document->setUndoRedoEnabled(true);
    }
    m_showing = false;
    if (m_box->document()->characterCount() - 1 == boxText.size()) {
        // The text before the edit is unchanged, and so are its offsets.
        std::vector<Checkpoint> before(m_checkpoints.begin(),
                                       firstCheckpointAfter(m_checkpoints.begin(), edit.from));
        takeShownText(edit.text);
        m_checkpoints = std::move(before);
    } else {
        takeWholeText();
        setBase(edit.text.bytes);
    }
}

void BoxContent::startLoad(const Edit &edit)
{
    // The text is known whole now; the box's change notices until it is all
    // in are the load's own (m_showing stays set).
    takeShownText(edit.text);
    m_load = new SlicedLoad(*m_box, m_text, this);
    connect(m_load, &SlicedLoad::progressed, this, &BoxContent::loadProgress);
    connect(m_load, &SlicedLoad::finished, this, &BoxContent::loadFinished);
    emit loadProgress(0, m_text.size());
}

void BoxContent::loadFinished()
{
    m_text = m_load->text();
    m_load->deleteLater();
    m_load = nullptr;
    m_showing = false;
    if (m_box->document()->characterCount() - 1 != m_text.size())
        takeWholeText();
}

bool BoxContent::showNewEnd(const FileSlot &file, qint64 length, qint64 keptBytes)
{
    if (hasUnwrittenEdit())
        return false;
    const std::optional<Cut> cut = cutForNewEnd();
    if (!cut || std::min(length, keptBytes) < cut->keptBytes(m_bytes.size()))
        return false;
    const std::optional<QByteArray> tailBytes = file.readBytesAt(cut->offset, length - cut->offset);
    return tailBytes && showFrom(*cut, *tailBytes, ShownBy::Reload);
}

bool BoxContent::showNewEnd(const QByteArray &fileBytes, ShownBy shownBy)
{
    const std::optional<Cut> cut = cutForNewEnd();
    if (!cut)
        return false;
    const qsizetype kept = cut->keptBytes(m_bytes.size());
    if (fileBytes.size() < kept || QByteArrayView(fileBytes).first(kept) != QByteArrayView(m_bytes).first(kept))
        return false;
    return showFrom(*cut, QByteArrayView(fileBytes).sliced(cut->offset), shownBy);
}

std::optional<BoxContent::Cut> BoxContent::cutForNewEnd()
{
    // The bytes after a paragraph break decode to the box's text after it
    // only where the break ends with an LF, which the code page never makes
    // part of another character.
    if (isLoading() || !showsItsBytes() || m_lineEnd == LineEnd::Cr || !m_codePage.cutsAfterNewline())
        return std::nullopt;
    const auto breakBefore = std::find_if(m_text.crbegin(), m_text.crend(),
                                          [](QChar c) { return c == paragraphBreak || c == pieceJoin; });
    if (breakBefore == m_text.crend())
        return std::nullopt;
    const qsizetype position = m_text.crend() - breakBefore;
    return Cut{position, byteOffset(position), m_text[position - 1] == pieceJoin};
}

// Replaces the box's text from the cut on by the text of the bytes from
// there.
bool BoxContent::showFrom(const Cut &cut, QByteArrayView tailBytes, ShownBy shownBy)
{
    QString tailText = m_codePage.decode(tailBytes);
    const QStringView oldTail = QStringView(m_text).sliced(cut.position);
    // Inside a line the cut falls between two characters: the box's text
    // after it, whose bytes the new ones start with, must decode from there
    // as it did from the line's start.
    if (cut.insideLine && !tailText.startsWith(fromBoxForm(oldTail, m_lineEnd)))
        return false;
    // New line ends of the box's own kind only: then that kind is still the
    // text's commonest, and the text before the last line keeps its form.
    const LineEndCounts added = countLineEnds(tailText);
    if ((m_lineEnd == LineEnd::Lf ? added.crlf : added.lf) + added.cr != 0)
        return false;
    const QString tail = toBoxForm(std::move(tailText), m_lineEnd);
    const qsizetype shorter = std::min(tail.size(), oldTail.size());
    qsizetype same = sameFromStart<QStringView>(tail, oldTail, shorter);
    if (same > 0 && tail[same - 1].isHighSurrogate())
        --same;
    // What both end with stays too: a change in the middle of a long tail
    // replaces only itself.
    qsizetype suffix = sameFromEnd<QStringView>(tail, oldTail, shorter - same);
    if (suffix > 0 && tail[tail.size() - suffix].isLowSurrogate())
        --suffix;
    const qsizetype start = cut.position + same;
    const qsizetype end = m_text.size() - suffix;
    const QString replacement = tail.sliced(same, tail.size() - suffix - same);

    m_inexact += std::count_if(tail.cbegin(), tail.cend(), isByteEscape)
            - std::count_if(oldTail.cbegin(), oldTail.cend(), isByteEscape);
    m_showing = true;
    changeQuietly(*m_box, shownBy, [&] { replaceInBox(*m_box, int(start), int(end), replacement); });
    m_showing = false;
    m_text.replace(start, end - start, replacement);
    m_bytes.truncate(cut.offset);
    m_bytes.append(tailBytes);
    m_checkpoints.erase(firstCheckpointAfter(m_checkpoints.begin(), start), m_checkpoints.end());
    m_matchesShown = true;
    m_unwritten.setWritten();
    if (m_box->document()->characterCount() - 1 != m_text.size())
        takeWholeText();
    return true;
}

bool BoxContent::showTail(qsizetype start, QByteArrayView tailBytes, ShownBy shownBy)
{
    // The bytes after an LF decode to the box's text after its paragraph
    // break, as for a new end.
    if (isLoading() || !showsItsBytes() || m_lineEnd == LineEnd::Cr || !m_codePage.cutsAfterNewline()
        || start > m_bytes.size() || (start > 0 && m_bytes[start - 1] != '\n'))
        return false;
    const qsizetype position = positionAt(start);
    if (position > 0 && m_text[position - 1] != paragraphBreak)
        return false;
    return showFrom(Cut{position, start, false}, tailBytes, shownBy);
}

bool BoxContent::wantsBackgroundRead(qint64 length, qint64 keptBytes) const
{
    return length > backgroundReadFrom && keptBytes < length / 4;
}

void BoxContent::showInBackground(std::unique_ptr<FileSlot> file, qint32 length, bool keepUndo,
                                  const QString &path)
{
    m_readPause.emplace(m_box);
    m_read = new BackgroundRead(std::move(file), length, m_bytes, m_codePage, this);
    connect(m_read, &BackgroundRead::failed, this, &BoxContent::backgroundReadEnded);
    connect(m_read, &BackgroundRead::prepared, this, [this, keepUndo, path](const PreparedText &text) {
        showPrepared(text, keepUndo);
        m_documentPath = path;
        backgroundReadEnded();
    });
    connect(m_read, &BackgroundRead::partsStarted, this,
            [this, path](const QByteArray &bytes, LineEnd lineEnd, const QString &text, qsizetype available,
                         qint64 expectedTotal) {
                startParts(bytes, lineEnd, {text, available, expectedTotal});
                m_documentPath = path;
            });
    connect(m_read, &BackgroundRead::partsGrew, this,
            [this](qsizetype available, qint64 expectedTotal) { m_load->grew(available, expectedTotal); });
    connect(m_read, &BackgroundRead::partsEnded, this, [this](qsizetype length, qsizetype byteEscapes) {
        m_inexact = byteEscapes;
        m_load->ended(length);
        backgroundReadEnded();
    });
    emit loadProgress(0, length);
}

void BoxContent::showPrepared(const PreparedText &text, bool keepUndo)
{
    if (!m_load) {
        if (std::optional<Edit> edit = editToShow(text))
            apply(*edit, keepUndo);
        return;
    }
    // The parts were cut where the text could not be cut: the whole text
    // goes in afresh, over what they put in.
    delete m_load;
    m_load = nullptr;
    Edit edit;
    edit.from = 0;
    edit.to = int(m_text.size());
    edit.replacementLength = text.boxText.size();
    edit.text = text;
    apply(edit, false);
}

void BoxContent::startParts(const QByteArray &bytes, LineEnd lineEnd, SlicedLoad::Growing text)
{
    // What this object tells is the new text's from now on, as for a load
    // of a whole text; its box form is the load's once all of it is there.
    m_text.clear();
    m_bytes = bytes;
    m_lineEnd = lineEnd;
    m_inexact = 0;
    m_matchesShown = true;
    m_checkpoints = {{0, 0}};
    m_unwritten.setWritten();
    m_showing = true;
    m_load = new SlicedLoad(*m_box, std::move(text), this);
    connect(m_load, &SlicedLoad::progressed, this, &BoxContent::loadProgress);
    connect(m_load, &SlicedLoad::finished, this, &BoxContent::loadFinished);
}

void BoxContent::backgroundReadEnded()
{
    m_read->deleteLater();
    m_read = nullptr;
    // A text set in one go, or none, ends the load here; one going in
    // slices tells its own progress from now on.
    if (!m_load)
        emit loadProgress(0, 0);
    m_readPause.reset();
}

void BoxContent::takeShownText(const PreparedText &text)
{
    m_text = text.boxText;
    m_bytes = text.bytes;
    m_lineEnd = text.lineEnd;
    // Decoded text comes back as itself but for its byte escapes.
    m_inexact = text.byteEscapes;
    m_matchesShown = true;
    m_checkpoints = {{0, 0}};
    m_unwritten.setWritten();
}

void BoxContent::takeWholeText()
{
    const QByteArray base = this->base();
    m_text = boxForm(*m_box);
    m_bytes = encodeBoxForm(m_text, &m_inexact);
    m_checkpoints = {{0, 0}};
    setBase(base);
}

QByteArray BoxContent::encodeBoxForm(QStringView box, qsizetype *inexact) const
{
    return m_codePage.encode(fromBoxForm(box, m_lineEnd), inexact);
}

qsizetype BoxContent::encodedLength(qsizetype from, qsizetype to) const
{
    return encodeBoxForm(QStringView(m_text).mid(from, to - from), nullptr).size();
}

qsizetype BoxContent::byteOffset(qsizetype position)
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

qsizetype BoxContent::positionAt(qsizetype offset)
{
    // The first position whose offset reaches `offset`, between the known
    // offsets around it; each look remembers the offsets it passes, so the
    // search encodes the stretch between them about once.
    if (offset <= 0)
        return 0;
    if (offset >= m_bytes.size())
        return m_text.size();
    const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), offset,
                                        [](qsizetype o, const Checkpoint &c) { return o < c.offset; });
    qsizetype low = (after - 1)->position;
    qsizetype high = after != m_checkpoints.end() ? after->position : m_text.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (byteOffset(middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return splitsPair(m_text, low) ? low + 1 : low;
}

std::vector<BoxContent::Checkpoint>::iterator
BoxContent::firstCheckpointAfter(std::vector<Checkpoint>::iterator from, qsizetype position)
{
    return std::upper_bound(from, m_checkpoints.end(), position,
                            [](qsizetype p, const Checkpoint &c) { return p < c.position; });
}

void BoxContent::contentsChange(int position, int removed, int /*added*/)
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
    // Take whole surrogate pairs on either side, so that no half is encoded
    // apart from its other half, and a break that the change altered.
    if ((from > 0 && m_text[from - 1].isHighSurrogate())
        || (changeReachesBack(m_text, from)
            && boxFormBetween(*m_box->document(), int(from) - 1, int(from)) != m_text[from - 1]))
        --from;
    if (oldEnd < oldLength && m_text[oldEnd].isLowSurrogate()) {
        ++oldEnd;
        ++newEnd;
    }

    const QString inserted = boxFormBetween(*m_box->document(), int(from), int(newEnd));

    const qsizetype start = byteOffset(from);
    qsizetype oldInexact = 0;
    qsizetype newInexact = 0;
    const qsizetype oldByteLength =
            encodeBoxForm(QStringView(m_text).mid(from, oldEnd - from), &oldInexact).size();
    const QByteArray newBytes = encodeBoxForm(inserted, &newInexact);

    m_unwritten.noteChange(m_bytes, start, oldByteLength);
    m_bytes.replace(start, oldByteLength, newBytes);
    m_text.replace(from, oldEnd - from, inserted);
    m_inexact += newInexact - oldInexact;

    const qsizetype shift = inserted.size() - (oldEnd - from);
    const qsizetype byteShift = newBytes.size() - oldByteLength;
    const auto firstAfter = firstCheckpointAfter(m_checkpoints.begin(), from);
    const auto firstKept = firstCheckpointAfter(firstAfter, oldEnd);
    for (auto it = firstKept; it != m_checkpoints.end(); ++it) {
        it->position += shift;
        it->offset += byteShift;
    }
    m_checkpoints.erase(firstAfter, firstKept);
}
