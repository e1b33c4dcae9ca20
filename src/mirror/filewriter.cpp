/*
 * Runs save jobs, and the syncs that end a period, on one thread, sharing mutex-guarded state with
 * its callers. start() posts a job, run() writes it with the mutex released, stores the outcome
 * and calls m_done, and take() or waitAndTake() collects it, which makes room for the next
 * start(). One condition variable serves both directions, so notifications go to all waiters and
 * each wait checks its own predicate.
 */
#include "mirror/filewriter.h"

#include "mirror/mergedwrite.h"
#include "platform/system/regionwrite.h"

#include <chrono>

namespace {

// How long the writer waits awake for a job it was told is coming. Waking
// a sleeping thread costs tens of microseconds, a key's own work about as
// much; the most a key may take in a large file is not worth waiting out.
constexpr auto awakeWait = std::chrono::microseconds(500);

} // namespace

// m_thread is declared last in the class, so every member run() uses is constructed before the
// thread starts.
FileWriter::FileWriter(std::function<void()> done) : m_done(std::move(done)), m_thread([this] { run(); }) { }

// A job under way is finished first, and m_done may still be called for it before join() returns;
// a job not yet begun is dropped.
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
        m_stop = false;
        m_jobHandedOver = true;
    }
    m_changed.notify_all();
}

void FileWriter::expectJob()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_busy)
            return;
        m_expecting = true;
    }
    m_changed.notify_all();
}

std::optional<SaveOutcome> FileWriter::take()
{
    const std::lock_guard lock(m_mutex);
    if (!m_outcome)
        return std::nullopt;
    // Busy lasts until the outcome is collected, not just until the write ends, so no later job
    // can overwrite it.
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

void FileWriter::endPeriod()
{
    {
        const std::lock_guard lock(m_mutex);
        // A job under way may begin a period m_inPeriod does not show yet, so busy counts too.
        if (!m_inPeriod && !m_busy)
            return;
        m_endPeriod = true;
        ++m_periodEndsAsked;
    }
    m_changed.notify_all();
}

void FileWriter::endPeriodAndWait()
{
    std::unique_lock lock(m_mutex);
    if (!m_inPeriod && !m_busy)
        return;
    m_endPeriod = true;
    // If run() is already syncing for request 4, this one is 5: that sync sets done to 4, the wait
    // goes on, and the next round sets 5.
    const quint64 asked = ++m_periodEndsAsked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_periodEndsDone >= asked; });
}

std::optional<UnwrittenEdits::Failure> FileWriter::syncFailure() const
{
    const std::lock_guard lock(m_mutex);
    return m_syncFailure;
}

bool FileWriter::noteSyncState(const RegionWriter &writer)
{
    m_inPeriod = writer.inPeriod();
    if (!writer.syncFailed()) {
        const bool had = m_syncFailure.has_value();
        m_syncFailure.reset();
        return had;
    }
    const QString reason = qt_error_string(writer.syncError());
    // The same failure again is no change, so repeated failed syncs do not call m_done each time.
    if (m_syncFailure && m_syncFailure->path == m_periodPath && m_syncFailure->reason == reason)
        return false;
    m_syncFailure = UnwrittenEdits::Failure{m_periodPath, reason};
    return true;
}

void FileWriter::run()
{
    // Made and ended on this thread: its period's journal and descriptor
    // are this thread's alone.
    RegionWriter writer;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_job || m_endPeriod || m_expecting; });
        if (m_quit)
            return;
        if (std::exchange(m_expecting, false) && !m_job && !m_endPeriod) {
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + awakeWait;
            // The mutex is free here so that start() can take it; the flag only ends the wait, and
            // the job itself is read under the lock.
            while (!m_jobHandedOver.load(std::memory_order_relaxed)
                   && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
            continue;
        }
        // A job goes before a period's end; m_endPeriod stays set for a later round.
        if (!m_job) {
            m_endPeriod = false;
            const quint64 asked = m_periodEndsAsked;
            lock.unlock();
            writer.endPeriod();
            lock.lock();
            const bool changed = noteSyncState(writer);
            m_periodEndsDone = asked;
            m_changed.notify_all();
            if (changed) {
                lock.unlock();
                m_done();
                lock.lock();
            }
            continue;
        }
        const SaveJob job = std::move(*m_job);
        m_job.reset();
        m_jobHandedOver = false;
        lock.unlock();
        SaveOutcome outcome = writeJob(job, writer, m_stop);
        lock.lock();
        if (writer.periodsBegun() != m_periodsBegun) {
            m_periodsBegun = writer.periodsBegun();
            m_periodPath = job.path;
        }
        noteSyncState(writer);
        m_outcome = std::move(outcome);
        m_changed.notify_all();
        lock.unlock();
        // Called unlocked, because take() locks the same mutex.
        m_done();
        lock.lock();
    }
}
