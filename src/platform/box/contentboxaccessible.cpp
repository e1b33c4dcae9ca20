#include "platform/box/contentboxaccessible.h"

#include "platform/box/contentbox.h"
#include "platform/box/lineoffsets.h"
#include "platform/box/linepieces.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMap>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {

// Set while the box's own change notices, already in offsets, go out.
bool announcing = false;

// A handler that was installed before this one gets every notice.
QAccessible::UpdateHandler nextHandler = nullptr;

// Whether anyone gets the notices: a screen reader through the platform's
// bridge, or a handler before this one.
bool heard()
{
    return nextHandler || QAccessible::isActive();
}

void announceTextChange(ContentBox *box, int offset, int removed, const QString &inserted)
{
    // As the toolkit tells it: the count of characters removed, not what
    // they were.
    const QString removedText(removed, u' ');
    std::unique_ptr<QAccessibleEvent> event;
    if (removed == 0)
        event = std::make_unique<QAccessibleTextInsertEvent>(box, offset, inserted);
    else if (inserted.isEmpty())
        event = std::make_unique<QAccessibleTextRemoveEvent>(box, offset, removedText);
    else
        event = std::make_unique<QAccessibleTextUpdateEvent>(box, offset, removedText, inserted);
    const QScopedValueRollback<bool> rollback(announcing, true);
    QAccessible::updateAccessibility(event.get());
}

class ContentBoxAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface
{
public:
    explicit ContentBoxAccessible(ContentBox *box) : QAccessibleWidget(box, QAccessible::EditableText) { }

    // Document positions and offsets of the box's text, followed from now on.
    LineOffsets &offsets() const;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Value ? box()->plainText() : QAccessibleWidget::text(type);
    }

    void setText(QAccessible::Text type, const QString &text) override
    {
        if (type == QAccessible::Value)
            box()->enterText(0, box()->document()->characterCount() - 1, text);
        else
            QAccessibleWidget::setText(type, text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        if (box()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        return state;
    }

    // QAccessibleTextInterface

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box()->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = offsets().offset(cursor.selectionStart());
        *endOffset = offsets().offset(cursor.selectionEnd());
    }

    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }

    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(startPosition(startOffset));
        cursor.setPosition(endOffset > startOffset ? endPosition(endOffset) : startPosition(endOffset),
                           QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return offsets().offset(box()->textCursor().position()); }

    void setCursorPosition(int position) override
    {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(startPosition(position));
        box()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return offsets().text(startPosition(startOffset), endPosition(endOffset));
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        const int start = boundaries(offset, type).first;
        if (start <= 0) {
            *startOffset = *endOffset = 0;
            return {};
        }
        return textAtOffset(start - 1, type, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        const int end = boundaries(offset, type).second;
        QPair<int, int> found = boundaries(end, type);
        // A line or paragraph ends before its line end, where the same one
        // would be found again.
        if (found.second <= end && end < characterCount())
            found = boundaries(end + 1, type);
        if (found.second <= end)
            found = {end, end};
        *startOffset = found.first;
        *endOffset = found.second;
        return text(found.first, found.second);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        const QPair<int, int> found = boundaries(offset, type);
        *startOffset = found.first;
        *endOffset = found.second;
        return text(found.first, found.second);
    }

    int characterCount() const override { return offsets().characterCount(); }

    QRect characterRect(int offset) const override
    {
        const int position = startPosition(offset);
        QTextCursor cursor(box()->document());
        cursor.setPosition(position);
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return {};
        const QFontMetrics metrics(cursor.charFormat().font());
        QRect rect = box()->cursorRect(cursor);
        rect.setWidth(metrics.horizontalAdvance(character));
        rect.moveTo(box()->viewport()->mapToGlobal(rect.topLeft()));
        return rect;
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint inViewport = box()->viewport()->mapFromGlobal(point);
        if (!box()->viewport()->rect().contains(inViewport))
            return -1;
        return offsets().offset(box()->cursorForPosition(inViewport).position());
    }

    // As for the toolkit's own plain text box, which has nothing to scroll
    // a range into view with that would leave the caret where it is.
    void scrollToSubstring(int, int) override { }

    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface

    void deleteText(int startOffset, int endOffset) override
    {
        box()->enterText(startPosition(startOffset), endPosition(endOffset), QString());
    }

    void insertText(int offset, const QString &text) override
    {
        const int position = startPosition(offset);
        box()->enterText(position, position, text);
    }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        box()->enterText(startPosition(startOffset), endPosition(endOffset), text);
    }

private:
    ContentBox *box() const { return static_cast<ContentBox *>(widget()); }

    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
    int startPosition(int offset) const { return offsets().startPosition(clamped(offset)); }
    int endPosition(int offset) const { return offsets().endPosition(clamped(offset)); }

    QPair<int, int> boundaries(int offset, QAccessible::TextBoundaryType type) const;
    QPair<int, int> lineBoundaries(int position) const;
    QPair<int, int> paragraphBoundaries(int position) const;
    QPair<int, int> boundariesInPieces(int offset, QAccessible::TextBoundaryType type) const;

    mutable std::unique_ptr<LineOffsets> m_offsets;
};

LineOffsets &ContentBoxAccessible::offsets() const
{
    if (!m_offsets || m_offsets->document() != box()->document()) {
        m_offsets = std::make_unique<LineOffsets>(box()->document(), heard);
        ContentBox *const box = this->box();
        QObject::connect(m_offsets.get(), &LineOffsets::textChanged, m_offsets.get(),
                         [box](int offset, int removed, const QString &inserted) {
                             announceTextChange(box, offset, removed, inserted);
                         });
    }
    return *m_offsets;
}

QPair<int, int> ContentBoxAccessible::boundaries(int offset, QAccessible::TextBoundaryType type) const
{
    offset = clamped(offset);
    switch (type) {
    case QAccessible::NoBoundary:
        return {0, characterCount()};
    case QAccessible::LineBoundary:
        return lineBoundaries(startPosition(offset));
    case QAccessible::ParagraphBoundary:
        return paragraphBoundaries(startPosition(offset));
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    return boundariesInPieces(offset, type);
}

// The row of the box's layout, where a row that a join ends goes on with the
// row after it: the file's line does not end there.
QPair<int, int> ContentBoxAccessible::lineBoundaries(int position) const
{
    QTextCursor cursor(box()->document());
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::StartOfLine);
    while (cursor.atBlockStart() && continuesLine(cursor.block())) {
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::StartOfLine);
    }
    const int start = cursor.position();
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::EndOfLine);
    while (cursor.atBlockEnd() && cursor.block().next().isValid() && continuesLine(cursor.block().next())) {
        cursor.movePosition(QTextCursor::NextBlock);
        cursor.movePosition(QTextCursor::EndOfLine);
    }
    return {offsets().offset(start), offsets().offset(cursor.position())};
}

// The file's whole line, found through its own pieces.
QPair<int, int> ContentBoxAccessible::paragraphBoundaries(int position) const
{
    QTextBlock first = box()->document()->findBlock(position);
    QTextBlock last = first;
    while (continuesLine(first) && first.previous().isValid())
        first = first.previous();
    while (last.next().isValid() && continuesLine(last.next()))
        last = last.next();
    return {offsets().offset(first.position()), offsets().offset(last.position() + last.length() - 1)};
}

// Characters, words and sentences as the toolkit finds them in a paragraph,
// found in the piece at the offset joined with the pieces on either side of
// it: a word the piece's end cuts is read whole.
QPair<int, int> ContentBoxAccessible::boundariesInPieces(int offset, QAccessible::TextBoundaryType type) const
{
    // The pieces of the line around the offset's own, as many as hold this
    // many units on either side of it: a word or a sentence goes on across
    // joins.
    constexpr int reach = 512;
    const QTextBlock block = box()->document()->findBlock(startPosition(offset));
    QTextBlock first = block;
    while (continuesLine(first) && first.previous().isValid() && block.position() - first.position() < reach)
        first = first.previous();
    const int blockEnd = block.position() + block.length();
    QTextBlock last = block;
    while (last.next().isValid() && continuesLine(last.next())
           && last.position() + last.length() - blockEnd < reach)
        last = last.next();
    QString pieces;
    for (QTextBlock piece = first;; piece = piece.next()) {
        pieces += piece.text();
        if (piece == last)
            break;
    }
    QTextDocument scratch;
    QTextCursor cursor(&scratch);
    cursor.insertText(pieces);
    const int start = offsets().offset(first.position());
    cursor.setPosition(offset - start);
    QPair<int, int> found = QAccessible::qAccessibleTextBoundaryHelper(cursor, type);
    found.first += start;
    found.second += start;
    // At the end of a line its character is the line end, as in the
    // toolkit's own paragraphs.
    if (type == QAccessible::CharBoundary && found.first == found.second && offset < characterCount())
        found.second = offset + 1;
    return found;
}

QString ContentBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // The toolkit's own plain text box tells the format of the run of text
    // at the offset in the attribute names IAccessible2 and AT-SPI share.
    if (offset == -2)
        offset = cursorPosition();
    const int count = characterCount();
    if (offset == -1 || offset == count)
        offset = count - 1;
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return {};
    }
    const int position = startPosition(offset);
    const QTextBlock block = box()->document()->findBlock(position);
    const int blockEnd = block.position() + block.length();
    QTextCharFormat format = block.charFormat();
    int start = block.position();
    int end = blockEnd;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position)) {
            format = fragment.charFormat();
            start = std::max(fragment.position(), block.position());
            end = std::min(fragment.position() + fragment.length(), blockEnd);
            break;
        }
        start = fragment.position() + fragment.length();
    }
    *startOffset = offsets().offset(start);
    *endOffset = offsets().offset(end);

    const QFont font = format.font();
    QMap<QByteArray, QString> attributes;
    QString family = font.family();
    if (!family.isEmpty()) {
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, QStringLiteral("\\") + special);
        attributes["font-family"] = QStringLiteral("\"%1\"").arg(family);
    }
    if (const int size = int(font.pointSize()); size > 0)
        attributes["font-size"] = QStringLiteral("%1pt").arg(size);
    attributes["font-weight"] =
            font.weight() > QFont::Normal ? QStringLiteral("bold") : QStringLiteral("normal");
    attributes["font-style"] = font.style() == QFont::StyleItalic ? QStringLiteral("italic")
            : font.style() == QFont::StyleOblique                 ? QStringLiteral("oblique")
                                                                  : QStringLiteral("normal");
    if (format.underlineStyle() != QTextCharFormat::NoUnderline || font.underline()) {
        attributes["text-underline-style"] = QStringLiteral("solid");
        attributes["text-underline-type"] = QStringLiteral("single");
    }
    if (block.textDirection() == Qt::RightToLeft)
        attributes["writing-mode"] = QStringLiteral("rl");
    attributes["text-position"] = QStringLiteral("baseline");
    QString result;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        result += QString::fromLatin1(it.key()) + u':' + it.value() + u';';
    return result;
}

QAccessibleInterface *contentBoxInterface(const QString &, QObject *object)
{
    auto *box = qobject_cast<ContentBox *>(object);
    return box ? new ContentBoxAccessible(box) : nullptr;
}

void tellBoxInOffsets(QAccessibleEvent *event);

// On to whoever would have had the event: a handler installed before this
// one, or else the platform's bridge, which is reached only while no handler
// is installed.
void passOn(QAccessibleEvent *event)
{
    if (nextHandler) {
        nextHandler(event);
        return;
    }
    if (!heard())
        return;
    // Sent again, a table's change would be applied to its interface twice;
    // and the bridge of Qt 6.4 tells a screen reader nothing of it.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(tellBoxInOffsets);
}

void tellBoxInOffsets(QAccessibleEvent *event)
{
    // Qt 6.4 hands a handler only what a screen reader hears; mapping a
    // notice no one hears would read the document's joins for nothing.
    auto *box = announcing || !heard() ? nullptr : qobject_cast<ContentBox *>(event->object());
    if (!box) {
        passOn(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        // Told again in offsets by the box's interface, which has followed
        // the change; no screen reader has read the box before it exists.
        return;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        if (auto *accessible =
                    dynamic_cast<ContentBoxAccessible *>(QAccessible::queryAccessibleInterface(box))) {
            const LineOffsets &offsets = accessible->offsets();
            auto *moved = static_cast<QAccessibleTextCursorEvent *>(event);
            if (event->type() == QAccessible::TextSelectionChanged) {
                auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
                if (selection->selectionStart() >= 0)
                    selection->setSelection(offsets.offset(selection->selectionStart()),
                                            offsets.offset(selection->selectionEnd()));
            }
            moved->setCursorPosition(offsets.offset(moved->cursorPosition()));
        }
        break;
    default:
        break;
    }
    passOn(event);
}

} // namespace

void installContentBoxAccessibility()
{
    // Qt keeps each factory once, however often it is installed.
    QAccessible::installFactory(contentBoxInterface);
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(tellBoxInOffsets);
    if (previous != tellBoxInOffsets)
        nextHandler = previous;
}
