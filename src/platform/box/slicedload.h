#pragma once

#include "platform/box/boxtext.h"
#include "platform/box/inputhold.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>
#include <utility>

class QPlainTextEdit;
class QTextBlock;
class QTextDocument;

// Puts a long text (box form) into the box in place of all it holds, a
// slice at a time, going back to the event loop between slices: setting a
// text of a hundred megabytes in one call would freeze the window for
// seconds, where in slices it goes on repainting, moving and resizing.
//
// The box holds the user's input from the first slice to the last
// (inputhold.h), so that no key can land in a half-set text and its change
// notices are known to be the load's; keys typed meanwhile go in after the
// last. No event loop is run from inside: between slices the program is
// back in its own loop, where the tick and the save find the load under
// way.
//
// Each slice is a run of whole paragraphs, sized from the last one's time to
// take a few tens of milliseconds.
//
// A growing text may have its end handed over early, the tail (addTail):
// it goes at the end of the box right after the first slice, and the slices
// after that go in before it, so that the user sees the end of a long log at
// once and may go on typing there while the rest goes in.
class SlicedLoad : public QObject
{
    Q_OBJECT

public:
    // Whether a text of this many characters takes long enough to set to be
    // worth going in slices; a shorter one is set in one go.
    static bool wanted(qsizetype characters);

    // Starts the load: the first slice goes in at the next pass of the
    // event loop. Like a reset, it clears the box's undo history, and puts
    // the caret, selection and scroll position back where they were as far
    // as the new text reaches.
    SlicedLoad(QPlainTextEdit &box, const QString &text, QObject *parent = nullptr);
    // The same for a text that another thread is still reading, handed
    // over in parts, the first one here: the load waits for more wherever
    // it catches up. Every part ends with a paragraph break. Each part goes
    // once it is all in the box, so that the text is never held whole
    // beside the document.
    struct Growing
    {
        QString firstPart;
        qint64 expectedTotal = 0;
    };
    SlicedLoad(QPlainTextEdit &box, Growing growing, QObject *parent = nullptr);
    // Stops where the load stands, with the box taking input again.
    ~SlicedLoad() override;

    // The next part of a growing text, and how long the whole is expected
    // to be; then that no more parts follow.
    void grew(const QString &part, qint64 expectedTotal);
    void ended();

    // The text's end (box form, from a line's start, ending with a paragraph
    // break), which is not one of the parts: it goes at the end of the box
    // as soon as the box holds the first slice (at once when it does
    // already), and every slice after it goes in before it, at tailAt().
    // Once it is in, the caret, selection and scroll position are put back
    // (as a reset does, as far as the text then reaches) and not again at
    // the end, and the box takes the keys that cannot change the text
    // before the tail (InputHold::passKeys); the rest it holds until the
    // end, as before. Where the view's top is in the tail, it stays on the
    // same text as slices go in before it. Once, before finished().
    //
    // While the parts put so far end inside a line held in pieces, the
    // break right before the tail reads as a line end (the tail starts a
    // line): the join comes back with the next slice. The last part ends
    // with a paragraph break, so the box is exact once the load is over.
    void addTail(const QString &tailBoxText);

    // Units of the parts (box form) in the box so far, and in all; the
    // tail's and the user's keys' never count. With a tail in the box,
    // done() is where it starts: the box holds the parts' first done()
    // units, then the tail, as the user may have edited it.
    qsizetype done() const { return m_done; }
    qsizetype total() const
    {
        return m_complete ? m_available : std::max<qint64>(m_available, m_expectedTotal);
    }
    // Where the tail starts in the box, -1 while it is not in it; and its
    // length as handed over, 0 without one.
    qsizetype tailAt() const { return m_tailIn ? m_done : -1; }
    qsizetype tailLength() const { return m_tailLength; }
    // Whether the load itself is changing the box's document now: a change
    // notice while it is not comes from the user's keys.
    bool isPutting() const { return m_putting; }

signals:
    // After each slice, with done() and total().
    void progressed(qint64 done, qint64 total);
    // The tail is in the box, where the user may act once this returns.
    void tailPut();
    // The parts are all in the box (and the tail, if one was added), which
    // still holds input while this is told and takes it once it returns.
    void finished();

private:
    void start();
    void nextSlice();
    // Where a slice of about `length` units from `from` ends in the part.
    static qsizetype sliceEnd(const QString &part, qsizetype from, qsizetype length);
    // Puts a slice into the box, the first afresh.
    void put(QStringView slice, bool first);
    void putBeforeTail(QStringView slice);
    // Scrolls the box to show the block's line at its top.
    void showFromLine(const QTextBlock &block, int lineInBlock);
    void putTail();

    QPointer<QPlainTextEdit> m_box;
    // The box's document while its undo is switched off for the slices. Not
    // reached through m_box: when the box itself deletes the load, it is no
    // longer a QPlainTextEdit and its document has gone before the load.
    QPointer<QTextDocument> m_undoOff;
    std::optional<InputHold> m_hold;
    // The parts not yet all in the box, the first of them from m_partDone
    // on: a whole text is one part.
    std::deque<QString> m_parts;
    qsizetype m_partDone = 0;
    // Units handed over in all: all of a whole text's.
    qsizetype m_available;
    bool m_complete = true;
    qint64 m_expectedTotal = 0;
    qsizetype m_done = 0;
    qsizetype m_sliceLength;
    BoxView m_view;
    QTimer m_next;
    // The tail until it goes into the box.
    std::optional<QString> m_tail;
    qsizetype m_tailLength = 0;
    bool m_tailIn = false;
    // Whether the parts put so far end in a join between pieces, which the
    // break before the tail does not show.
    bool m_joinBeforeTail = false;
    bool m_putting = false;
};
