/*
 * Sets one process-wide option of glibc's allocator.
 */
#include "platform/largeblocks.h"

#include <malloc.h>

void keepLargeBlocksMapped()
{
    // Setting any value also stops glibc from adjusting the threshold.
    mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
}
