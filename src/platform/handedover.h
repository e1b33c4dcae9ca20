#pragma once

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#  define SABLEWICK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define SABLEWICK_THREAD_SANITIZER 1
#  endif
#endif
#ifdef SABLEWICK_THREAD_SANITIZER
#  include <sanitizer/tsan_interface.h>
#endif

// Work handed to another thread through one of Qt's queues (a queued
// call). The queue's locks order the hand-over, but they are
// futexes inside Debian's Qt, which is not built for ThreadSanitizer: it
// would take everything the work carries for a race. Under it, the work
// says so itself: the queue's own copy, once made, releases what this
// thread wrote, and the call acquires it on the other. Elsewhere this is
// the work alone.
template<typename Work>
class HandedOver
{
public:
    explicit HandedOver(Work work) : m_work(std::move(work)) { release(); }
    HandedOver(const HandedOver &other) : m_work(other.m_work) { release(); }
    // As noexcept as the work's own move: work that carries a const copy
    // moves it by copying.
    // NOLINTNEXTLINE(performance-noexcept-move-constructor)
    HandedOver(HandedOver &&other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : m_work(std::move(other.m_work))
    {
        release();
    }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;
    // The queue may let the work go on the thread that handed it over,
    // once the call is done with it (the last of its references, counted
    // inside Qt): what the call did to what the work carries is released
    // after it, and acquired here before it goes.
    ~HandedOver() { acquire(); }

    decltype(auto) operator()()
    {
        acquire();
        const ReleaseAfterCall after{this};
        return m_work();
    }

private:
    struct ReleaseAfterCall
    {
        HandedOver *work;
        ~ReleaseAfterCall() { work->release(); }
    };

    void release()
    {
#ifdef SABLEWICK_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }
    void acquire()
    {
#ifdef SABLEWICK_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
    }

    Work m_work;
};

// The same hand-over for a thread's end, which QThread::wait() orders
// through Qt's futexes too: the thread releases what it wrote at `token`
// as its last step, and the thread that waited for it acquires it there.
inline void handOverAtEnd([[maybe_unused]] void *token)
{
#ifdef SABLEWICK_THREAD_SANITIZER
    __tsan_release(token);
#endif
}

inline void takeOverAfterWait([[maybe_unused]] void *token)
{
#ifdef SABLEWICK_THREAD_SANITIZER
    __tsan_acquire(token);
#endif
}
