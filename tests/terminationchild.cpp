// The program as tst_termination runs it, over and over, to end it at random
// moments: the window wired as main() wires it, a file loaded with one tick,
// then one keystroke after another at the start of the content box, each of
// which rewrites the whole file, on a slow disk.
//
//     terminationchild FILE
//     terminationchild FILE unsaved
//
// Prints "ready" once the file is loaded and the keys begin. The n-th key
// (from 0) is the letter 'a' + n % 26.
//
// With "unsaved" it types one 'Z' at the start while the disk is full, then
// lets the disk take writes again but does not tick: the edit stays unsaved
// until something saves it. It prints "ready" and waits.

#include "platform/systemcalls.h"
#include "window/closeontermination.h"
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

// Writes as a slow disk does: a piece at a time, each taking a while, so that
// a signal is as likely to come in the middle of a save as between two.
ssize_t slowPwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    QThread::usleep(500);
    return ::pwrite(fd, buffer, std::min<size_t>(count, 64 * 1024), offset);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2 && !(argc == 3 && qstrcmp(argv[2], "unsaved") == 0))
        return 2;
    systemCalls().pwrite = slowPwrite;

    FormMain window;
    closeOnTermination(window);
    window.show();
    window.Text1->setText(QString::fromLocal8Bit(argv[1]));
    window.timer1Timer();
    if (window.loadedLength() == 0)
        return 3;
    // A text this long goes into the box in slices; keys sent before the
    // last one would find the box disabled and be dropped.
    while (!window.Text2->isEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (argc == 3) {
        window.Timer1->stop();
        const auto fallocate = systemCalls().fallocate;
        systemCalls().fallocate = [](int, int, off_t, off_t) { return ENOSPC; };
        window.Text2->moveCursor(QTextCursor::Start);
        QTest::keyClick(window.Text2, 'Z');
        systemCalls().fallocate = fallocate;
        if (!window.saveFailure())
            return 4;
        std::puts("ready");
        std::fflush(stdout);
        return app.exec();
    }

    // The X11 platform reads its events in a thread of its own; so does
    // this, so that a signal sent to the process can land outside the UI
    // thread here too.
    QThread otherThread;
    otherThread.start();

    int keys = 0;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, &window, [&] {
        window.Text2->moveCursor(QTextCursor::Start);
        QTest::keyClick(window.Text2, char('a' + keys % 26));
        ++keys;
    });
    typing.start(0);

    std::puts("ready");
    std::fflush(stdout);
    const int result = app.exec();
    otherThread.quit();
    otherThread.wait();
    return result;
}
