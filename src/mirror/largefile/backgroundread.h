#pragma once

#include "mirror/bytecheckpoints.h"

#include "mirror/preparedtext.h"
#include "mirror/unwrittenedits.h"
#include "platform/codepage/codepage.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FileSlot;
class QThread;

// Reads an open file and prepares its text for the box on a thread of its
// own. For a file of a hundred megabytes that is seconds of reading,
// decoding and mapping, in which the window would otherwise neither repaint
// nor move.
//
// A text that shares little with the box's comes in parts of whole lines,
// the first of them within moments, so that the box can take each while the
// next is decoded. The file is read a part at a time too, and each part's
// bytes packed as it is decoded: neither the file's bytes nor its text are
// ever held whole beside the box's document, and the read keeps only a few
// parts ahead of what the box has taken. One that shares more comes whole,
// to be compared with the box's.
//
// Only the file and the text are touched on that thread; the signals are
// told on the thread that started the read.
class BackgroundRead : public QObject
{
    Q_OBJECT

public:
    // Reads the first `length` bytes of the file, which it closes when done.
    // `shown` are the bytes the box shows now. With `unwritten`, the box
    // holds edits the file lacks, where it differs from its base: they are
    // merged with the file's bytes as read, and the text is the merge's;
    // the last `ownLastLine` bytes of `shown` are a line the user is still
    // typing, which the merge keeps whole at the end (mergeThreeWay).
    BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                   const CodePage &codePage, std::optional<UnwrittenEdits::Stretch> unwritten,
                   qsizetype ownLastLine = 0, QObject *parent = nullptr);
    // Stops the thread at its next part, and waits for it.
    ~BackgroundRead() override;

    // The box has taken the first `units` of the parts' text; from any
    // thread.
    void taken(qsizetype units);

signals:
    // The file no longer has `length` bytes to read.
    void failed();
    // Told before the text of a merge: where its bytes differ from the
    // file's, the base of the edits the file still lacks (none: the file
    // holds the merge).
    void merged(const std::optional<UnwrittenEdits::Stretch> &base);
    // The whole text. After parts, it replaces them: they were cut where
    // the text could not be cut after all.
    void prepared(const PreparedText &text);
    // The text in parts of box form, each of whole lines. Started: the
    // first, and the whole text's expected length. Grown: the next. Ended:
    // the count of byte escapes in all the parts, their checkpoints and
    // their bytes, packed. A file that no longer has `length` bytes once
    // parts went into the box ends the parts where it stopped, with no
    // state: the box shows the bytes read, and the next tick the change.
    void partsStarted(LineEnd lineEnd, const QString &part, qint64 expectedTotal);
    void partsGrew(const QString &part, qint64 expectedTotal);
    void partsEnded(qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints,
                    const PackedBytes &bytes, const std::optional<FileState> &fileState);

private:
    // What the parts handed over so far hold.
    struct Sent
    {
        qsizetype units = 0;
        qsizetype byteEscapes = 0;
        std::vector<ByteCheckpoint> checkpoints;
        PackedBytes bytes;
    };
    // Where the parts' bytes come from: the file, or a merge held whole.
    struct Source
    {
        std::function<std::optional<QByteArray>(qint64 from, qint64 n)> readAt;
        std::function<std::optional<FileState>()> settledState;
    };
    void run(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage);
    void runMerging(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage,
                    const UnwrittenEdits::Stretch &unwritten, qsizetype ownLastLine);
    // False when the text is to come whole after all; `whole` then holds
    // all its bytes where they were read already.
    bool readInParts(const Source &source, qint64 length, const CodePage &codePage, Sent &sent,
                     QByteArray &whole);
    // Ends the parts with those sent, or tells that the read failed where
    // none were.
    void endParts(Sent &sent, const std::optional<FileState> &fileState);
    // Decodes the whole text and hands it over, unless the read is to stop.
    void sendWhole(QByteArray bytes, const CodePage &codePage, const std::optional<FileState> &fileState);
    // Waits until the box has taken enough of the `handedOver` units that
    // the next part may follow; false once the read is to stop.
    bool waitForRoom(qsizetype handedOver);
    template<typename Post>
    void post(Post &&post);

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    std::mutex m_takenLock;
    std::condition_variable m_takenMore;
    qsizetype m_taken = 0;
};
