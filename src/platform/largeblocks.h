#pragma once

// Makes every block of memory from a couple of megabytes up a mapping of
// its own, handed back to the system as soon as it is freed.
//
// glibc otherwise raises that size each time such a block is freed, up to
// 32 MB. A large file is read in parts on a thread of its own, freeing a
// buffer of several megabytes per part; after that, blocks of that size
// came from the heap, where freed ones stay resident: some 25 MB more for
// a file of 10 MB. Below the size, the megabyte buffers that every save
// reuses still come back warm from the heap.
//
// For the whole process: called once at its start, before any thread.
void keepLargeBlocksMapped();
