/*
 * Fills a fresh box for each paragraph length, then times 25 rounds of one key at the end of the
 * text. A round's key and repaint share one timing; a second repaint, with no edit before it, gets
 * its own.
 */
#include "piecelengths.h"

#include "measure.h"
#include "report.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

namespace bench {

int pieceLengths()
{
    std::printf("| paragraph length | keystroke and repaint | repaint alone |\n|---:|---:|---:|\n");
    for (const int length : {60, 256, 512, 1024, 2048, 4096, 16384, 65536}) {
        // The phrase is 27 characters long: a length of 60 takes 60 / 27 + 1 = 3 copies, 81
        // characters, cut to 60.
        const QString paragraph =
                QStringLiteral("lorem ipsum dolor sit amet ").repeated(length / 27 + 1).left(length);
        QString text;
        for (int i = 0; i < (1 << 20) / length; ++i)
            text += (i ? QStringLiteral("\n") : QString()) + paragraph;
        QPlainTextEdit box;
        box.resize(479, 300);
        box.show();
        QCoreApplication::processEvents();
        box.setPlainText(text);
        box.moveCursor(QTextCursor::End);
        // Paints once untimed, so that the first painting of the text is not billed to the first
        // key.
        box.grab();
        std::vector<double> keys, paints;
        for (int i = 0; i < 25; ++i) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(&box, &press);
            QCoreApplication::sendEvent(&box, &release);
            // grab() renders at once instead of waiting for the event loop, which puts the repaint
            // inside the timing.
            box.grab();
            keys.push_back(double(timer.nsecsElapsed()));
            timer.start();
            box.grab();
            paints.push_back(double(timer.nsecsElapsed()));
        }
        std::printf("| %d | %s | %s |\n", length, qPrintable(duration(median(keys))),
                    qPrintable(duration(median(paints))));
    }
    return 0;
}

} // namespace bench
