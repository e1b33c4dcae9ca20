#include "mirror/mirroredbox.h"

#include "mirror/newend.h"
#include "mirror/newtext.h"
#include "platform/box/linepieces.h"
#include "platform/box/slicedload.h"
#include "platform/bytes/commonends.h"
#include "platform/sizes.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// How many bytes at the end of a text are the user's own last line once
// the user has made `change` to it: the text was `oldSize` bytes long and
// ended in `own` such bytes. What the change typed at or after their start
// joins them, line ends too until the file has them, and an edit before
// them moves them. The box tells a key at the end of the text as a change
// from the last line end on, which it replaces by itself and the key:
// `kept` is how many bytes at the start of the change stay as they were.
qsizetype ownLastLineAfter(qsizetype own, qsizetype oldSize, const ByteMirror::Change &change, qsizetype kept)
{
    const qsizetype start = change.start + kept;
    const qsizetype removed = change.removedBytes - kept;
    const QByteArrayView inserted = QByteArrayView(change.insertedBytes).sliced(kept);
    qsizetype ownFrom = oldSize - own;
    if (start < ownFrom)
        ownFrom = start + removed <= ownFrom ? ownFrom + inserted.size() - removed : start;
    return oldSize - removed + inserted.size() - ownFrom;
}

} // namespace

void MirroredBox::setWritten(std::optional<FileState> fileState)
{
    m_unwritten.setWritten(fileState);
    // A line end the file now holds ends the user's line.
    const qsizetype newLine = ownLastLineBytes().lastIndexOf('\n');
    if (newLine >= 0)
        keepOwnLastLine(m_ownLastLine - newLine - 1, m_othersAfterOwnLine);
}

QByteArray MirroredBox::ownLastLineBytes() const
{
    return bytes().mid(bytes().size() - m_othersAfterOwnLine - m_ownLastLine, m_ownLastLine);
}

MirroredBox::MirroredBox(QPlainTextEdit *box, const CodePage &codePage, QObject *parent)
    : QObject(parent), m_box(box), m_mirror(*box->document(), codePage), m_loads(*box)
{
    connect(box->document(), &QTextDocument::contentsChange, this, &MirroredBox::contentsChange);
    connect(&m_loads, &LoadControl::progressed, this, &MirroredBox::loadProgress);
    connect(&m_loads, &LoadControl::prepared, this, &MirroredBox::showRead);
    connect(&m_loads, &LoadControl::partsStarted, this, &MirroredBox::startParts);
    connect(&m_loads, &LoadControl::partsEnded, this,
            [this](qsizetype byteEscapes, const auto &checkpoints, const PackedBytes &bytes,
                   const std::optional<FileState> &fileState) {
                if (m_mirror.hasGap()) {
                    // The bytes are the end's already, with the user's
                    // keys; the rest of the parts may still be going in
                    // before the end.
                    m_gapFill = GapFill{byteEscapes, checkpoints, fileState};
                    return;
                }
                m_mirror.takeParts(bytes, byteEscapes, checkpoints);
                takeMergedBase(bytes);
                takeFileState(fileState);
            });
    connect(&m_loads, &LoadControl::endShown, this, &MirroredBox::showEndFirst);
    connect(&m_loads, &LoadControl::endMoved, this, [this](qsizetype at) { m_mirror.gapNarrowed(at); });
    connect(&m_loads, &LoadControl::sliced, this, &MirroredBox::slicesEnded);
    connect(&m_loads, &LoadControl::merged, this,
            [this](const std::optional<UnwrittenEdits::Stretch> &base) { m_mergedBase = base; });
    connect(&m_loads, &LoadControl::stateChanged, this, [this](LoadControl::State state) {
        if (state == LoadControl::State::Idle) {
            // All of the join is in the box, or the read failed and the box
            // holds the edits as before.
            m_heldByLoad.reset();
            m_freedMemory.loadEnded();
            m_readyForKey.start();
        } else {
            m_freedMemory.loadStarted();
        }
    });
    m_readyForKey.setSingleShot(true);
    m_readyForKey.setInterval(0);
    connect(&m_readyForKey, &QTimer::timeout, this, &MirroredBox::prepareForKey);
    connect(box, &QPlainTextEdit::cursorPositionChanged, &m_readyForKey, qOverload<>(&QTimer::start));
    takeWholeText();
}

std::optional<MirroredBox::Edit> MirroredBox::editToShow(const QByteArray &fileBytes)
{
    if (shows(fileBytes))
        return std::nullopt;
    return editToShow(prepareText(fileBytes, m_mirror.codePage()));
}

std::optional<MirroredBox::Edit> MirroredBox::editToShow(const PreparedText &text)
{
    if (shows(text.bytes))
        return std::nullopt;
    std::optional<Edit> edit = editBetween(boxForm(*m_box), text);
    // The box shows this text already; only what we know of it is new.
    if (!edit)
        takeShownText(text);
    return edit;
}

void MirroredBox::apply(const Edit &edit, bool keepUndo)
{
    keepOwnLastLine(0);
    const QString &boxText = edit.text.boxText;
    const bool newText = isNewText(edit.kept(), boxText.size());
    if (newText && SlicedLoad::wanted(boxText.size())) {
        // The text is known whole now; the box's change notices until it
        // is all in are the load's own.
        takeShownText(edit.text);
        m_loads.slice(boxText);
        return;
    }
    // The bytes of the new text are known: no need to follow the change.
    m_showing = true;
    QTextDocument *document = m_box->document();
    if (newText) {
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
    if (document->characterCount() - 1 == boxText.size()) {
        // The text before the edit is unchanged, and so are its offsets.
        takeShownText(edit.text);
    } else {
        takeWholeText();
        setBase(edit.text.bytes);
    }
}

bool MirroredBox::showNewEnd(const FileSlot &file, qint64 length, qint64 keptBytes)
{
    if (hasUnwrittenEdit() || isLoading())
        return false;
    const std::optional<NewEndCut> cut = cutBeforeLastLine(m_mirror);
    if (!cut || std::min(length, keptBytes) < cut->keptBytes(bytes().size()))
        return false;
    const std::optional<QByteArray> tailBytes = file.readBytesAt(cut->offset, length - cut->offset);
    if (!tailBytes)
        return false;
    // A caret on an empty last line is where the user's next line starts:
    // after the whole lines another program appended, so that the next key
    // does not land at the start of theirs.
    const QTextCursor caret = m_box->textCursor();
    const bool onEmptyLastLine = !caret.hasSelection() && caret.atEnd()
            && (bytes().size() == 0 || bytes().mid(bytes().size() - 1, 1) == "\n");
    if (!showFrom(*cut, *tailBytes, ShownBy::Reload))
        return false;
    if (onEmptyLastLine && tailBytes->endsWith('\n'))
        m_box->moveCursor(QTextCursor::End);
    return true;
}

bool MirroredBox::showNewEnd(const QByteArray &fileBytes, ShownBy shownBy)
{
    if (isLoading())
        return false;
    const std::optional<NewEndCut> cut = cutBeforeLastLine(m_mirror);
    if (!cut)
        return false;
    const qsizetype kept = cut->keptBytes(bytes().size());
    if (fileBytes.size() < kept || bytes().sameStartAs(fileBytes, kept) != kept)
        return false;
    return showFrom(*cut, QByteArrayView(fileBytes).sliced(cut->offset), shownBy);
}

bool MirroredBox::showTail(qsizetype start, QByteArrayView tailBytes, ShownBy shownBy)
{
    if (isLoading() && !(takesKeysWhileLoading() && start >= m_mirror.gapOffset()))
        return false;
    const std::optional<NewEndCut> cut = cutAtLineStart(m_mirror, start);
    return cut && showFrom(*cut, tailBytes, shownBy);
}

// Replaces the box's text from the cut on by the text of the bytes from
// there.
bool MirroredBox::showFrom(const NewEndCut &cut, QByteArrayView tailBytes, ShownBy shownBy)
{
    const std::optional<TailEdit> edit = tailEdit(m_mirror, cut, tailBytes);
    if (!edit)
        return false;
    keepOwnLastLine(0);
    m_showing = true;
    changeQuietly(*m_box, shownBy,
                  [&] { replaceInBox(*m_box, int(edit->start), int(edit->end), edit->replacement); });
    m_showing = false;
    m_mirror.replaceEnd({cut.position, cut.offset}, tailBytes, edit->start, edit->end, edit->replacement);
    m_unwritten.setWritten();
    if (!m_mirror.sameLengthAs(*m_box->document()))
        takeWholeText();
    return true;
}

bool MirroredBox::wantsBackgroundRead(qint64 length, qint64 keptBytes) const
{
    return length > largeText && isNewText(keptBytes, length);
}

void MirroredBox::showInBackground(std::unique_ptr<FileSlot> file, qint32 length, bool keepUndo,
                                   const QString &path)
{
    // Taken before the read: a write by another program after it gives the
    // file another state, and the next save merges with it.
    m_loadState = file->state();
    m_loadMerges = hasUnwrittenEdit();
    m_mergedBase.reset();
    if (m_loadMerges)
        m_heldByLoad = HeldEdit{path, m_unwritten.view(bytes())};
    m_ownLineOverLoad = m_loadMerges && m_othersAfterOwnLine == 0 ? ownLastLineBytes() : QByteArray();
    m_loads.read(std::move(file), length, bytes(), codePage(), keepUndo, path,
                 m_unwritten.view(bytes()).stretch, m_ownLineOverLoad.size());
}

std::optional<MirroredBox::HeldEdit> MirroredBox::editHeldByLoad() const
{
    // Keys at the end a load shows early go to the file as they come.
    if (!isLoading() || takesKeysWhileLoading())
        return std::nullopt;
    if (m_heldByLoad)
        return m_heldByLoad;
    // A join whose text is still going into the box, a slice at a time.
    if (hasUnwrittenEdit())
        return HeldEdit{documentPath(), m_unwritten.view(bytes())};
    return std::nullopt;
}

void MirroredBox::showRead(const PreparedText &text, bool overParts, bool keepUndo, const QString &path)
{
    const bool typedAtEnd = m_mirror.hasGap() && m_editedEnd && !m_gapLost;
    m_gapFill.reset();
    if (!overParts) {
        if (std::optional<Edit> edit = editToShow(text))
            apply(*edit, keepUndo);
    } else if (typedAtEnd) {
        // The same over an end the user typed into: the bytes hold the
        // keys, which the read's text lacks.
        PreparedText typed = prepareText(bytes().toByteArray(), codePage());
        apply(Edit{0, int(m_mirror.length()), typed.boxText.size(), typed}, false);
    } else {
        // The parts were cut where the text could not be cut: the whole
        // text goes in afresh, over what they put in.
        apply(Edit{0, int(m_mirror.length()), text.boxText.size(), text}, false);
    }
    takeMergedBase(text.packed);
    m_shown.set(path, m_loadState);
    takeFileState(text.fileState);
}

void MirroredBox::takeMergedBase(const PackedBytes &mergedBytes)
{
    if (!std::exchange(m_loadMerges, false))
        return;
    // The box shows the merge's bytes, as the read handed them over, and
    // holds no edit against them: the base the read worked out stands. A
    // box that made other bytes of their text (apply()) has its base
    // worked out again against those.
    if (!hasUnwrittenEdit())
        m_unwritten.setBase(m_mergedBase);
    else
        setBase(UnwrittenEdits::BaseView{mergedBytes, m_mergedBase}.from(0));
    // The box holds them from now on, against the file's bytes.
    m_heldByLoad.reset();
    // The merge keeps a line the user was still typing at the end: it is
    // still the user's there.
    const QByteArray ownLine = std::exchange(m_ownLineOverLoad, QByteArray());
    if (!ownLine.isEmpty() && mergedBytes.size() >= ownLine.size()
        && mergedBytes.mid(mergedBytes.size() - ownLine.size(), ownLine.size()) == ownLine)
        keepOwnLastLine(ownLine.size());
}

void MirroredBox::takeFileState(const std::optional<FileState> &fileState)
{
    // The file as it was read, settled: while it keeps that state, a key
    // need not compare all of it, as after the program's own write.
    if (fileState && !hasUnwrittenEdit() && showsItsBytes() && fileState->size == bytes().size())
        m_unwritten.setWritten(fileState);
}

void MirroredBox::startParts(LineEnd lineEnd, const QString &path)
{
    // What this object tells is the new text's from now on, as for a load
    // of a whole text; its bytes and box form are the load's once all of it
    // is there.
    m_mirror.startParts(lineEnd);
    m_editedEnd = false;
    m_gapLost = false;
    m_gapFill.reset();
    keepOwnLastLine(0);
    m_unwritten.setWritten();
    m_shown.set(path, m_loadState);
}

void MirroredBox::showEndFirst(const BackgroundRead::Tail &end, qsizetype at)
{
    m_mirror.startGap(end.bytes, at, end.offset, end.boxText.size(), end.byteEscapes, end.checkpoints);
    // The box holds the file's bytes as read: the first key's write need
    // compare only what follows it while the file keeps the state it was
    // read in.
    m_unwritten.setWritten(end.fileState);
}

void MirroredBox::slicesEnded(qsizetype length)
{
    if (m_mirror.hasGap()) {
        // The whole text is in, with every key the box took at its end. A
        // change the bytes could not follow has them taken from the box.
        const std::optional<GapFill> fill = std::exchange(m_gapFill, std::nullopt);
        if (fill)
            m_mirror.fillGap(fill->byteEscapes, fill->checkpoints);
        if (std::exchange(m_gapLost, false) || !fill)
            takeWholeText();
        else if (!m_editedEnd)
            takeFileState(fill->fileState);
    } else {
        m_mirror.takeBoxForm(length);
    }
    if (!m_mirror.sameLengthAs(*m_box->document()))
        takeWholeText();
}

void MirroredBox::takeShownText(const PreparedText &text)
{
    m_mirror.takeShown(text);
    m_unwritten.setWritten();
}

void MirroredBox::takeWholeText()
{
    const QByteArray base = this->base();
    keepOwnLastLine(0);
    m_mirror.takeWholeText(*m_box);
    setBase(base);
}

void MirroredBox::prepareForKey()
{
    if (isLoading() || !m_mirror.sameLengthAs(*m_box->document()))
        return;
    m_mirror.prepareEditAt(m_box->textCursor().position());
}

void MirroredBox::contentsChange(int position, int removed, int /*added*/)
{
    if (m_showing || (m_loads.isSlicing() && !takesKeysWhileLoading()) || m_loads.isPutting())
        return;
    const std::optional<ByteMirror::Change> change =
            m_mirror.changeFor(*m_box->document(), position, removed);
    if (!change && m_mirror.hasGap()) {
        m_gapLost = true;
        return;
    }
    if (!change) {
        takeWholeText();
        return;
    }
    if (m_mirror.hasGap())
        m_editedEnd = true;
    m_unwritten.noteChange(m_mirror.bytes(), change->start, change->removedBytes);
    const QByteArray replaced = m_mirror.bytes().mid(
            change->start, std::min<qsizetype>(change->removedBytes, change->insertedBytes.size()));
    const qsizetype kept = sameFromStart<QByteArrayView>(replaced, change->insertedBytes, replaced.size());
    const qsizetype size = m_mirror.bytes().size();
    // An edit before the user's line moves none of it from the end; any
    // other, after another program's unended text, starts the user's line
    // anew.
    if (m_othersAfterOwnLine == 0)
        m_ownLastLine = ownLastLineAfter(m_ownLastLine, size, *change, kept);
    else if (change->start + change->removedBytes > size - m_othersAfterOwnLine - m_ownLastLine)
        keepOwnLastLine(ownLastLineAfter(0, size, *change, kept));
    m_mirror.apply(*change);
}
