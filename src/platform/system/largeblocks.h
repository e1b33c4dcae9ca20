#pragma once

// Gives the memory the program has freed back to the system. glibc serves a
// block of a size it has once freed from its heap from then on, and keeps
// freed memory there: each load, or save that unpacks megabytes of a file
// for a moment, would leave that much resident for good. Called after such
// work, not on every allocation: blocks taken from the system afresh each
// time would cost a load twice its time in page faults.
void returnFreedMemory();

// Has every block of at least a megabyte go back to the system as soon as
// it is freed, from now on, for the whole process. glibc would otherwise
// raise that size to that of the largest block freed so far: after a load
// has freed its parts of a megabyte or two, blocks of that size come from
// the heap, and the load's parts freed while the box takes the file would
// stay resident beside the document until the load ends. Smaller blocks
// (the batches a text is decoded in, a save's chunks) still come from the
// heap, reused without page faults.
void returnLargeBlocksWhenFreed();
