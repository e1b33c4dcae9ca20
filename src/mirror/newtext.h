#pragma once

#include <QtGlobal>

// Whether a text of `length` that shares `shared` of it with what the box
// shows is better taken as a new text than as an edit of the box's: it
// shares less than a quarter. As one edit, removing and inserting nearly
// every paragraph and recording both for undo takes about twice as long as
// starting the box afresh, for an undo step of little use.
//
// Each caller measures `shared` with what it has at hand, in the same unit
// as `length`: the box's diff, units of box form kept at both ends; the
// tick, before reading the file, bytes kept at its start alone (a file
// whose start changed but whose end is the box's is then read away from the
// window all the same, and comes back whole for the diff); the background
// read, bytes kept at both ends, to choose between parts and a whole text.
constexpr bool isNewText(qint64 shared, qint64 length)
{
    return shared < length / 4;
}
