/*
 * Has glibc's malloc hand freed memory back, process-wide.
 */
#include "platform/system/largeblocks.h"

#include "platform/sizes.h"

#include <malloc.h>

void returnFreedMemory()
{
    malloc_trim(0);
}

void returnLargeBlocksWhenFreed()
{
    // Setting this at all also turns off glibc's own adjusting.
    mallopt(M_MMAP_THRESHOLD, int(mib));
}
