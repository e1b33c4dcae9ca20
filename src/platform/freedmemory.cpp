/*
 * Trims glibc's free heap memory, asking for no spare at its top.
 */
#include "platform/freedmemory.h"

#include <malloc.h>

void releaseFreedMemory()
{
    ::malloc_trim(0);
}
