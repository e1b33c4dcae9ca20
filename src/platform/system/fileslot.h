#pragma once

#include "platform/bytes/packedbytes.h"
#include "platform/system/filestate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cerrno>

#include <limits>
#include <optional>
#include <QtGlobal>

class PackedBytes;

// The program's one file slot. Every open of a file the box shows or a save
// writes goes through it, but the recovery's, which opens a file open here
// for reading again for writing (journalrecovery.h); the writers beside it
// work on its descriptor (descriptor()). It closes whatever it holds when
// it goes out of scope, so no file stays open past the handler, or the
// background read, that opened it.
//
// No open ever blocks: a path that names a FIFO, a device, or a file under
// another program's lease fails at once, and only a regular file is kept
// open.
class FileSlot
{
public:
    FileSlot() = default;
    ~FileSlot();
    FileSlot(const FileSlot &) = delete;
    FileSlot &operator=(const FileSlot &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Why the last open, read or write failed, in the system's own words.
    QString errorString() const;
    // Whether it failed because nothing stood at the path.
    bool failedMissing() const { return m_error == ENOENT; }

    // Opens the file at the path for reading its bytes from the first one.
    bool openForBytes(const QString &path);

    // The open file's size now: on a network file system, as its server
    // has it (freshstat.h).
    std::optional<qint64> size() const;
    // The open file's state now, the same way, and when it was opened.
    std::optional<FileState> state() const;
    const std::optional<FileState> &openedState() const { return m_openedState; }
    // Whether the open file has a known `recorded` state still: nothing
    // has written to it since, and it holds the bytes it held then.
    bool stillHas(const std::optional<FileState> &recorded) const { return recorded && state() == recorded; }
    // The same when the file was opened, as asked then: for a look that
    // reads nothing if so, one system call fewer. A write asks stillHas().
    bool openedWith(const std::optional<FileState> &recorded) const
    {
        return recorded && m_openedState == recorded;
    }
    // Moves the open file's modification time one nanosecond back, before
    // any time the system can give a later write, and returns the state it
    // then has: while the file keeps that state, nothing has written to it,
    // even within the same tick of the system's clock. Empty when the time
    // cannot be set, as in a file of another owner's.
    std::optional<FileState> stampUnwritten();
    // The open file's state, when it last changed longer ago than the
    // timestamps' granularity: any write from now on gives it another.
    // Empty for a file changed a moment ago, whose next write could keep it.
    std::optional<FileState> settledState() const;

    // The first n bytes of the open file. Fewer than n bytes in the file is
    // a failed read; n = 0 gives no bytes. They come with room to grow:
    // kept as what the box shows, they change with every edit, and growing
    // a full buffer would copy all of it.
    std::optional<QByteArray> readBytes(qint32 n);
    // The same for a read that may no longer be wanted before it ends: a
    // large file is read a piece at a time, and the read gives up between
    // pieces once `stop` is set. Empty then, with no error to tell.
    std::optional<QByteArray> readBytes(qint32 n, const std::atomic_bool &stop);
    // The n bytes from the offset on, with `room` to grow.
    std::optional<QByteArray> readBytesAt(qint64 offset, qint64 n, qint64 room = 0) const;

    // Whether the open file reads on past its first `length` bytes: a file
    // the system makes as it is read gives a size of 0 whatever it holds.
    bool readsPast(qint64 length) const { return readBytesAt(length, 1).has_value(); }

    // How many of the open file's first bytes equal the start of `bytes`,
    // reading no further than the first difference.
    std::optional<qint64> commonPrefix(QByteArrayView bytes) const;
    // The same for the file's bytes from the offset on.
    std::optional<qint64> commonPrefixAt(qint64 offset, QByteArrayView bytes) const;
    // How many bytes from offset `from` on, up to offset `to`, the open file
    // and `bytes` share, unpacking them a chunk at a time alongside the
    // file's reads.
    std::optional<qint64> commonPrefix(const PackedBytes &bytes, qint64 from = 0,
                                       qint64 to = std::numeric_limits<qint64>::max()) const;

    // Opens the file at the path for rewriting it, creating it when it is
    // missing, unless told not to. Nothing in the file changes yet.
    enum class Missing { Create, Fail };
    bool openForOutput(const QString &path, Missing missing = Missing::Create);
    // Whether that open made the file: it did not exist before.
    bool createdFile() const { return !m_createdPath.isEmpty(); }

    // The open file's descriptor and the path it was opened by, for the
    // writers beside the slot that work on the open file with calls of
    // their own (regionwrite.h, journalrecovery.h); -1 and empty when
    // nothing is open.
    int descriptor() const { return m_fd; }
    const QByteArray &openedPath() const { return m_openedPath; }
    // Tells the slot such a writer wrote the file, which it then keeps
    // even when the slot made it.
    void noteWritten() { m_written = true; }

    // Closes the slot; false when the system reported an error on close.
    // A file this slot created is removed again when nothing could be
    // written to it.
    bool closeAll();

private:
    // Takes the descriptor into the slot when it is a regular file, and
    // closes it otherwise.
    bool keepIfRegular(int fd);
    // How many of the file's `fileLength` bytes from `offset` on equal the
    // start of `bytes`.
    std::optional<qint64> commonPrefix(QByteArrayView bytes, qint64 fileLength, qint64 offset) const;
    bool fail(int error) const;

    int m_fd = -1;
    // Whether the file's size and state are asked of a server.
    bool m_network = false;
    // The file's state when it was opened.
    std::optional<FileState> m_openedState;
    mutable int m_error = 0;
    QByteArray m_createdPath;
    QByteArray m_openedPath;
    bool m_written = false;
};
