#pragma once

#include "mirror/bytecheckpoints.h"

#include "mirror/preparedtext.h"
#include "mirror/unwrittenedits.h"
#include "platform/codepage/codepage.h"

#include <QObject>

#include <atomic>
#include <memory>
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
// next is decoded. One that shares more comes whole, to be compared with
// the box's.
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
    // merged with the file's bytes as read, and the text is the merge's.
    BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const PackedBytes &shown,
                   const CodePage &codePage, std::optional<UnwrittenEdits::Stretch> unwritten,
                   QObject *parent = nullptr);
    // Stops the thread at its next part, and waits for it.
    ~BackgroundRead() override;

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
    // The text in parts, written into `text` as they are decoded, with room
    // to spare. Started: the first `available` units of box form. Grown: more units are there, and the whole
    // text's expected length. Ended: the box form's length, the count of byte escapes in it, its checkpoints
    // and the bytes, packed; the thread no longer touches the text.
    void partsStarted(LineEnd lineEnd, const QString &text, qsizetype available, qint64 expectedTotal);
    void partsGrew(qsizetype available, qint64 expectedTotal);
    void partsEnded(qsizetype length, qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints,
                    const PackedBytes &bytes, const std::optional<FileState> &fileState);

private:
    void run(FileSlot &file, qint32 length, const PackedBytes &shown, const CodePage &codePage,
             const std::optional<UnwrittenEdits::Stretch> &unwritten);
    bool readInParts(const QByteArray &bytes, const CodePage &codePage,
                     const std::optional<FileState> &fileState);
    template<typename Post>
    void post(Post &&post);

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
};
