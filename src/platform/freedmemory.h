#pragma once

// Hands memory the program has freed back to the system. Loading a large
// file leaves behind freed temporaries as large as the file several times
// over, which the allocator would otherwise keep for the life of the window.
void releaseFreedMemory();
