/*
 * Trims glibc's heap, with no pad kept at its top.
 */
#include "platform/system/largeblocks.h"

#include <malloc.h>

void returnFreedMemory()
{
    malloc_trim(0);
}
