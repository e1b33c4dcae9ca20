#include "platform/system/terminationrequests.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The end of the socket pair that the handler writes to; -1 while nobody
// listens.
std::atomic<int> wakeSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

void wake(int)
{
    const int savedErrno = errno;
    const int socket = wakeSocket.load();
    const char byte = 1;
    // The socket does not block: when it is full, a request is waiting
    // already, and one more byte would add nothing.
    if (socket >= 0) {
        const ssize_t written = ::write(socket, &byte, 1);
        Q_UNUSED(written);
    }
    errno = savedErrno;
}

} // namespace

TerminationRequests::TerminationRequests(QObject *parent) : QObject(parent)
{
    if (wakeSocket.load() >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0)
        return;
    wakeSocket.store(m_sockets[0]);
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationRequests::readRequests);

    struct sigaction waking = {};
    waking.sa_handler = wake;
    sigemptyset(&waking.sa_mask);
    // Interrupted calls carry on: the program ends from the event loop, not
    // from wherever the signal came.
    waking.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < requestSignals.size(); ++i) {
        struct sigaction &before = m_before[i];
        m_installed[i] = ::sigaction(requestSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN
                && ::sigaction(requestSignals[i], &waking, nullptr) == 0;
    }
}

TerminationRequests::~TerminationRequests()
{
    if (!isListening())
        return;
    // The handler goes before the sockets do: a byte written into a closed,
    // reused descriptor would land in whatever file took its number.
    for (std::size_t i = 0; i < requestSignals.size(); ++i) {
        if (m_installed[i])
            ::sigaction(requestSignals[i], &m_before[i], nullptr);
    }
    wakeSocket.store(-1);
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void TerminationRequests::readRequests()
{
    // Several signals may have come since the last time: one request.
    char bytes[64];
    while (::read(m_sockets[1], bytes, sizeof bytes) > 0) { }
    emit requested();
}
