#include "platform/system/freedmemoryreturn.h"

#include "platform/system/largeblocks.h"

namespace {

// Loads that end closer together than this follow each other; a tick
// comes every second.
constexpr int closeLoadsMs = 2500;

} // namespace

FreedMemoryReturn::FreedMemoryReturn(QObject *parent) : QObject(parent)
{
    // Without it, the blocks a load frees as it goes would stay resident
    // until it ends, beside the document it fills.
    returnLargeBlocksWhenFreed();
    m_afterLoads.setSingleShot(true);
    m_afterLoads.setInterval(closeLoadsMs);
    connect(&m_afterLoads, &QTimer::timeout, this, &returnFreedMemory);
}

void FreedMemoryReturn::loadStarted()
{
    // Never in the middle of a load: what it frees as it goes, it takes
    // again.
    m_afterLoads.stop();
}

void FreedMemoryReturn::loadEnded()
{
    const bool follows = m_sinceLastLoad.isValid() && m_sinceLastLoad.elapsed() < closeLoadsMs;
    m_sinceLastLoad.start();
    // What the load held for a moment (the file's bytes, the decoded text)
    // is freed once the pass of the event loop that ends it is over.
    m_afterLoads.start(follows ? closeLoadsMs : 0);
}
