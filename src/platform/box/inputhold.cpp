#include "platform/box/inputhold.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>

#include <memory>
#include <vector>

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
        showHeld(true);
    }

    static HeldInput *of(const QWidget &box)
    {
        return box.findChild<HeldInput *>(QLatin1String(objectNameOf), Qt::FindDirectChildrenOnly);
    }

    void take() { ++m_holds; }
    void release()
    {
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
            m_events.emplace_back(event->clone());
            event->accept();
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

    void applyHeld()
    {
        if (m_holds > 0 || !m_viewport)
            return;
        // A key may start another hold, which holds the keys after it. One
        // that takes the focus elsewhere, as Shift+Tab does, sends the keys
        // after it there, as it would have with the text in.
        m_applying = true;
        QPointer<QWidget> target = &m_box;
        while (!m_events.empty() && m_holds == 0 && target) {
            const std::unique_ptr<QEvent> event = std::move(m_events.front());
            m_events.erase(m_events.begin());
            QWidget *const focusBefore = QApplication::focusWidget();
            QCoreApplication::sendEvent(target, event.get());
            QWidget *const focusAfter = QApplication::focusWidget();
            if (focusAfter && focusAfter != focusBefore)
                target = focusAfter;
        }
        m_applying = false;
        if (m_holds == 0)
            end();
    }

    void end()
    {
        m_box.removeEventFilter(this);
        m_viewport->removeEventFilter(this);
        showHeld(false);
        deleteLater();
        setObjectName(QString());
    }

    void showHeld(bool held)
    {
        m_box.setProperty(InputHold::heldProperty, held);
        // Style sheets read dynamic properties only when polished again.
        m_box.style()->unpolish(&m_box);
        m_box.style()->polish(&m_box);
        m_viewport->update();
    }

    QPlainTextEdit &m_box;
    QPointer<QWidget> m_viewport;
    int m_holds = 0;
    bool m_applying = false;
    std::vector<std::unique_ptr<QEvent>> m_events;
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
        m_held->release();
}

bool InputHold::holds(const QWidget &box)
{
    return HeldInput::of(box) != nullptr;
}
