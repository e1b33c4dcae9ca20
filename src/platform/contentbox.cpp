#include "platform/contentbox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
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

// Enter with Shift or Ctrl: the toolkit puts U+2028 into the line for
// Shift+Enter, which no other program reads as a new line, and nothing at
// all for Ctrl+Enter.
bool isModifiedEnter(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && modifiers != Qt::NoModifier
            && (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) == Qt::NoModifier;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

ContentBox::ContentBox(QWidget *parent) : QPlainTextEdit(parent) { }

void ContentBox::setLineEndSource(std::function<LineEnd()> lineEnd)
{
    m_lineEnd = std::move(lineEnd);
}

void ContentBox::keyPressEvent(QKeyEvent *event)
{
    if (isModifiedEnter(*event)) {
        QKeyEvent enter(event->type(), event->key(), event->modifiers() & Qt::KeypadModifier,
                        QStringLiteral("\r"), event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    // Keys that only move, delete or run a shortcut carry control characters
    // or none; typed characters the mapping would read as something else are
    // inserted in box form here.
    const QString text = event->text();
    if (!isReadOnly() && !text.isEmpty() && !hasControlCharacter(text)
        && !(event->modifiers() & Qt::ControlModifier)) {
        const QString boxText = enteredToBoxForm(text);
        if (boxText != text) {
            insertBoxForm(boxText);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ContentBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString boxText = enteredToBoxForm(event->commitString());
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
        insertBoxForm(boxText);
}

QMimeData *ContentBox::createMimeDataFromSelection() const
{
    // selectedText() is raw: U+2029 between paragraphs, U+00A0 and U+2028
    // as they are.
    const QString boxText = textCursor().selectedText();
    auto *mime = new QMimeData;
    mime->setText(boxFormForCopy(boxText, m_lineEnd ? m_lineEnd() : LineEnd::Lf));
    mime->setData(boxFormType, boxFormData(boxText));
    return mime;
}

void ContentBox::insertBoxForm(const QString &boxText)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(boxText);
    setTextCursor(cursor);
    ensureCursorVisible();
}
