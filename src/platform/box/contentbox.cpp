#include "platform/box/contentbox.h"

#include "platform/box/contentboxaccessible.h"
#include "platform/box/inputhold.h"
#include "platform/box/linepieces.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// The box's own text, byte escapes and stray CR and LF included, for a copy
// pasted back into this box: it comes back exactly, where the plain text
// another program is given cannot carry a byte that is not text, and reads a
// stray CR as a line end. Named for this process, since a byte escape means
// a byte of this process's code page.
const QString boxFormType =
        QStringLiteral("application/x-sablewick-box-form-%1").arg(QCoreApplication::applicationPid());

QByteArray boxFormData(const QString &boxText)
{
    return QByteArray(reinterpret_cast<const char *>(boxText.utf16()), boxText.size() * 2);
}

QString boxFormFromData(const QByteArray &data)
{
    return QString(reinterpret_cast<const QChar *>(data.constData()), data.size() / 2);
}

// Enter, alone or with Shift or Ctrl. The toolkit puts U+2028 into the line
// for Shift+Enter, which no other program reads as a new line, and nothing
// at all for Ctrl+Enter; and its new paragraph would take the format of a
// piece of a long line, becoming a piece itself.
bool isEnter(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
            && (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) == Qt::NoModifier;
}

// At the start of a piece that goes on with the line before it: the caret
// stands between the last character of the piece before and the first of
// this one.
bool atJoinFromAfter(const QTextCursor &cursor)
{
    return cursor.atBlockStart() && continuesLine(cursor.block());
}

bool atJoinFromBefore(const QTextCursor &cursor)
{
    const QTextBlock next = cursor.block().next();
    return cursor.atBlockEnd() && next.isValid() && continuesLine(next);
}

// Moves the cursor over joins, and over pieces left empty, to where the
// character before or after it in the line is next to it.
void moveOverJoinsBack(QTextCursor &cursor, QTextCursor::MoveMode mode)
{
    while (atJoinFromAfter(cursor)) {
        cursor.movePosition(QTextCursor::PreviousBlock, mode);
        cursor.movePosition(QTextCursor::EndOfBlock, mode);
    }
}

void moveOverJoinsOn(QTextCursor &cursor, QTextCursor::MoveMode mode)
{
    while (atJoinFromBefore(cursor))
        cursor.movePosition(QTextCursor::NextBlock, mode);
}

// The keys that act on the character before or after the caret, done as if
// the line were one paragraph; false for any other key, or away from a join.
bool actAcrossJoin(QKeyEvent *event, QTextCursor &cursor)
{
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if (!cursor.hasSelection() && (backspace || event == QKeySequence::Delete)) {
        if (backspace && atJoinFromAfter(cursor)) {
            moveOverJoinsBack(cursor, QTextCursor::MoveAnchor);
            cursor.deletePreviousChar();
            return true;
        }
        if (!backspace && atJoinFromBefore(cursor)) {
            moveOverJoinsOn(cursor, QTextCursor::MoveAnchor);
            cursor.deleteChar();
            return true;
        }
        return false;
    }
    // Word keys: the toolkit would take the join for a word's end.
    const bool wordBack = event == QKeySequence::DeleteStartOfWord
            || event == QKeySequence::MoveToPreviousWord || event == QKeySequence::SelectPreviousWord;
    const bool wordOn = event == QKeySequence::DeleteEndOfWord || event == QKeySequence::MoveToNextWord
            || event == QKeySequence::SelectNextWord;
    if ((wordBack && atJoinFromAfter(cursor)) || (wordOn && atJoinFromBefore(cursor))) {
        const bool move = event == QKeySequence::MoveToPreviousWord || event == QKeySequence::MoveToNextWord;
        if (move && cursor.hasSelection())
            return false;
        const QTextCursor::MoveMode mode = move ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor;
        if (wordBack) {
            moveOverJoinsBack(cursor, mode);
            cursor.movePosition(QTextCursor::PreviousWord, mode);
        } else {
            moveOverJoinsOn(cursor, mode);
            cursor.movePosition(QTextCursor::NextWord, mode);
        }
        if (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord)
            removeSelection(cursor);
        return true;
    }
    const bool select = event == QKeySequence::SelectPreviousChar || event == QKeySequence::SelectNextChar;
    const bool left = event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar;
    const bool right = event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar;
    // A plain Left or Right only drops a selection.
    if ((!left && !right) || (!select && cursor.hasSelection()))
        return false;
    const QTextCursor::MoveMode mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (left && atJoinFromAfter(cursor)) {
        moveOverJoinsBack(cursor, mode);
        cursor.movePosition(QTextCursor::PreviousCharacter, mode);
        return true;
    }
    if (right && atJoinFromBefore(cursor)) {
        moveOverJoinsOn(cursor, mode);
        cursor.movePosition(QTextCursor::NextCharacter, mode);
        return true;
    }
    return false;
}

// Text in box form in place of the cursor's selection, as one edit.
void replaceSelection(QTextCursor &cursor, const QString &boxText)
{
    cursor.beginEditBlock();
    removeSelection(cursor);
    insertBoxForm(cursor, boxText);
    cursor.endEditBlock();
}

// Keys that, with a selection, remove just the selection. The toolkit's own
// removal would change the kind of the break before it (removeSelection).
bool removesSelection(QKeyEvent *event)
{
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    return backspace || event == QKeySequence::Delete || event == QKeySequence::DeleteStartOfWord
            || event == QKeySequence::DeleteEndOfWord || event == QKeySequence::Cut;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

ContentBox::ContentBox(QWidget *parent) : QPlainTextEdit(parent)
{
    installContentBoxAccessibility();
}

void ContentBox::setLineEndSource(std::function<LineEnd()> lineEnd)
{
    m_lineEnd = std::move(lineEnd);
}

QString ContentBox::plainText() const
{
    QString text = toPlainText();
    if (!mayHoldPieces(*document()))
        return text;
    // The same length as the raw text: one '\n' for each paragraph break.
    qsizetype out = 0;
    qsizetype copied = 0;
    for (QTextBlock block = document()->begin().next(); block.isValid(); block = block.next()) {
        if (!continuesLine(block))
            continue;
        const qsizetype join = block.position() - 1;
        std::copy(text.cbegin() + copied, text.cbegin() + join, text.begin() + out);
        out += join - copied;
        copied = join + 1;
    }
    std::copy(text.cbegin() + copied, text.cend(), text.begin() + out);
    text.truncate(out + (text.size() - copied));
    return text;
}

void ContentBox::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly()) {
        QTextCursor cursor = textCursor();
        if (isEnter(*event)) {
            insertLineEnd(cursor);
            placeCaret(cursor);
            event->accept();
            return;
        }
        if (cursor.hasSelection() && removesSelection(event)) {
            removeSelected(event == QKeySequence::Cut);
            event->accept();
            return;
        }
        if (actAcrossJoin(event, cursor)) {
            placeCaret(cursor);
            event->accept();
            return;
        }
    }
    // Keys that only move, delete or run a shortcut carry control characters
    // or none; typed characters the mapping would read as something else, or
    // typed over a selection, are inserted in box form here.
    const QString text = event->text();
    if (!isReadOnly() && !text.isEmpty() && !hasControlCharacter(text)
        && !(event->modifiers() & Qt::ControlModifier)) {
        const QString boxText = enteredToBoxForm(text);
        if (boxText != text || textCursor().hasSelection()) {
            insertEntered(boxText);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ContentBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString boxText = enteredToBoxForm(event->commitString());
    // Text coming in takes the selection's place, which the toolkit would
    // remove with the wrong kind of break before it (removeSelection).
    const bool overSelection = textCursor().hasSelection() && !isReadOnly();
    // Lines are committed at once: no input method sends them with a
    // preedit text to keep.
    if ((overSelection && event->preeditString().isEmpty() && !boxText.isEmpty())
        || boxText.contains(QChar::ParagraphSeparator) || boxText.contains(pieceJoin)) {
        insertEntered(boxText);
        event->accept();
        return;
    }
    if (overSelection && !event->preeditString().isEmpty()) {
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        removeSelection(cursor);
        cursor.endEditBlock();
        setTextCursor(cursor);
    }
    if (boxText == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent mapped(event->preeditString(), event->attributes());
    mapped.setCommitString(boxText, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&mapped);
    event->setAccepted(mapped.isAccepted());
}

bool ContentBox::canInsertFromMimeData(const QMimeData *source) const
{
    // An empty clipboard can come as no data at all.
    return source && (source->hasFormat(boxFormType) || !source->text().isEmpty());
}

void ContentBox::insertFromMimeData(const QMimeData *source)
{
    if (!canInsertFromMimeData(source) || isReadOnly())
        return;
    const QString boxText = source->hasFormat(boxFormType) ? boxFormFromData(source->data(boxFormType))
                                                           : enteredToBoxForm(source->text());
    if (!boxText.isEmpty())
        insertEntered(boxText);
}

QMimeData *ContentBox::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const QString boxText = boxFormBetween(*document(), selection.selectionStart(), selection.selectionEnd());
    auto *mime = new QMimeData;
    mime->setText(boxFormForCopy(boxText, m_lineEnd ? m_lineEnd() : LineEnd::Lf));
    mime->setData(boxFormType, boxFormData(boxText));
    return mime;
}

void ContentBox::enterText(int from, int to, const QString &text)
{
    if (isReadOnly() || !isEnabled() || InputHold::holds(*this))
        return;
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    replaceSelection(cursor, enteredToBoxForm(text));
}

QMenu *ContentBox::createContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    for (QAction *action : menu->actions()) {
        const bool cut = action->objectName() == u"edit-cut";
        if (cut || action->objectName() == u"edit-delete") {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this, cut] { removeSelected(cut); });
        }
    }
    return menu;
}

void ContentBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ContentBox::removeSelected(bool copyFirst)
{
    QTextCursor cursor = textCursor();
    if (isReadOnly() || !cursor.hasSelection())
        return;
    if (copyFirst)
        copy();
    replaceSelection(cursor, QString());
    placeCaret(cursor);
}

void ContentBox::insertEntered(const QString &boxText)
{
    QTextCursor cursor = textCursor();
    replaceSelection(cursor, boxText);
    placeCaret(cursor);
}

void ContentBox::placeCaret(const QTextCursor &cursor)
{
    setTextCursor(cursor);
    ensureCursorVisible();
}
