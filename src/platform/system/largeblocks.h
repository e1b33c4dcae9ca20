#pragma once

// Makes every large block the program allocates go back to the system as
// soon as it is freed. Left to itself, glibc serves a block of a size it has
// once freed from its heap from then on, where a freed one stays resident:
// each save or merge that unpacks megabytes of a file for a moment would
// then leave that much memory held for good. Done once per process.
void returnLargeBlocksWhenFreed();
