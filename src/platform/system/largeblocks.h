#pragma once

// Gives the memory the program has freed back to the system. glibc serves a
// block of a size it has once freed from its heap from then on, and keeps
// freed memory there: each load, or save that unpacks megabytes of a file
// for a moment, would leave that much resident for good. Called after such
// work, not on every allocation: blocks taken from the system afresh each
// time would cost a load twice its time in page faults.
void returnFreedMemory();
