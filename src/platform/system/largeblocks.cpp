#include "platform/system/largeblocks.h"

#include "platform/sizes.h"

#include <malloc.h>

void returnLargeBlocksWhenFreed()
{
    // A fixed threshold also stops glibc from raising it as blocks are
    // freed. Blocks under it, such as a packed chunk's, stay in the heap.
    static const bool set = mallopt(M_MMAP_THRESHOLD, int(256 * kib)) == 1;
    Q_UNUSED(set);
}
