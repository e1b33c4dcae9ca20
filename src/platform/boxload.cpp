#include "platform/boxload.h"

#include "platform/linepieces.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The box sets text at some 20 to 50 ns a character: a million characters
// in one go already holds the window up for a noticeable moment.
constexpr qsizetype slicedFrom = 1024 * 1024;
constexpr qsizetype firstSliceLength = 256 * 1024;
constexpr qsizetype shortestSlice = 16 * 1024;
constexpr qsizetype longestSlice = 16 * 1024 * 1024;
// Well under the 100 ms at which a window feels stuck, with room for the
// repaint and whatever else the event loop has to do between two slices.
constexpr qint64 sliceTimeNs = 30'000'000;

constexpr QChar paragraphBreak(0x2029);

} // namespace

bool BoxLoad::wanted(qsizetype characters)
{
    return characters > slicedFrom;
}

BoxLoad::BoxLoad(QPlainTextEdit &box, const QString &text, QObject *parent)
    : QObject(parent),
      m_box(&box),
      m_text(text),
      m_sliceLength(firstSliceLength),
      m_view(viewOf(box))
{
    m_pause.emplace(&box);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &BoxLoad::nextSlice);
    m_next.start();
}

BoxLoad::~BoxLoad()
{
    if (m_box && m_done < total())
        m_box->document()->setUndoRedoEnabled(true);
}

void BoxLoad::nextSlice()
{
    if (!m_box) {
        m_next.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = sliceEnd(m_sliceLength);
    const QString slice = m_text.mid(m_done, end - m_done);
    QTextDocument *document = m_box->document();
    if (m_done == 0) {
        // The box's own way to start afresh; the slices after it are not
        // recorded for undo, and cost less time and memory for it.
        setBoxText(*m_box, slice);
        document->setUndoRedoEnabled(false);
    } else {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        insertBoxForm(cursor, slice);
    }
    m_done = end;

    // Sized from the last slice's time, growing at most twofold, so that a
    // slow stretch (long lines, a busy machine) is not overshot.
    const qint64 took = std::max<qint64>(clock.nsecsElapsed(), 1);
    const double scale = std::min(2.0, double(sliceTimeNs) / double(took));
    m_sliceLength = std::clamp(qsizetype(double(slice.size()) * scale), shortestSlice, longestSlice);

    if (m_done < total()) {
        emit progressed(m_done, total());
        return;
    }
    m_next.stop();
    document->setUndoRedoEnabled(true);
    restoreView(*m_box, m_view);
    emit progressed(m_done, total());
    emit finished();
    m_pause.reset();
}

qsizetype BoxLoad::sliceEnd(qsizetype length) const
{
    if (total() - m_done <= length)
        return total();
    // Whole paragraphs only: the box lays a paragraph out again whenever
    // it grows, so a long one fed in pieces would be laid out once a piece.
    // One longer than a slice goes in whole.
    // A join between the pieces of a long line is a paragraph's end too.
    const QStringView rest = QStringView(m_text).sliced(m_done);
    const auto isBreak = [](QChar c) { return c == paragraphBreak || c == pieceJoin; };
    const auto before = std::find_if(rest.rend() - length, rest.rend(), isBreak);
    qsizetype end = before != rest.rend() ? qsizetype(rest.rend() - before) - 1 : -1;
    if (end < 0) {
        const auto after = std::find_if(rest.begin() + length, rest.end(), isBreak);
        end = after != rest.end() ? after - rest.begin() : -1;
    }
    return end < 0 ? total() : m_done + end + 1;
}
