/*
 * Builds the windows to be measured and drives them by hand. The shared steps reach a concrete
 * subject only through its virtual methods, so both kinds run the same sequence. A load has to be
 * checked by loadOrFail() before typing is measured, since that also places the caret.
 */
#include "subjects.h"

#include "measure.h"
#include "report.h"

#include "platform/box/inputhold.h"
#include "platform/codepage/codepage.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace bench {

Shape windowShape()
{
    FormMain probe;
    probe.Timer1->stop();
    return {probe.size(), probe.Text1->geometry(), probe.Text2->geometry()};
}

void likeContentBox(QPlainTextEdit *box, const Shape &shape)
{
    box->setGeometry(shape.contentBox);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Missing focus does not stop the run; the warning appears once per process, however many windows
// lack it.
void activate(QWidget *window, QWidget *box)
{
    window->activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    settle();
    static bool warned = false;
    if (!box->hasFocus() && !warned) {
        warned = true;
        progress(QStringLiteral("warning: the box did not get the keyboard focus"));
    }
}

void Subject::tick()
{
    // The box stays held while a load is still going in; waiting for events sleeps between passes
    // instead of spinning.
    startTick();
    while (InputHold::holds(*box()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Subject::type()
{
    typeCharacter(box());
    settleWrites();
}

void Subject::loadOrFail(const QString &path, qint64 bytes, const QString &text)
{
    settle();
    tick();
    settle();
    if (loadedLength() != bytes || box()->plainText() != text)
        fail(QStringLiteral("the program did not load %1").arg(path));
    box()->moveCursor(QTextCursor::End);
}

WiredSubject::WiredSubject(const QString &path, const QByteArray &codePage, const Shape &shape)
    : m_path(path),
      m_pathBox(new QLineEdit(&m_window)),
      m_box(new ContentBox(&m_window)),
      m_mirror(m_box, CodePage(codePage))
{
    m_window.resize(shape.window);
    m_pathBox->setGeometry(shape.pathBox);
    m_pathBox->setText(path);
    likeContentBox(m_box, shape);
    m_save = QObject::connect(m_box, &QPlainTextEdit::textChanged, m_box, [this] { m_mirror.edit(m_path); });
    m_window.show();
}

WiredSubject::~WiredSubject()
{
    // Members die in reverse order, so m_mirror goes before m_window and its child box; a late
    // textChanged would otherwise reach a destroyed mirror.
    QObject::disconnect(m_save);
}

void WiredSubject::startTick()
{
    m_mirror.tick(m_path);
}

} // namespace bench
