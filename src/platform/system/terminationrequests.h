#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a plain kill, a
// Ctrl+C in the terminal) into an ordinary Qt signal, so that the program
// ends the way closing its window ends it instead of at whatever point the
// signal happens to arrive.
//
// A signal handler may call next to nothing, so it only writes a byte into a
// socket pair; the notifier on the other end emits requested() from the
// event loop. A signal the program was started with ignored (as nohup does
// with SIGHUP) stays ignored. Only one instance listens at a time.
class TerminationRequests : public QObject
{
    Q_OBJECT

public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

    // False when the socket pair could not be made, or another instance
    // listens already: the signals then keep the actions they had.
    bool isListening() const { return m_notifier != nullptr; }

    static constexpr std::array<int, 3> requestSignals{SIGTERM, SIGHUP, SIGINT};

signals:
    void requested();

private:
    void readRequests();

    // The actions the signals had before, put back when this goes.
    std::array<struct sigaction, requestSignals.size()> m_before = {};
    std::array<bool, requestSignals.size()> m_installed = {};

    int m_sockets[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
