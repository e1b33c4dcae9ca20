#include "platform/box/inputhold.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QTextCursor>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Keys that only move the caret or the selection, or copy: they change no
// text wherever the caret is. Any key not known to be one of them counts
// as an edit.
bool movesOnly(const QKeyEvent &key)
{
    static constexpr std::array modifiers{Qt::Key_Shift,    Qt::Key_Control, Qt::Key_Meta,
                                          Qt::Key_Alt,      Qt::Key_AltGr,   Qt::Key_Super_L,
                                          Qt::Key_Super_R,  Qt::Key_Hyper_L, Qt::Key_Hyper_R,
                                          Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock};
    if (std::find(modifiers.begin(), modifiers.end(), key.key()) != modifiers.end())
        return true;
    static constexpr std::array moves{
            QKeySequence::MoveToNextChar,
            QKeySequence::MoveToPreviousChar,
            QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousWord,
            QKeySequence::MoveToNextLine,
            QKeySequence::MoveToPreviousLine,
            QKeySequence::MoveToNextPage,
            QKeySequence::MoveToPreviousPage,
            QKeySequence::MoveToStartOfLine,
            QKeySequence::MoveToEndOfLine,
            QKeySequence::MoveToStartOfBlock,
            QKeySequence::MoveToEndOfBlock,
            QKeySequence::MoveToStartOfDocument,
            QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectNextChar,
            QKeySequence::SelectPreviousChar,
            QKeySequence::SelectNextWord,
            QKeySequence::SelectPreviousWord,
            QKeySequence::SelectNextLine,
            QKeySequence::SelectPreviousLine,
            QKeySequence::SelectNextPage,
            QKeySequence::SelectPreviousPage,
            QKeySequence::SelectStartOfLine,
            QKeySequence::SelectEndOfLine,
            QKeySequence::SelectStartOfBlock,
            QKeySequence::SelectEndOfBlock,
            QKeySequence::SelectStartOfDocument,
            QKeySequence::SelectEndOfDocument,
            QKeySequence::SelectAll,
            QKeySequence::Deselect,
            QKeySequence::Copy,
    };
    return std::any_of(moves.begin(), moves.end(),
                       [&](QKeySequence::StandardKey move) { return key.matches(move); });
}

// Whether the event, given to a box whose caret is `cursor`, cannot change
// the text before `editableFrom`.
bool leavesTextBefore(const QEvent &event, const QTextCursor &cursor, qsizetype editableFrom)
{
    const qsizetype start = cursor.selectionStart();
    switch (event.type()) {
    case QEvent::KeyRelease:
        // The box acts on presses.
        return true;
    case QEvent::KeyPress: {
        const auto &key = static_cast<const QKeyEvent &>(event);
        if (movesOnly(key))
            return true;
        // At the position itself it would remove the line end before it,
        // with Ctrl the word before that.
        if (key.key() == Qt::Key_Backspace)
            return start > editableFrom;
        return start >= editableFrom;
    }
    case QEvent::InputMethod: {
        // A commit replaces the selection, or what it says from the caret
        // on: from before it, for some input methods.
        const auto &input = static_cast<const QInputMethodEvent &>(event);
        return start + std::min(0, input.replacementStart()) >= editableFrom;
    }
    default:
        return false;
    }
}

} // namespace

// The held input of one box: an event filter on the box and its viewport,
// the box's child, there from the first hold's start until what it held
// has gone in.
class HeldInput : public QObject
{
public:
    explicit HeldInput(QPlainTextEdit &box) : QObject(&box), m_box(box), m_viewport(box.viewport())
    {
        setObjectName(QLatin1String(objectNameOf));
        box.installEventFilter(this);
        m_viewport->installEventFilter(this);
        // Whether a key at the caret would go in depends on where it is.
        connect(&box, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            if (m_viewport)
                showHeld();
        });
        showHeld();
    }

    static HeldInput *of(const QWidget &box)
    {
        return box.findChild<HeldInput *>(QLatin1String(objectNameOf), Qt::FindDirectChildrenOnly);
    }

    bool takesKeys() const { return m_passes && m_events.empty(); }

    void take() { ++m_holds; }
    void release(const InputHold *hold)
    {
        if (hold == m_passesFor) {
            m_passes = nullptr;
            m_passesFor = nullptr;
            if (m_viewport)
                showHeld();
        }
        // The box deletes its viewport first when it goes, and what it
        // holds goes with it.
        if (--m_holds > 0 || !m_viewport)
            return;
        if (m_events.empty()) {
            end();
            return;
        }
        // From the event loop, after whoever ended the hold has returned:
        // the keys go in as the user's, into a box whose load is over.
        // Keys that come before then are held behind them.
        QMetaObject::invokeMethod(this, &HeldInput::applyHeld, Qt::QueuedConnection);
    }

    void passKeys(const InputHold *hold, std::function<qsizetype()> editableFrom)
    {
        m_passes = std::move(editableFrom);
        m_passesFor = hold;
        showHeld();
        // The keys held so far go in from the event loop too, after the
        // load that lets them has returned.
        QMetaObject::invokeMethod(this, &HeldInput::applyPassing, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_applying)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            if (watched != &m_box)
                return false;
            // Behind a held key every key is held, to keep their order.
            if (m_events.empty() && passes(*event))
                return false;
            m_events.emplace_back(event->clone());
            event->accept();
            showHeld();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    static constexpr char objectNameOf[] = "_sablewick_heldInput";

    bool passes(const QEvent &event) const
    {
        return m_passes && leavesTextBefore(event, m_box.textCursor(), m_passes());
    }

    // Sends the first held event on, wherever the keys go now; false once
    // they go elsewhere than the box.
    bool sendFirstHeld()
    {
        const std::unique_ptr<QEvent> event = std::move(m_events.front());
        m_events.erase(m_events.begin());
        // One that takes the focus elsewhere, as Shift+Tab does, sends the
        // keys after it there, as it would have with the text in.
        QWidget *const focusBefore = QApplication::focusWidget();
        m_applying = true;
        QCoreApplication::sendEvent(m_target, event.get());
        m_applying = false;
        QWidget *const focusAfter = QApplication::focusWidget();
        if (focusAfter && focusAfter != focusBefore)
            m_target = focusAfter;
        return m_target == &m_box;
    }

    void applyPassing()
    {
        // Keys that now go elsewhere wait for the end, behind the one that
        // took them there.
        bool toBox = m_target == &m_box;
        while (toBox && m_holds > 0 && m_viewport && !m_events.empty() && passes(*m_events.front()))
            toBox = sendFirstHeld();
        if (m_viewport)
            showHeld();
    }

    void applyHeld()
    {
        if (m_holds > 0 || !m_viewport)
            return;
        // A key may start another hold, which holds the keys after it.
        while (!m_events.empty() && m_holds == 0 && m_target)
            sendFirstHeld();
        if (m_holds == 0)
            end();
    }

    void end()
    {
        m_box.removeEventFilter(this);
        m_viewport->removeEventFilter(this);
        setHeldLook(false);
        deleteLater();
        setObjectName(QString());
    }

    // Grey while keys are held, or a key typed at the caret would be.
    void showHeld() { setHeldLook(!takesKeys() || m_box.textCursor().selectionStart() < m_passes()); }

    void setHeldLook(bool held)
    {
        if (m_box.property(InputHold::heldProperty).toBool() == held)
            return;
        m_box.setProperty(InputHold::heldProperty, held);
        // Style sheets read dynamic properties only when polished again.
        m_box.style()->unpolish(&m_box);
        m_box.style()->polish(&m_box);
        m_viewport->update();
    }

    QPlainTextEdit &m_box;
    QPointer<QWidget> m_viewport;
    // Where held keys go: the box, or where one of them took the focus.
    QPointer<QWidget> m_target{&m_box};
    int m_holds = 0;
    bool m_applying = false;
    std::vector<std::unique_ptr<QEvent>> m_events;
    // The rule that lets keys through, and the hold that set it.
    std::function<qsizetype()> m_passes;
    const InputHold *m_passesFor = nullptr;
};

InputHold::InputHold(QPlainTextEdit *box)
{
    HeldInput *held = HeldInput::of(*box);
    m_held = held ? held : new HeldInput(*box);
    m_held->take();
}

InputHold::~InputHold()
{
    if (m_held)
        m_held->release(this);
}

void InputHold::passKeys(std::function<qsizetype()> editableFrom)
{
    if (m_held)
        m_held->passKeys(this, std::move(editableFrom));
}

bool InputHold::holds(const QWidget &box)
{
    return HeldInput::of(box) != nullptr;
}

bool InputHold::takesKeys(const QWidget &box)
{
    const HeldInput *held = HeldInput::of(box);
    return !held || held->takesKeys();
}
