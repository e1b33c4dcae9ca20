#include "mirror/mirroredbox.h"

#include "mirror/newend.h"
#include "mirror/newtext.h"
#include "platform/box/slicedload.h"
#include "platform/box/linepieces.h"
#include "platform/sizes.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
                m_mirror.takeParts(bytes, byteEscapes, checkpoints);
                takeFileState(fileState);
            });
    connect(&m_loads, &LoadControl::sliced, this, &MirroredBox::slicesEnded);
    connect(&m_loads, &LoadControl::stateChanged, this, [this](LoadControl::State state) {
        if (state == LoadControl::State::Idle) {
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
    return tailBytes && showFrom(*cut, *tailBytes, ShownBy::Reload);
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
    if (isLoading())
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
    m_loads.read(std::move(file), length, bytes(), codePage(), keepUndo, path);
}

void MirroredBox::showRead(const PreparedText &text, bool overParts, bool keepUndo, const QString &path)
{
    if (!overParts) {
        if (std::optional<Edit> edit = editToShow(text))
            apply(*edit, keepUndo);
    } else {
        // The parts were cut where the text could not be cut: the whole
        // text goes in afresh, over what they put in.
        apply(Edit{0, int(m_mirror.length()), text.boxText.size(), text}, false);
    }
    m_shown.set(path, m_loadState);
    takeFileState(text.fileState);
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
    m_unwritten.setWritten();
    m_shown.set(path, m_loadState);
}

void MirroredBox::slicesEnded(qsizetype length)
{
    m_mirror.takeBoxForm(length);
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
    if (m_showing || m_loads.isSlicing())
        return;
    const std::optional<ByteMirror::Change> change =
            m_mirror.changeFor(*m_box->document(), position, removed);
    if (!change) {
        takeWholeText();
        return;
    }
    m_unwritten.noteChange(m_mirror.bytes(), change->start, change->removedBytes);
    m_mirror.apply(*change);
}
