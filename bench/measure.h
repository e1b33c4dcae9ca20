#pragma once

// How a figure is taken: wall time, CPU time, resident memory, and the
// events and keys that drive the widgets between measurements.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

#include <functional>
#include <vector>

class QTimer;
class QWidget;

namespace bench {

// Nanoseconds this thread has been on a CPU: the first field of schedstat.
qint64 cpuNs();
qint64 residentKiB();
// A memory figure of a process's status, KiB (VmRSS, VmHWM); `pid` 0 is
// this process.
qint64 statusKiB(qint64 pid, const QByteArray &field);

template<typename F>
qint64 timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed();
}

double median(std::vector<double> v);

// Lets the widgets finish what the last step posted (layout, repaint) so
// that it is not billed to the next timed step.
void settle();
// settle() over and over for a while, waiting for events in between.
void settleFor(int ms);

// What a person typing at the end of the text sends.
void typeCharacter(QWidget *box);

// Times the passes of the event loop while it runs: a zero timer fires once
// a pass, so the longest time between two firings is the longest the window
// could not answer its user. `onPass` runs at every firing.
class LoopProbe
{
public:
    LoopProbe();
    ~LoopProbe();
    void start();
    void stop();
    qint64 longestGapNs() const { return m_longest; }
    std::function<void()> onPass;

private:
    QTimer *m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Counts every event delivered anywhere while armed: work the widgets do
// shows up as events (enable changes, focus moves, updates).
class EventCounter : public QObject
{
public:
    bool armed = false;
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        if (armed)
            ++count;
        return false;
    }
};

} // namespace bench
