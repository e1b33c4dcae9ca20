#pragma once

// The modes of the benchmark other than its run: the child processes the
// run starts, and writing its texts out for a profiler.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace bench {

// Prints VmRSS in KiB once the text is in the box and again once the
// widgets have done what that posted (layout, painting), then how many
// characters the box holds. The bare box gets its text straight from the
// generator, so that neither the program's file reading nor its decoder
// leaves anything behind in the floor.
//
// With `middleLine` at 0 or more, the box is then used for a while before a
// third VmRSS: keys typed at the end and at the start of the lines from
// that one on, and lines appended to the file in steps, each taken by a
// tick, so that the program holds what it keeps for its edits and the undo
// history of both.
// The bare box gets the same keys and the same lines inserted at its end in
// as many steps. Prints the three figures, the characters, and whether the
// box shows what the file holds (always so for the bare box).
int rssChild(const QString &kind, const QString &file, const QByteArray &codePage, qint64 size,
             int middleLine);

// What the memory children type and append after the load, and how much:
// the bare box's floor and the check of the program's file both go by it.
struct BoxUse
{
    static constexpr int keysAtEnd = 80;
    static constexpr int keysInMiddle = 20;
    static constexpr int appendSteps = 100;
    static constexpr int linesPerStep = 10;
};

// The text of one step's lines, as a logger writes them.
QString appendedStep(int step);

// A big file's load in a fresh process: the program's window ("form") ticked
// once, or a bare box ("bare") given the same text, made afresh. Prints the
// load's time and the longest gap between two passes of the event loop
// during it, the first keystroke after the load and the median of the
// later ones (all in ns), resident memory once loaded and typed into (KiB),
// and how many characters the box holds.
int bigFileChild(const QString &kind, const QString &file, qint64 size);

// The program's window started on a file, as its main starts it, on a real
// X server: prints the longest gap between two passes of the event loop
// from the start until the file's `size` bytes are in and the box takes
// input, then goes on until it is killed (firstkey.cpp).
int firstKeyChild(const QString &file, qint64 size);

// The benchmark's texts as files, for looking into a figure with a profiler.
int writeTexts(const QString &dir);
// The start on a file's text, of that size in UTF-8.
int writeText(qint64 size, const QString &file);

// The program's window, loaded, then only idle ticks: run under strace.
int idleChild(const QString &file, int ticks);

// A logger: appends a numbered line to the file through a descriptor of its
// own opened with O_APPEND, every `intervalMs` on a steady beat, until its
// standard input closes or `limitS` seconds have passed (so that a parent
// stuck in a long save cannot leave it running). Prints how many lines it
// wrote.
int appendChild(const QString &file, int intervalMs, int limitS);

} // namespace bench
