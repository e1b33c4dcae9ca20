// A race left in on purpose, on a thread started as the program starts its
// own: ThreadSanitizer must report it. Suppressions broad enough to hide it
// would hide the program's own races on such threads too, and this test
// fails the day they do (tests/CMakeLists.txt looks for the report).
#include <QThread>

#include <memory>

namespace {

// Not inlined, so that the report names it.
[[gnu::noinline]] void touchUnguarded(int &shared)
{
    ++shared;
}

} // namespace

int main()
{
    int shared = 0;
    const std::unique_ptr<QThread> thread(QThread::create([&shared] { touchUnguarded(shared); }));
    thread->start();
    touchUnguarded(shared);
    thread->wait();
    return shared == 2 ? 0 : 1;
}
