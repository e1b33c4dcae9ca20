#include "platform/system/terminationhold.h"

#include <pthread.h>

namespace {

// Which held signals reached another thread during the hold, by number.
volatile sig_atomic_t noted[NSIG];

void note(int signal)
{
    noted[signal] = 1;
}

} // namespace

TerminationHold::TerminationHold()
{
    // Only a signal whose action is to end the program is held: one the
    // program handles (a request to close, which the window answers in its
    // own time) or ignores comes through as ever.
    sigset_t held;
    sigemptyset(&held);
    for (std::size_t i = 0; i < heldSignals.size(); ++i) {
        struct sigaction current = {};
        m_taken[i] = sigaction(heldSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
        if (m_taken[i])
            sigaddset(&held, heldSignals[i]);
    }
    pthread_sigmask(SIG_BLOCK, &held, &m_mask);

    struct sigaction noting = {};
    noting.sa_handler = note;
    noting.sa_mask = held;
    noting.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < heldSignals.size(); ++i) {
        if (m_taken[i])
            sigaction(heldSignals[i], &noting, &m_actions[i]);
    }
}

TerminationHold::~TerminationHold()
{
    // The program's own actions come back first, so that a signal the
    // unblocking delivers meets them, not the noting one.
    for (std::size_t i = 0; i < heldSignals.size(); ++i) {
        if (m_taken[i])
            sigaction(heldSignals[i], &m_actions[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    for (std::size_t i = 0; i < heldSignals.size(); ++i) {
        const int signal = heldSignals[i];
        if (m_taken[i] && noted[signal]) {
            noted[signal] = 0;
            raise(signal);
        }
    }
}
