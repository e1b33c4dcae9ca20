#pragma once

#include "platform/box/boxtext.h"
#include "platform/box/inputhold.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>

class QPlainTextEdit;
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
    // The same for a text that another thread is still writing into
    // `text`, whose first `available` units it has written: the load waits
    // for more wherever it catches up. Every part written ends with a
    // paragraph break.
    struct Growing
    {
        QString text;
        qsizetype available = 0;
        qint64 expectedTotal = 0;
    };
    SlicedLoad(QPlainTextEdit &box, Growing growing, QObject *parent = nullptr);
    // Stops where the load stands, with the box taking input again.
    ~SlicedLoad() override;

    // More of a growing text has been written, and how long it is expected
    // to be; then its whole length, once the writer is done with it.
    void grew(qsizetype available, qint64 expectedTotal);
    void ended(qsizetype length);

    qsizetype done() const { return m_done; }
    qsizetype total() const
    {
        return m_complete ? m_available : std::max<qint64>(m_available, m_expectedTotal);
    }
    // The whole text, once finished() has been told; the load keeps it no
    // longer, so that the copy goes as soon as its taker is done with it.
    QString takeText() { return std::exchange(m_text, QString()); }

signals:
    // After each slice.
    void progressed(qint64 done, qint64 total);
    // The whole text is in the box, which still holds input while this is
    // told and takes it once it returns.
    void finished();

private:
    void start();
    void nextSlice();
    qsizetype sliceEnd(qsizetype length) const;

    QPointer<QPlainTextEdit> m_box;
    // The box's document while its undo is switched off for the slices. Not
    // reached through m_box: when the box itself deletes the load, it is no
    // longer a QPlainTextEdit and its document has gone before the load.
    QPointer<QTextDocument> m_undoOff;
    std::optional<InputHold> m_hold;
    QString m_text;
    // Units of m_text that are there to take: all of a whole text's.
    qsizetype m_available;
    bool m_complete = true;
    qint64 m_expectedTotal = 0;
    qsizetype m_done = 0;
    qsizetype m_sliceLength;
    BoxView m_view;
    QTimer m_next;
};
