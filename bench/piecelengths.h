#pragma once

// How long a paragraph the text box can hold before a keystroke in it costs
// more than one in short lines: the measure behind the length of the pieces
// the content box cuts a long line into.

namespace bench {

// A megabyte of words as paragraphs of several lengths, each in a bare box
// of the window's size: the median cost of a keystroke with its repaint, and
// of a repaint alone (the caret's blink), printed as a markdown table.
int pieceLengths();

} // namespace bench
