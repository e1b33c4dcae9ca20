#pragma once

#include "mirror/largefile/backgroundread.h"
#include "mirror/preparedtext.h"
#include "mirror/unwrittenedits.h"
#include "platform/box/inputhold.h"
#include "platform/codepage/codepage.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FileSlot;
class QPlainTextEdit;
class SlicedLoad;

// Which load of a large text is under way, and the objects that do it: the
// background read of a file, and the sliced load that puts a text into the
// box between turns of the event loop. The box holds the user's input from
// a load's start to its end (inputhold.h); the tick and the save leave it
// alone meanwhile.
//
//   Idle --slice()--> Slicing --all in--> Idle
//   Idle --read()--> Reading --failed, or whole text--> Idle
//                    Reading --first part--> ReadingIntoSlices
//                    ReadingIntoSlices --last part--> Slicing
//                    ReadingIntoSlices --whole text after all--> Idle
//
// A whole text handed over from Idle may start Slicing at once, through
// the slot that takes it.
class LoadControl : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        // The file is being read; the box still shows its old text.
        Reading,
        // Parts of the file's text go into the box as they are decoded.
        ReadingIntoSlices,
        // A whole text goes into the box, a slice at a time.
        Slicing,
    };
    Q_ENUM(State)

    explicit LoadControl(QPlainTextEdit &box, QObject *parent = nullptr);
    // Stops a read and a sliced load where they stand.
    ~LoadControl() override;

    State state() const { return m_state; }
    // Whether the box's change notices are a sliced load's own.
    bool isSlicing() const { return m_state == State::ReadingIntoSlices || m_state == State::Slicing; }
    // Whether the box holds the end of a file's text while the text before
    // it still goes in: it takes keys in the end meanwhile (slicedload.h),
    // and those change notices are the user's.
    bool takesKeysAtEnd() const;
    // Where that end starts in the box, -1 with none there.
    qsizetype endAt() const;
    // Whether the load itself is changing the box's text this moment.
    bool isPutting() const;

    // Puts `boxText` into the box in place of all it holds; from Idle.
    void slice(const QString &boxText);
    // Reads the first `length` bytes of the file and hands its text over;
    // from Idle. `shown` are the bytes the box shows now. `keepUndo` and
    // `path` come back with the text, for whoever shows it. With
    // `unwritten`, where the box's bytes differ from their base, the text is
    // the merge of the box's edits with the file's, which keeps the last
    // `ownLastLine` bytes of `shown` whole at its end (backgroundread.h).
    void read(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
              const CodePage &codePage, bool keepUndo, const QString &path,
              std::optional<UnwrittenEdits::Stretch> unwritten = std::nullopt, qsizetype ownLastLine = 0);

signals:
    void stateChanged(LoadControl::State state);
    // How far a load has come: (0, total) when it starts, then units of a
    // text going into the box in slices, to (total, total) once it is all
    // there; (0, 0) for a load that ends without slices.
    void progressed(qint64 done, qint64 total);
    // Before the text of a merge: the base of the edits the file lacks,
    // against the merge's bytes.
    void merged(const std::optional<UnwrittenEdits::Stretch> &base);
    // The read's whole text, to be shown; `overParts` when parts of it
    // went into the box already, cut where the text could not be cut.
    void prepared(const PreparedText &text, bool overParts, bool keepUndo, const QString &path);
    // Parts of a text start going into the box; their bytes, packed, their
    // count of byte escapes and their checkpoints are known once the last
    // has been decoded.
    void partsStarted(LineEnd lineEnd, const QString &path);
    void partsEnded(qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints,
                    const PackedBytes &bytes, const std::optional<FileState> &fileState);
    // A sliced load is over: the box holds all its text, `length` units of
    // box form, and takes input again once this returns.
    void sliced(qsizetype length);
    // The end of the text is in the box, from position `at` on, after the
    // first part; the parts that follow go in before it.
    void endShown(const BackgroundRead::Tail &end, qsizetype at);
    // More of the text went in before its end, which now starts at `at`.
    void endMoved(qsizetype at);

private:
    struct Read;
    void enter(State state);
    std::unique_ptr<Read> endRead();
    void startSlices(std::unique_ptr<SlicedLoad> slices);
    void slicesFinished();

    QPlainTextEdit &m_box;
    State m_state = State::Idle;
    std::unique_ptr<Read> m_read;
    std::unique_ptr<SlicedLoad> m_slices;
};
