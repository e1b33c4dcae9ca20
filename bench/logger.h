#pragma once

// Another process appending a numbered line to the file on a steady beat,
// through O_APPEND as loggers do: the benchmark's own child process.

#include "report.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace bench {

// The logger, running while this lives.
class Logger
{
public:
    Logger(const QString &file, int intervalMs, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--append-child"), file, QString::number(intervalMs),
                         QString::number(limitS)});
        if (!m_process.waitForStarted(10000))
            fail(QStringLiteral("the logger did not start"));
    }
    ~Logger()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Stops the logger; how many lines it wrote.
    int stop()
    {
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished((limitS + 10) * 1000);
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit
            || m_process.exitCode() != 0)
            fail(QStringLiteral("the logger failed"));
        return m_process.readAllStandardOutput().trimmed().toInt();
    }

private:
    // The longest a logger runs: well beyond the typing budget, and the
    // longest a key may wait for the file, put together.
    static constexpr int limitS = 120;
    QProcess m_process;
};

} // namespace bench
