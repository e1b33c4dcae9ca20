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
// or a save has freed a block of megabytes, blocks up to that size come from
// the heap, and those a load frees as it goes (its parts, its read buffers,
// the document's text as it grows) would stay resident beside the document
// until the load ends. Smaller blocks (the batches a part is decoded in, a
// save's chunks) still come from the heap, used again without page faults.
void returnLargeBlocksWhenFreed();
