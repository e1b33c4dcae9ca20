/*
 * Takes the benchmark's readings from the clock and from /proc, and drives the widgets between
 * them. The /proc readers return -1 when their file cannot be opened, so a caller must not take a
 * negative value for a measurement. LoopProbe keeps the longest gap between passes of the event
 * loop, and each start() begins that record afresh.
 */
#include "measure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace bench {

qint64 cpuNs()
{
    QFile f(QStringLiteral("/proc/self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).trimmed().toLongLong();
}

qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The colon ends the name, so a longer field that merely begins the same way does not match.
    const QByteArray name = field + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentKiB()
{
    return statusKiB(0, "VmRSS");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // 1, 2, 4, 10 gives (2 + 4) / 2 = 3; an odd count takes the middle value.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void typeCharacter(QWidget *box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // Delivered directly, not queued, so the box has handled the key when this returns.
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &release);
}

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        settle();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

LoopProbe::LoopProbe() : m_timer(new QTimer)
{
    m_timer->setInterval(0);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        // Set before onPass runs, so the time onPass takes counts towards the next gap.
        m_last = now;
        if (onPass)
            onPass();
    });
}

LoopProbe::~LoopProbe()
{
    delete m_timer;
}

void LoopProbe::start()
{
    m_clock.start();
    m_last = 0;
    m_longest = 0;
    m_timer->start();
}

void LoopProbe::stop()
{
    m_timer->stop();
}

} // namespace bench
