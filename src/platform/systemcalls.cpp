/*
 * Shares one changeable table of system calls, built on first use.
 */
#include "platform/systemcalls.h"

#include <fcntl.h>
#include <unistd.h>

SystemCalls &systemCalls()
{
    static SystemCalls calls{::pwrite, ::posix_fallocate, ::ftruncate};
    return calls;
}
