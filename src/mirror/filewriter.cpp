#include "mirror/filewriter.h"

#include "mirror/mergedwrite.h"

FileWriter::FileWriter(std::function<void()> done) : m_done(std::move(done)), m_thread([this] { run(); }) { }

FileWriter::~FileWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool FileWriter::isBusy() const
{
    const std::lock_guard lock(m_mutex);
    return m_busy;
}

void FileWriter::start(SaveJob job)
{
    {
        const std::lock_guard lock(m_mutex);
        Q_ASSERT(!m_busy);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

std::optional<SaveOutcome> FileWriter::take()
{
    const std::lock_guard lock(m_mutex);
    if (!m_outcome)
        return std::nullopt;
    m_busy = false;
    return std::exchange(m_outcome, std::nullopt);
}

std::optional<SaveOutcome> FileWriter::waitAndTake()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy || m_outcome; });
    if (!m_outcome)
        return std::nullopt;
    m_busy = false;
    return std::exchange(m_outcome, std::nullopt);
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_job; });
        if (m_quit)
            return;
        const SaveJob job = std::move(*m_job);
        m_job.reset();
        lock.unlock();
        SaveOutcome outcome = writeJob(job, m_stop);
        lock.lock();
        m_outcome = std::move(outcome);
        m_changed.notify_all();
        lock.unlock();
        m_done();
        lock.lock();
    }
}
