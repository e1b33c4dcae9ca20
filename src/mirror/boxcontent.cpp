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

// A file this large takes the window a noticeable moment to read and
// decode; one that shares less than a quarter of its start with the box
// goes in as a new text, in slices.
constexpr qint64 backgroundReadFrom = 1024 * 1024;

} // namespace

BoxContent::BoxContent(QPlainTextEdit *box, const CodePage &codePage, QObject *parent)
    : QObject(parent), m_box(box), m_mirror(codePage)
{
    connect(box->document(), &QTextDocument::contentsChange, this, &BoxContent::contentsChange);
    takeWholeText();
}

std::optional<BoxContent::Edit> BoxContent::editToShow(const QByteArray &fileBytes)
{
    if (shows(fileBytes))
        return std::nullopt;
    return editToShow(prepareText(fileBytes, m_mirror.codePage()));
}

std::optional<BoxContent::Edit> BoxContent::editToShow(PreparedText text)
{
    if (shows(text.bytes))
        return std::nullopt;
    const QString &wanted = text.boxText;
    const QString &current = m_mirror.text();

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
        takeShownText(edit.text, edit.from);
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
    m_load = new SlicedLoad(*m_box, m_mirror.text(), this);
    connect(m_load, &SlicedLoad::progressed, this, &BoxContent::loadProgress);
    connect(m_load, &SlicedLoad::finished, this, &BoxContent::loadFinished);
    emit loadProgress(0, m_mirror.text().size());
}

void BoxContent::loadFinished()
{
    m_mirror.takeBoxForm(m_load->text());
    m_load->deleteLater();
    m_load = nullptr;
    m_showing = false;
    if (!m_mirror.sameLengthAs(*m_box->document()))
        takeWholeText();
}

bool BoxContent::showNewEnd(const FileSlot &file, qint64 length, qint64 keptBytes)
{
    if (hasUnwrittenEdit())
        return false;
    const std::optional<Cut> cut = cutForNewEnd();
    if (!cut || std::min(length, keptBytes) < cut->keptBytes(m_mirror.bytes().size()))
        return false;
    const std::optional<QByteArray> tailBytes = file.readBytesAt(cut->offset, length - cut->offset);
    return tailBytes && showFrom(*cut, *tailBytes, ShownBy::Reload);
}

bool BoxContent::showNewEnd(const QByteArray &fileBytes, ShownBy shownBy)
{
    const std::optional<Cut> cut = cutForNewEnd();
    if (!cut)
        return false;
    const qsizetype kept = cut->keptBytes(m_mirror.bytes().size());
    if (fileBytes.size() < kept || QByteArrayView(fileBytes).first(kept) != QByteArrayView(m_mirror.bytes()).first(kept))
        return false;
    return showFrom(*cut, QByteArrayView(fileBytes).sliced(cut->offset), shownBy);
}

std::optional<BoxContent::Cut> BoxContent::cutForNewEnd()
{
    // The bytes after a paragraph break decode to the box's text after it
    // only where the break ends with an LF, which the code page never makes
    // part of another character.
    const QString &text = m_mirror.text();
    if (isLoading() || !showsItsBytes() || lineEnd() == LineEnd::Cr || !codePage().cutsAfterNewline())
        return std::nullopt;
    const auto breakBefore = std::find_if(text.crbegin(), text.crend(),
                                          [](QChar c) { return c == paragraphBreak || c == pieceJoin; });
    if (breakBefore == text.crend())
        return std::nullopt;
    const qsizetype position = text.crend() - breakBefore;
    return Cut{position, byteOffset(position), text[position - 1] == pieceJoin};
}

// Replaces the box's text from the cut on by the text of the bytes from
// there.
bool BoxContent::showFrom(const Cut &cut, QByteArrayView tailBytes, ShownBy shownBy)
{
    QString tailText = codePage().decode(tailBytes);
    const QStringView oldTail = QStringView(m_mirror.text()).sliced(cut.position);
    // Inside a line the cut falls between two characters: the box's text
    // after it, whose bytes the new ones start with, must decode from there
    // as it did from the line's start.
    if (cut.insideLine && !tailText.startsWith(fromBoxForm(oldTail, lineEnd())))
        return false;
    // New line ends of the box's own kind only: then that kind is still the
    // text's commonest, and the text before the last line keeps its form.
    const LineEndCounts added = countLineEnds(tailText);
    if ((lineEnd() == LineEnd::Lf ? added.crlf : added.lf) + added.cr != 0)
        return false;
    const QString tail = toBoxForm(std::move(tailText), lineEnd());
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
    const qsizetype end = m_mirror.text().size() - suffix;
    const QString replacement = tail.sliced(same, tail.size() - suffix - same);

    m_showing = true;
    changeQuietly(*m_box, shownBy, [&] { replaceInBox(*m_box, int(start), int(end), replacement); });
    m_showing = false;
    m_mirror.replaceEnd(cut.offset, tailBytes, start, end, replacement);
    m_unwritten.setWritten();
    if (!m_mirror.sameLengthAs(*m_box->document()))
        takeWholeText();
    return true;
}

bool BoxContent::showTail(qsizetype start, QByteArrayView tailBytes, ShownBy shownBy)
{
    // The bytes after an LF decode to the box's text after its paragraph
    // break, as for a new end.
    const QByteArray &bytes = m_mirror.bytes();
    if (isLoading() || !showsItsBytes() || lineEnd() == LineEnd::Cr || !codePage().cutsAfterNewline()
        || start > bytes.size() || (start > 0 && bytes[start - 1] != '\n'))
        return false;
    const qsizetype position = positionAt(start);
    if (position > 0 && m_mirror.text()[position - 1] != paragraphBreak)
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
    m_read = new BackgroundRead(std::move(file), length, m_mirror.bytes(), codePage(), this);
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
        m_mirror.setByteEscapes(byteEscapes);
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
    edit.to = int(m_mirror.text().size());
    edit.replacementLength = text.boxText.size();
    edit.text = text;
    apply(edit, false);
}

void BoxContent::startParts(const QByteArray &bytes, LineEnd lineEnd, SlicedLoad::Growing text)
{
    // What this object tells is the new text's from now on, as for a load
    // of a whole text; its box form is the load's once all of it is there.
    takeShownText(PreparedText{bytes, QString(), lineEnd, 0});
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

void BoxContent::takeShownText(const PreparedText &text, qsizetype sameBefore)
{
    m_mirror.takeShown(text, sameBefore);
    m_unwritten.setWritten();
}

void BoxContent::takeWholeText()
{
    const QByteArray base = this->base();
    m_mirror.takeWholeText(*m_box);
    setBase(base);
}

void BoxContent::contentsChange(int position, int removed, int /*added*/)
{
    if (m_showing)
        return;
    const std::optional<ByteMirror::Change> change = m_mirror.changeFor(*m_box->document(), position, removed);
    if (!change) {
        takeWholeText();
        return;
    }
    m_unwritten.noteChange(m_mirror.bytes(), change->start, change->removedBytes);
    m_mirror.apply(*change);
}
