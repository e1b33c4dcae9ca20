#pragma once

#include <QtGlobal>

// Units for the program's sizes (conversion blocks, batches, parts, slices,
// buffers), in bytes or in units of text alike.
inline constexpr qsizetype kib = 1024;
inline constexpr qsizetype mib = 1024 * kib;

// How much text the box takes in one go before the window pauses long
// enough to be noticed: it sets some 20 to 50 ns a character, so a million
// characters already hold it up for a moment. A longer text goes into the
// box in slices; a file larger than this many bytes is read and decoded
// away from the window, and the first part it hands over is this large, so
// that the box shows the file's start at once.
inline constexpr qsizetype largeText = mib;
