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
// Asked to (EndFirst::Yes), it tells the end of a file of four parts or
// more right after the first part: the end of a log is where the user
// reads and types, and the box can show it long before the lines between
// are in. For that the rest of the file is read at once, its bytes packed,
// and the parts between come from those bytes rather than from the file:
// the program may write at the file's end meanwhile, and the text the box
// gets must be that of the bytes read. What is told of a text in parts, in
// order, on the window's thread:
//
//   partsStarted, then
//     tailRead, where the file's last 64 KiB hold a line start, then
//     partsGrew for each next part, up to the tail's start or the file's end,
//   then one of:
//     partsEnded: all the text is told, with the file's state once all of
//       it was read where it had settled by then;
//     partsEnded with no state, never after a tail: the file shrank before
//       all of it was read;
//     prepared: the text could not be cut after all, and comes whole in
//       place of the parts and the tail (line ends that disagree once all
//       is counted give way so only where no tail was told: the box may
//       hold keys there);
//     nothing, once the read is to stop (the destructor).
//
// A text that comes whole tells prepared, or failed where the file is
// short; a merge tells merged first, then its text as any other but never
// a tail: it is made of all its bytes anyway, and of the box's edits.
//
// Only the file and the text are touched on that thread; the signals are
// told on the thread that started the read.
class BackgroundRead : public QObject
{
    Q_OBJECT

public:
    // Whether whoever takes the parts takes the file's end before them
    // (tailRead); if not, the parts go on to the file's end.
    enum class EndFirst : bool { No, Yes };

    // Reads the first `length` bytes of the file, which it closes when done.
    // `shown` are the bytes the box shows now. With `unwritten`, the box
    // holds edits the file lacks, where it differs from its base: they are
    // merged with the file's bytes as read, and the text is the merge's;
    // the last `ownLastLine` bytes of `shown` are a line the user is still
    // typing, which the merge keeps whole at the end (mergeThreeWay).
    BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                   const CodePage &codePage, std::optional<UnwrittenEdits::Stretch> unwritten,
                   qsizetype ownLastLine = 0, QObject *parent = nullptr, EndFirst endFirst = EndFirst::No);
    // Stops the thread at its next part, and waits for it.
    ~BackgroundRead() override;

    // The file's end, bytes [offset, length) from a line start on, in box
    // form, told after the first part. Its checkpoints count from its own
    // start (position 0 is boxText's first unit, offset 0 the byte at
    // `offset`), the one at (0, 0) left out. `bytes` are all the file's
    // bytes as read, packed: the parts' text and the tail's are theirs.
    struct Tail
    {
        QString boxText;
        qint64 offset = 0;
        qsizetype byteEscapes = 0;
        std::vector<ByteCheckpoint> checkpoints;
        PackedBytes bytes;
        // The file's state once they were read, when it had settled.
        std::optional<FileState> fileState;
    };

    // The box has taken the first `units` of the parts' text (the tail is
    // not a part); from any thread.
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
    // first, and the whole text's expected length. Grown: the next, which
    // goes after the parts before it and before the tail. Ended: the count
    // of byte escapes in all the parts, their checkpoints (positions in the
    // parts' text, the tail's left out) and the bytes, packed: all the
    // file's when a tail was told, else the parts'. A file that no longer
    // has `length` bytes once parts went into the box ends the parts where
    // it stopped, with no state: the box shows the bytes read, and the next
    // tick the change. The expected length is the whole text's, the tail's
    // included; the last part's is exact.
    void partsStarted(LineEnd lineEnd, const QString &part, qint64 expectedTotal);
    void tailRead(const BackgroundRead::Tail &tail);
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
        // The file's state once they were read, when it had settled.
        std::optional<FileState> fileState;
    };
    // Where the parts' bytes come from: the file, or a merge held whole.
    struct Source
    {
        std::function<std::optional<QByteArray>(qint64 from, qint64 n)> readAt;
        std::function<std::optional<FileState>()> settledState;
    };
    void run(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage,
             EndFirst endFirst);
    void runMerging(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage,
                    const UnwrittenEdits::Stretch &unwritten, qsizetype ownLastLine);
    // False when the text is to come whole after all; `whole` then holds
    // all its bytes where they were read already.
    bool readInParts(const Source &source, qint64 length, const CodePage &codePage, EndFirst endFirst,
                     Sent &sent, QByteArray &whole);
    // `held`, then the source's bytes [from, length), read a piece at a
    // time; nothing when the read failed or is to stop.
    std::optional<PackedBytes> readRest(const Source &source, PackedBytes held, qint64 from,
                                        qint64 length) const;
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

Q_DECLARE_METATYPE(BackgroundRead::Tail)
