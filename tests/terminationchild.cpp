// The program as tst_termination runs it, to end it with signals: the window
// wired as main() wires it and a file loaded with one tick, then
//
//     terminationchild FILE keys
//         one keystroke after another at the start of the content box, each
//         of which rewrites the whole file, on a slow disk. The n-th key
//         (from 0) is the letter 'a' + n % 26.
//     terminationchild FILE unwritten [freed]
//         "unwritten " typed at the start of the box while the disk is full,
//         and nothing more: the timer is stopped, so no tick writes the
//         edit. With "freed", the disk has room again afterwards.
//
// Prints "ready" once the file is loaded and the keys begin, or are typed.

#include "platform/box/inputhold.h"
#include "platform/system/systemcalls.h"
#include "window/closeontermination.h"
#include "mirror/filemirror.h"
#include "window/formmain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes as a slow disk does: a block at a time, each taking a while, so that
// a signal is as likely to come in the middle of a save as between two.
ssize_t slowPwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    QThread::usleep(500);
    return ::pwrite(fd, buffer, std::min<size_t>(count, 64 * 1024), offset);
}

int noRoom(int, int, off_t, off_t)
{
    return ENOSPC;
}

void typeAtStart(QPlainTextEdit *box, const QString &keys)
{
    box->moveCursor(QTextCursor::Start);
    QTest::keyClicks(box, keys);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments.at(2);

    FormMain window;
    closeOnTermination(window);
    window.show();
    window.Text1->setText(arguments.at(1));
    window.timer1Timer();
    if (window.loadedLength() == 0)
        return 3;
    // A text this long goes into the box in slices; keys sent before the
    // last one would be held until then, and the signal could come first.
    while (InputHold::holds(*window.Text2))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The X11 platform reads its events in a thread of its own; so does
    // this, so that a signal sent to the process can land outside the UI
    // thread here too.
    QThread otherThread;
    otherThread.start();

    int keys = 0;
    QTimer typing;
    if (mode == QLatin1String("keys")) {
        systemCalls().pwrite = slowPwrite;
        QObject::connect(&typing, &QTimer::timeout, &window, [&] {
            typeAtStart(window.Text2, QChar(u'a' + keys % 26));
            ++keys;
        });
        typing.start(0);
    } else if (mode == QLatin1String("unwritten")) {
        window.Timer1->stop();
        const auto fallocate = systemCalls().fallocate;
        systemCalls().fallocate = noRoom;
        typeAtStart(window.Text2, QStringLiteral("unwritten "));
        window.mirror().settle();
        if (!window.saveFailure())
            return 4;
        if (arguments.value(3) == QLatin1String("freed"))
            systemCalls().fallocate = fallocate;
    } else {
        return 2;
    }

    std::puts("ready");
    std::fflush(stdout);
    const int result = app.exec();
    otherThread.quit();
    otherThread.wait();
    return result;
}
