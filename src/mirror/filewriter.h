#pragma once

#include "mirror/savejob.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class RegionWriter;

// The thread that writes the files, so that the window never waits for the
// disk. It owns the region writer (regionwrite.h) and its journal. It takes one job at a time: keys typed
// while one is in flight are gathered in the box and go as the next job once this one is done.
class FileWriter
{
public:
    // `done` is called on the writer's thread each time a job has ended;
    // it should only tell the window's thread to take the outcome.
    explicit FileWriter(std::function<void()> done);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Whether a job was handed over and its outcome not yet taken.
    bool isBusy() const;
    // Hands over a job; only while the writer is not busy.
    void start(SaveJob job);
    // A job is on its way (a key is going through the box): the writer
    // wakes now and waits awake for a little while, so that the key does
    // not also wait for the thread to be woken.
    void expectJob();
    // The outcome of the job handed over, once it has ended; the writer is
    // free again then.
    std::optional<SaveOutcome> take();
    // Waits until the job handed over has ended, and takes its outcome.
    std::optional<SaveOutcome> waitAndTake();

    // The job under way stops between the parts of a large write, and
    // starts no further attempt: the program is ending. The next job runs
    // as ever.
    void stop() { m_stop = true; }
    // Once no job is under way, the files written since the last call
    // reach the disk and their journal goes: once a tick. `done` is called
    // when that changes what syncFailure() says.
    void endPeriod();
    // The same, waiting until it is done: the window closes.
    void endPeriodAndWait();
    // The file whose last period the disk did not confirm, and why: its
    // edits are written again and synced at each end of a period until it
    // does.
    std::optional<UnwrittenEdits::Failure> syncFailure() const;

private:
    void run();
    // Takes up what the writer says of its period after a job or a period's
    // end; true when syncFailure() changed.
    bool noteSyncState(const RegionWriter &writer);

    std::function<void()> m_done;
    std::atomic_bool m_stop = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<SaveJob> m_job;
    std::optional<SaveOutcome> m_outcome;
    bool m_busy = false;
    bool m_endPeriod = false;
    // Whether the writer holds a period to end: a journal, and a file to
    // sync. Most ticks it holds none, and is left asleep.
    bool m_inPeriod = false;
    bool m_quit = false;
    bool m_expecting = false;
    // Set with m_job, for the writer to watch while it waits awake.
    std::atomic_bool m_jobHandedOver = false;
    // Period ends asked for, and done.
    quint64 m_periodEndsAsked = 0;
    quint64 m_periodEndsDone = 0;
    // The path of the file the writer's period is for. Only the writer's
    // thread reads it.
    QString m_periodPath;
    quint64 m_periodsBegun = 0;
    std::optional<UnwrittenEdits::Failure> m_syncFailure;
    std::thread m_thread;
};
