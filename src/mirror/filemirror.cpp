#include "mirror/filemirror.h"

#include "mirror/mirroredbox.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/handedover.h"
#include "platform/sizes.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

// The most a last write at a request to end may move: a few tenths of a
// second on a slow disk.
constexpr qsizetype quickWriteLimit = 16 * mib;

// How much of an append the tick reads at a time to find a line end in it.
constexpr qsizetype appendPiece = 64 * kib;

// What another program appended after the user's unfinished last line,
// and any unended text of its own after it, where the box has them: the
// file at `path` is longer than the box's bytes and still holds them.
struct AppendedAfterOwnLine
{
    bool endsLine = false;
    // What was appended, when it ends no line.
    QByteArray unended;
};

std::optional<AppendedAfterOwnLine> appendedAfterOwnLine(const QString &path, const FileLookup &found,
                                                         const MirroredBox &content)
{
    const qsizetype own = content.ownLastLine();
    const qsizetype line = own + content.othersAfterOwnLine();
    const PackedBytes &bytes = content.bytes();
    if (own <= 0 || found.fullLength <= bytes.size())
        return std::nullopt;
    FileSlot slot;
    if (!slot.openForBytes(path))
        return std::nullopt;
    const std::optional<QByteArray> held = slot.readBytesAt(bytes.size() - line, line);
    if (!held || *held != bytes.mid(bytes.size() - line, line))
        return std::nullopt;
    // A line end comes early in nearly every append: it is looked for a
    // piece at a time.
    AppendedAfterOwnLine appended;
    for (qint64 at = bytes.size(); at < found.fullLength;) {
        const std::optional<QByteArray> piece =
                slot.readBytesAt(at, qsizetype(std::min<qint64>(appendPiece, found.fullLength - at)));
        if (!piece || piece->isEmpty())
            return std::nullopt;
        if (piece->contains('\n'))
            return AppendedAfterOwnLine{true, {}};
        appended.unended += *piece;
        at += piece->size();
    }
    return appended;
}

} // namespace

FileMirror::FileMirror(QPlainTextEdit *box, const CodePage &codePage, QObject *parent)
    : QObject(parent),
      m_box(box),
      m_content(new MirroredBox(box, codePage, this)),
      // The writer's thread only tells the window's that a job or a
      // period has ended.
      m_writer([this] {
          QMetaObject::invokeMethod(this, HandedOver([this] { writerDone(); }), Qt::QueuedConnection);
      })
{
    box->installEventFilter(this);
}

FileMirror::~FileMirror() = default;

void FileMirror::tick(const QString &path)
{
    // While a write is in flight the file is the writer's: its half-done
    // change would look like another program's. The next tick looks.
    if (!m_inFlight)
        look(path);
    // Edits a file could not take are tried again until it does, without
    // another key.
    m_retryBox = true;
    m_nextPending = 0;
    if (!m_inFlight)
        startNextWrite();
    keepRecords();
    // What the last second wrote reaches the disk, once a second at most
    // and away from the window, and its journal goes.
    m_writer.endPeriod();
    emit stateChanged();
}

void FileMirror::look(const QString &path)
{
    const FileLookup found = lookupFile(path);
    const bool shown = path == m_content->documentPath();
    if (shown)
        m_content->shownFile().lookedAt(found);
    // Edits of the box the file lacks go to the writer, which merges them
    // with another program's change and shows that: a merge here would read
    // the file on the window's thread, from the user's first key on. Not so
    // once another file stands at the path: the writer writes into no file
    // the box has not shown, and the reload shows it first, merged with them.
    if (shown && m_content->hasUnwrittenEdit() && m_content->shownFile().isAt(found)) {
        takeUpLength(found, LoadedLength);
        return;
    }
    // Another program's lines appended right after the user's unfinished
    // last line, inside it: the writer moves the line after them, as it
    // does for a key, rather than the reload showing it torn. Text appended
    // without a line end stays after the line, as the kernel put it: the
    // reload shows it there, and the line is still the user's before it
    // until that text's line is ended. A file emptied or rewritten under
    // it is the reload's (reload.cpp).
    const std::optional<AppendedAfterOwnLine> appended = shown && m_content->shownFile().isAt(found)
            ? appendedAfterOwnLine(path, found, *m_content)
            : std::nullopt;
    if (appended && appended->endsLine) {
        takeUpLength(found, LoadedLength);
        m_typedPath = path;
        return;
    }
    const qsizetype own = m_content->ownLastLine();
    const qsizetype after = m_content->othersAfterOwnLine();
    const qsizetype oldSize = m_content->bytes().size();
    const std::optional<QString> notShown = reloadOnChange(path, found, *m_box, *m_content, LoadedLength);
    if (appended && m_content->bytes().size() == oldSize + appended->unended.size()
        && m_content->bytes().mid(oldSize, appended->unended.size()) == appended->unended)
        m_content->keepOwnLastLine(own, after + appended->unended.size());
    if (notShown)
        m_notShown = UnwrittenEdits::Failure{path, *notShown};
    else if (m_notShown && (m_notShown->path != path || m_content->documentPath() == path))
        m_notShown.reset();
    takeUpRecord();
}

bool FileMirror::eventFilter(QObject *watched, QEvent *event)
{
    // A key with text (a character, Backspace, Delete, a shortcut such as
    // Ctrl+V) may change the text; one that only moves the caret has none.
    // Woken now, the writer is awake by the time the box has taken the key.
    if (watched == m_box && event->type() == QEvent::KeyPress && !m_inFlight
        && !static_cast<QKeyEvent *>(event)->text().isEmpty())
        m_writer.expectJob();
    return QObject::eventFilter(watched, event);
}

void FileMirror::keepRecords()
{
    const UnwrittenEdits &unwritten = m_content->unwritten();
    std::vector<EditRecord> records;
    const QString &shown = m_content->documentPath();
    // Held by a load, the box's edits are in no file until the load ends:
    // a kill meanwhile would take them with it.
    if (const std::optional<MirroredBox::HeldEdit> held = m_content->editHeldByLoad())
        records.push_back(RecordedEdits::viewRecord(held->path, held->edits));
    else if (!shown.isEmpty() && m_content->hasUnwrittenEdit() && unwritten.boxFailure())
        records.push_back(RecordedEdits::boxRecord(shown, unwritten, m_content->bytes()));
    for (const UnwrittenEdits::Pending &edit : unwritten.pending())
        records.push_back(RecordedEdits::pendingRecord(edit));
    m_records.keep(records);
}

void FileMirror::takeUpRecord()
{
    const QString &shown = m_content->documentPath();
    if (shown.isEmpty() || shown == m_recordsLookedUpFor || m_content->isLoading())
        return;
    m_recordsLookedUpFor = shown;
    // The box shows the file's bytes unless the user typed before it was
    // shown; such text is the newer edit, and the record waits.
    if (m_content->hasUnwrittenEdit())
        return;
    if (std::optional<UnwrittenEdits::Pending> edit = m_records.takeUp(shown, m_content->bytes())) {
        edit->fileState = m_content->shownFile().state();
        m_content->unwritten().pending().push_back(std::move(*edit));
    }
}

void FileMirror::dropUnwritten()
{
    m_records.dropAll();
}

void FileMirror::edit(const QString &typedPath)
{
    if (m_content->isShowingText())
        return;
    m_typedPath = typedPath;
    if (!m_inFlight)
        startNextWrite();
    emit stateChanged();
}

std::optional<SaveJob> FileMirror::nextJob()
{
    // Keys first: they are what the user waits for.
    if (m_typedPath) {
        const QString typed = *std::exchange(m_typedPath, std::nullopt);
        m_retryBox = false;
        m_inFlightPending = -1;
        if (std::optional<SaveJob> job = boxSaveJob(typed, *m_content))
            return job;
    }
    if (std::exchange(m_retryBox, false) && m_content->hasUnwrittenEdit() && !m_content->isShowingText()) {
        m_inFlightPending = -1;
        if (const std::optional<QString> target = boxRetryPath(*m_content)) {
            if (std::optional<SaveJob> job = boxSaveJob(*target, *m_content))
                return job;
        }
    }
    const std::vector<UnwrittenEdits::Pending> &pending = m_content->unwritten().pending();
    if (m_nextPending >= 0 && m_nextPending < qsizetype(pending.size())) {
        m_inFlightPending = m_nextPending++;
        return pendingSaveJob(pending[m_inFlightPending]);
    }
    m_nextPending = -1;
    return std::nullopt;
}

void FileMirror::startNextWrite()
{
    if (std::optional<SaveJob> job = nextJob()) {
        m_inFlight = job;
        m_writer.start(std::move(*job));
    }
}

void FileMirror::takeOutcome(SaveOutcome outcome)
{
    const SaveJob job = *std::exchange(m_inFlight, std::nullopt);
    if (m_inFlightPending < 0) {
        takeBoxOutcome(job, std::move(outcome), *m_box, *m_content);
        return;
    }
    UnwrittenEdits &unwritten = m_content->unwritten();
    std::vector<UnwrittenEdits::Pending> &pending = unwritten.pending();
    const qsizetype index = m_inFlightPending;
    if (index >= qsizetype(pending.size()) || pending[index].path != job.path)
        return;
    if (takePendingOutcome(pending[index], std::move(outcome))) {
        pending.erase(pending.begin() + index);
        if (m_nextPending > index)
            --m_nextPending;
    }
}

void FileMirror::writerDone()
{
    // settle() may have taken the outcome already, and a period's end has
    // none: it may only have changed the sync's failure.
    if (std::optional<SaveOutcome> outcome = m_writer.take()) {
        takeOutcome(std::move(*outcome));
        startNextWrite();
    }
    emit stateChanged();
}

void FileMirror::settle()
{
    for (;;) {
        if (m_inFlight) {
            if (std::optional<SaveOutcome> outcome = m_writer.waitAndTake())
                takeOutcome(std::move(*outcome));
        } else if (m_typedPath || m_nextPending >= 0 || m_retryBox) {
            startNextWrite();
            if (!m_inFlight)
                break;
        } else {
            break;
        }
    }
    emit stateChanged();
}

std::vector<UnwrittenEdits::Failure> FileMirror::close(bool unattended)
{
    if (unattended)
        m_writer.stop();
    if (m_inFlight) {
        if (std::optional<SaveOutcome> outcome = m_writer.waitAndTake())
            takeOutcome(std::move(*outcome));
    }
    // Every edit once more, here: the window waits for its last writes.
    // Asked to end, the program ends within a second: the box's edit is
    // written once if that is quick, and otherwise, like the pending
    // edits, kept in the state folder for the next start.
    m_retryBox = true;
    m_nextPending = unattended ? -1 : 0;
    while (std::optional<SaveJob> job = nextJob()) {
        if (unattended && job->ours.size() - job->base.sameFromStart() > quickWriteLimit) {
            m_content->unwritten().endRequest();
            m_content->unwritten().setBoxFailure(job->path, endingBeforeWritten());
            continue;
        }
        job->once = unattended;
        m_inFlight = job;
        m_writer.start(std::move(*job));
        if (std::optional<SaveOutcome> outcome = m_writer.waitAndTake())
            takeOutcome(std::move(*outcome));
    }
    // A period the disk has not confirmed is written and synced once more.
    m_writer.endPeriodAndWait();
    // What no file took outlives the program in the state folder, for the
    // next start that shows its file; the user may still drop it.
    keepRecords();
    emit stateChanged();
    std::vector<UnwrittenEdits::Failure> failures = saveFailures();
    // Edits a load still holds are the box's: they stand first, for the
    // file the load shows, in place of any failure the box told for them.
    if (const std::optional<MirroredBox::HeldEdit> held = m_content->editHeldByLoad()) {
        if (m_content->hasUnwrittenEdit() && m_content->unwritten().boxFailure())
            failures.erase(failures.begin());
        failures.insert(failures.begin(), {held->path, endingBeforeWritten()});
    }
    return failures;
}

std::vector<UnwrittenEdits::Failure> FileMirror::saveFailures() const
{
    std::vector<UnwrittenEdits::Failure> failures = m_content->unwritten().failures();
    if (std::optional<UnwrittenEdits::Failure> unsynced = m_writer.syncFailure())
        failures.push_back(std::move(*unsynced));
    return failures;
}
