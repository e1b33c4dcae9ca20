#pragma once

#include <array>
#include <csignal>

// Holds off the signals that would end the program (SIGTERM, SIGHUP, SIGINT
// and SIGQUIT, where their action is still the system's own) for as long as
// it lives, and delivers any that came meanwhile
// when it ends. A file being rewritten in place is half old, half new until
// the last byte is through: a hold around the change lets the program end
// only before it or after it. SIGKILL cannot be held off.
//
// Blocking the signals holds them off only in the thread that blocks them;
// the kernel hands a signal sent to the process to any other thread that
// does not block it (the toolkit runs threads of its own), and a signal
// whose action is to end the program ends all of it. So for the hold's
// length a signal that reaches another thread is only noted, and raised
// again when the hold ends.
class TerminationHold
{
public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold &) = delete;
    TerminationHold &operator=(const TerminationHold &) = delete;

    static constexpr std::array<int, 4> heldSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

private:
    sigset_t m_mask;
    std::array<struct sigaction, heldSignals.size()> m_actions;
    // Which of them this hold took over.
    std::array<bool, heldSignals.size()> m_taken = {};
};
