#include "xdisplay.h"

#include "report.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

namespace {

// The server of a run that fails, which leaves by exit() past every
// destructor: with -noreset it would otherwise live on.
pid_t runningServer = -1;

void stopServer()
{
    if (runningServer <= 0)
        return;
    ::kill(runningServer, SIGTERM);
    int status = 0;
    while (::waitpid(runningServer, &status, 0) < 0 && errno == EINTR) { }
    runningServer = -1;
}

} // namespace

QString XDisplay::missingTools()
{
    QStringList missing;
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    return missing.isEmpty() ? QString() : missing.join(u", ") + QStringLiteral(" not installed");
}

XDisplay::XDisplay(const QString &logPath)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        fail(QStringLiteral("no pipe for Xvfb"));
    // -displayfd needs a descriptor the server inherits; -noreset keeps it
    // from resetting when its last client leaves, between two programs; -r
    // keeps a key held down while xdotool waits for a core from repeating.
    const QByteArray fd = QByteArray::number(pipeEnds[1]);
    const QByteArray log = logPath.toLocal8Bit();
    const char *argv[] = {"Xvfb",      "-displayfd", fd.constData(), "-screen", "0",    "1280x1024x24",
                          "-nolisten", "tcp",        "-noreset",     "-r",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // dup2 onto itself clears close-on-exec for the server's copy only.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], pipeEnds[1]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        fail(QStringLiteral("cannot start Xvfb"));
    }
    runningServer = pid;
    static const bool stopAtExit = std::atexit(stopServer) == 0;
    Q_UNUSED(stopAtExit);
    QByteArray number;
    while (!number.endsWith('\n')) {
        pollfd in{pipeEnds[0], POLLIN, 0};
        if (::poll(&in, 1, 30000) <= 0)
            break;
        char buf[16];
        const ssize_t got = ::read(pipeEnds[0], buf, sizeof buf);
        if (got <= 0)
            break;
        number.append(buf, got);
    }
    ::close(pipeEnds[0]);
    if (!number.endsWith('\n'))
        fail(QStringLiteral("Xvfb did not start; see %1").arg(logPath));
    m_display = QStringLiteral(":%1").arg(QString::fromLatin1(number.trimmed()));
}

XDisplay::~XDisplay()
{
    stopServer();
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString XDisplay::xdotool(const QStringList &args) const
{
    QProcess p;
    p.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace bench
