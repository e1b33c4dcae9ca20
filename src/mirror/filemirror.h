#pragma once

#include "mirror/filewriter.h"
#include "mirror/recordededits.h"
#include "mirror/unwrittenedits.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

class MirroredBox;
class CodePage;
class QPlainTextEdit;

// The file's state as the program keeps it, and the one owner of it: the
// path whose text the box shows, the user's edits no file holds yet and
// their records in the state folder, the writer that takes them to the
// files, and the job it has in flight.
//
// The window calls it at three moments: each tick of its timer, each edit
// in the box, and closing. stateChanged() tells when the answers of
// saveFailures() and showFailure() may have changed, for the warning.
//
// Every save runs on the writer's thread; the window's thread shows what
// the writer merged and moves the caret, and writes only the edits'
// records and, before it shows a file, the recovery of one a write that
// died left torn (reload.h). One write is in flight at a
// time: keys typed meanwhile are gathered in the box and go together as
// the next one, so every key reaches the file, in order.
class FileMirror : public QObject
{
    Q_OBJECT

public:
    FileMirror(QPlainTextEdit *box, const CodePage &codePage, QObject *parent = nullptr);
    ~FileMirror() override;

    MirroredBox &content() { return *m_content; }
    const MirroredBox &content() const { return *m_content; }
    qint32 loadedLength() const { return LoadedLength; }

    // The timer's tick: the file at the path is shown when it changed, and
    // edits files still lack are tried again.
    void tick(const QString &path);
    // The user edited the box; `typedPath` is the path typed above it.
    void edit(const QString &typedPath);
    // The window closes: every edit is tried once more, waiting for the
    // writer. Unattended (the program was asked to end by a signal), a
    // write under way starts no new attempt and the last one is tried
    // once. Returns the edits that no file holds even so.
    std::vector<UnwrittenEdits::Failure> close(bool unattended);

    // The user chose to drop the edits no file holds: their records in the
    // state folder go too.
    void dropUnwritten();

    // Waits until the writer has taken every key typed so far, and the box
    // shows what it merged.
    void settle();

    // Why a file does not hold an edit the user made, the box's first, and
    // last the file whose written edits the disk did not confirm.
    std::vector<UnwrittenEdits::Failure> saveFailures() const;
    // Why the file named above cannot be shown; empty while it can.
    const std::optional<UnwrittenEdits::Failure> &showFailure() const { return m_notShown; }

signals:
    void stateChanged();

protected:
    // Wakes the writer as a key that may change the text reaches the box.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tick's look at the file at the path, while no write is in flight.
    void look(const QString &path);
    // The write to make next, if any: the box's keys first, then a retry of
    // its edits, then the pending edits one by one.
    std::optional<SaveJob> nextJob();
    void startNextWrite();
    void takeOutcome(SaveOutcome outcome);
    void writerDone();
    // Keeps the records of the edits no file holds in step with them.
    void keepRecords();
    // Takes up an edit an earlier run recorded for the file the box now
    // shows, once for each file shown.
    void takeUpRecord();

    QPlainTextEdit *m_box;
    MirroredBox *m_content;
    FileWriter m_writer;

    // The file's length when the reload last took it up, shown or not (see
    // reloadOnChange); written by the reload only.
    qint32 LoadedLength = 0;
    // Where a key last typed was to go: the box has edits the writer has
    // not been handed yet.
    std::optional<QString> m_typedPath;
    // The job in flight, and which pending edit it is for (-1: the box's).
    std::optional<SaveJob> m_inFlight;
    qsizetype m_inFlightPending = -1;
    // The next pending edit this tick tries again; -1 once all were tried.
    qsizetype m_nextPending = -1;
    bool m_retryBox = false;
    std::optional<UnwrittenEdits::Failure> m_notShown;
    RecordedEdits m_records;
    QString m_recordsLookedUpFor;
};
