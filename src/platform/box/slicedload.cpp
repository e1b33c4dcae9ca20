#include "platform/box/slicedload.h"

#include "platform/box/linepieces.h"
#include "platform/sizes.h"

#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr qsizetype firstSliceLength = 256 * kib;
constexpr qsizetype shortestSlice = 16 * kib;
constexpr qsizetype longestSlice = 16 * mib;
// Well under the 100 ms at which a window feels stuck, with room for the
// repaint and whatever else the event loop has to do between two slices.
constexpr qint64 sliceTimeNs = 30'000'000;

} // namespace

bool SlicedLoad::wanted(qsizetype characters)
{
    return characters > largeText;
}

SlicedLoad::SlicedLoad(QPlainTextEdit &box, const QString &text, QObject *parent)
    : QObject(parent),
      m_box(&box),
      m_parts{text},
      m_available(text.size()),
      m_sliceLength(firstSliceLength),
      m_view(viewOf(box))
{
    start();
}

SlicedLoad::SlicedLoad(QPlainTextEdit &box, Growing growing, QObject *parent)
    : QObject(parent),
      m_box(&box),
      m_available(growing.firstPart.size()),
      m_complete(false),
      m_expectedTotal(growing.expectedTotal),
      m_sliceLength(firstSliceLength),
      m_view(viewOf(box))
{
    m_parts.push_back(std::move(growing.firstPart));
    start();
}

void SlicedLoad::start()
{
    m_hold.emplace(m_box.data());
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &SlicedLoad::nextSlice);
    m_next.start();
}

void SlicedLoad::grew(const QString &part, qint64 expectedTotal)
{
    if (!part.isEmpty())
        m_parts.push_back(part);
    m_available += part.size();
    m_expectedTotal = expectedTotal;
    if (m_box && !m_next.isActive())
        m_next.start();
}

void SlicedLoad::ended()
{
    m_complete = true;
    grew(QString(), m_available);
}

void SlicedLoad::addTail(const QString &tailBoxText)
{
    Q_ASSERT(!m_tail && !m_tailIn);
    m_tail = tailBoxText;
    m_tailLength = tailBoxText.size();
    if (m_box && m_done > 0)
        putTail();
}

SlicedLoad::~SlicedLoad()
{
    if (m_undoOff)
        m_undoOff->setUndoRedoEnabled(true);
}

void SlicedLoad::nextSlice()
{
    if (!m_box) {
        m_next.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A slice may run on into the next parts: the parts are cut where the
    // reading thread found line ends, not where a slice would end.
    const qsizetype before = m_done;
    while (m_done - before < m_sliceLength && !m_parts.empty()) {
        const QString &part = m_parts.front();
        const qsizetype end = sliceEnd(part, m_partDone, m_sliceLength - (m_done - before));
        put(QStringView(part).sliced(m_partDone, end - m_partDone), m_done == 0);
        m_done += end - m_partDone;
        m_partDone = end;
        // Each part goes once it is all in the box.
        if (m_partDone == part.size()) {
            m_parts.pop_front();
            m_partDone = 0;
        }
    }
    const qsizetype sliced = m_done - before;
    if (m_tail && m_done > 0)
        putTail();

    // Sized from the last slice's time, growing at most twofold, so that a
    // slow stretch (long lines, a busy machine) is not overshot.
    const qint64 took = std::max<qint64>(clock.nsecsElapsed(), 1);
    const double scale = std::min(2.0, double(sliceTimeNs) / double(took));
    if (sliced > 0)
        m_sliceLength = std::clamp(qsizetype(double(sliced) * scale), shortestSlice, longestSlice);

    if (m_done < m_available || !m_complete) {
        // A text still being read waits here for its next part.
        if (m_done == m_available)
            m_next.stop();
        emit progressed(m_done, total());
        return;
    }
    m_next.stop();
    QTextDocument *document = m_box->document();
    document->setUndoRedoEnabled(true);
    m_undoOff.clear();
    // With a tail the user has had the box since it went in.
    if (!m_tailIn)
        restoreView(*m_box, m_view);
    emit progressed(m_done, total());
    emit finished();
    m_hold.reset();
}

void SlicedLoad::put(QStringView slice, bool first)
{
    const QScopedValueRollback putting(m_putting, true);
    QTextDocument *document = m_box->document();
    if (slice.isEmpty()) {
        // Nothing more came: the last part was empty.
    } else if (first) {
        // The box's own way to start afresh; the slices after it are not
        // recorded for undo, and cost less time and memory for it.
        setBoxText(*m_box, slice.toString());
        document->setUndoRedoEnabled(false);
        m_undoOff = document;
    } else if (m_tailIn) {
        putBeforeTail(slice);
    } else {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        insertBoxForm(cursor, slice);
    }
}

void SlicedLoad::putBeforeTail(QStringView slice)
{
    QTextDocument &document = *m_box->document();
    // The box keeps its first visible paragraph by number: a view in the
    // tail would show other text with each slice put before it. Its scroll
    // position counts lines as they were counted when it was set, and the
    // paragraphs laid out again since (a slice, a wider box) count others:
    // where the view's top is, only the view itself tells.
    const QTextCursor topCursor = m_box->cursorForPosition(QPoint(0, 0));
    const QTextBlock top = topCursor.block();
    const bool keepTop = top.position() >= m_done;
    const int topAt = top.position();
    const QTextLine topLine =
            top.layout() ? top.layout()->lineForTextPosition(topCursor.positionInBlock()) : QTextLine();
    const int lineInTop = topLine.isValid() ? topLine.lineNumber() : 0;

    const int at = int(m_done);
    QTextCursor cursor(&document);
    cursor.setPosition(at);
    insertBoxForm(cursor, slice);
    // The slice goes on from the parts before it, the tail starts a line.
    setContinuesLine(document.findBlock(at), m_joinBeforeTail);
    m_joinBeforeTail = slice.back() == pieceJoin;
    setContinuesLine(document.findBlock(at + int(slice.size())), false);

    if (keepTop)
        showFromLine(document.findBlock(topAt + int(slice.size())), lineInTop);
}

void SlicedLoad::showFromLine(const QTextBlock &block, int lineInBlock)
{
    // The box shows from the line its scroll position names, counted as
    // the document counts lines now. Setting the position it has already
    // does nothing, so it is moved off it first.
    QScrollBar &scroll = *m_box->verticalScrollBar();
    const int line = block.firstLineNumber() + std::clamp(lineInBlock, 0, std::max(block.lineCount() - 1, 0));
    if (scroll.value() == line)
        scroll.setValue(line > scroll.minimum() ? line - 1 : line + 1);
    scroll.setValue(line);
}

void SlicedLoad::putTail()
{
    const QString tail = *std::exchange(m_tail, std::nullopt);
    {
        const QScopedValueRollback putting(m_putting, true);
        QTextDocument &document = *m_box->document();
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        // The first slice may end inside a line held in pieces.
        m_joinBeforeTail = continuesLine(cursor.block());
        insertBoxForm(cursor, tail);
        setContinuesLine(document.findBlock(int(m_done)), false);
    }
    m_tailIn = true;
    restoreView(*m_box, m_view);
    emit tailPut();
    // Asked afresh for each key: slices still go in before the tail.
    if (m_hold)
        m_hold->passKeys([this] { return m_done; });
}

qsizetype SlicedLoad::sliceEnd(const QString &part, qsizetype from, qsizetype length)
{
    // Every part of a text still being read ends with a paragraph break.
    if (part.size() - from <= length)
        return part.size();
    // Whole paragraphs only: the box lays a paragraph out again whenever
    // it grows, so a long one fed over several slices would be laid out
    // once a slice.
    // One longer than a slice goes in whole.
    // A join between the pieces of a long line is a paragraph's end too.
    const QStringView rest = QStringView(part).sliced(from);
    const auto isBreak = [](QChar c) { return c == paragraphBreak || c == pieceJoin; };
    const auto before = std::find_if(rest.rend() - length, rest.rend(), isBreak);
    qsizetype end = before != rest.rend() ? qsizetype(rest.rend() - before) - 1 : -1;
    if (end < 0) {
        const auto after = std::find_if(rest.begin() + length, rest.end(), isBreak);
        end = after != rest.end() ? after - rest.begin() : -1;
    }
    return end < 0 ? part.size() : from + end + 1;
}
