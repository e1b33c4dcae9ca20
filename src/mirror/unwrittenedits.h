#pragma once

#include "mirror/merge.h"
#include "platform/bytes/packedbytes.h"
#include "platform/system/filestate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The user's edits that a file does not hold yet.
//
// The box's own edits are kept against the base: the bytes the file held
// when the box last took or wrote its text. The box differs from the base
// only by those edits, kept as one changed stretch rather than as a copy of
// the whole file per keystroke; the box's bytes themselves are the caller's
// and are passed in.
//
// An edit that could not be written stays with its own file when the box
// moves on to show another: it is pending, with its base and its text, and
// is tried again every second until that file takes it or the user drops it
// at closing.
class UnwrittenEdits
{
public:
    // Where the box's bytes differ from the base: the base is the box's
    // bytes up to `from`, then `baseMiddle`, then the last `tail` bytes.
    struct Stretch
    {
        qsizetype from = 0;
        qsizetype tail = 0;
        QByteArray baseMiddle;
    };

    // The base as it stood against a copy of the box's bytes: a copy of
    // both can be read on another thread while the box changes.
    struct BaseView
    {
        PackedBytes boxBytes;
        std::optional<Stretch> stretch;

        qsizetype size() const;
        qsizetype sameFromStart() const { return stretch ? stretch->from : boxBytes.size(); }
        QByteArray from(qsizetype start) const;
        // The edits since the base, as one change to it.
        ByteChange change() const;
    };
    BaseView view(const PackedBytes &boxBytes) const { return BaseView{boxBytes, m_stretch}; }

    // Whether the box holds edits its file lacks.
    bool boxDiffers() const { return m_stretch.has_value(); }
    qsizetype baseSize(const PackedBytes &boxBytes) const;
    QByteArray base(const PackedBytes &boxBytes) const;
    // The base from byte `start` on, `start` no further than sameFromStart().
    QByteArray baseFrom(const PackedBytes &boxBytes, qsizetype start) const;
    // How many bytes from the start the base and the box share.
    qsizetype sameFromStart(const PackedBytes &boxBytes) const;
    // The user's edits since the base, as one change to it.
    ByteChange boxChange(const PackedBytes &boxBytes) const { return view(boxBytes).change(); }
    // The file now holds the box's bytes; `fileState` is its state once the
    // program wrote them there.
    void setWritten(std::optional<FileState> fileState = std::nullopt);
    // The state of the file the box's bytes were last written to, just
    // after: while it still has that state, it holds the base, and a save
    // need only look at it from sameFromStart() on. Empty once the base
    // comes from anywhere else.
    const std::optional<FileState> &writtenState() const { return m_writtenState; }
    // The file now holds `fileBytes`, and the box `boxBytes`.
    void setBase(QByteArrayView fileBytes, const PackedBytes &boxBytes);
    // The same for a file that holds the box's first `start` bytes, then
    // `fileTail`.
    void setBaseFrom(qsizetype start, QByteArrayView fileTail, const PackedBytes &boxBytes);
    // Where box bytes `boxBytes` differ from a file's `fileBytes`: empty
    // when they do not. Worked out wherever both are at hand, also away from
    // the window, and taken up with setBase() below.
    static std::optional<Stretch> stretchBetween(QByteArrayView fileBytes, QByteArrayView boxBytes);
    // The file now holds the base `stretch` tells against the box's bytes,
    // or, without one, the box's bytes themselves.
    void setBase(const std::optional<Stretch> &stretch);
    // The box's bytes [start, start + removed) are about to be replaced.
    void noteChange(const PackedBytes &boxBytes, qsizetype start, qsizetype removed);

    // Why the box's edits could not be written, and where they were to go.
    struct Failure
    {
        QString path;
        QString reason;
    };
    const std::optional<Failure> &boxFailure() const { return m_boxFailure; }
    void setBoxFailure(const QString &path, const QString &reason) { m_boxFailure = Failure{path, reason}; }

    struct Pending
    {
        QString path;
        QByteArray base;
        QByteArray bytes;
        QString reason;
        // The file's state when the program last read or wrote it.
        std::optional<FileState> fileState;
    };
    // The box's edits become pending for `path`, whose file had the state
    // `fileState` when the program last read or wrote it; the box holds
    // none then.
    void keepPendingFor(const QString &path, const std::optional<FileState> &fileState,
                        const PackedBytes &boxBytes);
    std::vector<Pending> &pending() { return m_pending; }
    const std::vector<Pending> &pending() const { return m_pending; }

    // Every edit no file holds yet, with why: the box's first, then the
    // pending ones.
    std::vector<Failure> failures() const;

    // A write of the box's bytes as they are now has been handed to the
    // writer: from here on the box's changes are also kept against these
    // bytes, for when the file turns out to hold them.
    void noteWriteRequested();
    // Whether the box changed since then.
    bool changedSinceRequest() const { return m_sinceRequest.has_value(); }
    // The file holds the bytes that were handed to the writer; the box
    // has changed since. They become the base, and the file's state is
    // `fileState` (empty when the file holds more than them).
    void setRequestWritten(std::optional<FileState> fileState);
    // The same when the file holds them merged with another program's
    // change, which the box does not show yet: the next write merges.
    // `ownLineAt`, unless -1, is where the merge put the part of the
    // user's unfinished last line it wrote, after lines of theirs.
    void setRequestMerged(qsizetype ownLineAt)
    {
        setRequestWritten(std::nullopt);
        m_fileHoldsMore = true;
        m_ownLineInFile = ownLineAt;
    }
    // Whether the file holds more than the base, whatever its size.
    bool fileHoldsMore() const { return m_fileHoldsMore; }
    // Where the file holds that part of the line, while it holds more than
    // the base; -1 when not known.
    qsizetype ownLineInFile() const { return m_fileHoldsMore ? m_ownLineInFile : -1; }
    // The write handed over has ended otherwise.
    void endRequest()
    {
        m_requestOpen = false;
        m_sinceRequest.reset();
    }

private:
    std::optional<Stretch> m_stretch;
    // The box's changes since the bytes handed to the writer, while a
    // write is in flight.
    std::optional<Stretch> m_sinceRequest;
    bool m_requestOpen = false;
    bool m_fileHoldsMore = false;
    qsizetype m_ownLineInFile = -1;
    std::optional<FileState> m_writtenState;
    std::optional<Failure> m_boxFailure;
    std::vector<Pending> m_pending;
};
