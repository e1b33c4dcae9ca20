#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <QtGlobal>

// The program's one file slot. Every open, read, write and close goes
// through it, and it closes whatever it holds when it goes out of scope, so
// no file stays open past the handler that opened it.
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

    // Which file is open, whatever path led to it: device and inode.
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileId &) const = default;
    };
    std::optional<FileId> fileId() const;

    // Opens the file at the path for reading its bytes from the first one.
    bool openForBytes(const QString &path);

    // The first n bytes of the open file. Fewer than n bytes in the file is
    // a failed read; n = 0 gives no bytes. They come with room to grow:
    // kept as what the box shows, they change with every edit, and growing
    // a full buffer would copy all of it.
    std::optional<QByteArray> readBytes(qint32 n);

    // How many of the open file's first bytes equal the start of `bytes`,
    // reading no further than the first difference.
    std::optional<qint64> commonPrefix(QByteArrayView bytes) const;

    // Opens the file at the path for rewriting it, creating it when it is
    // missing. Nothing in the file changes yet.
    bool openForOutput(const QString &path);

    // Makes the open file hold exactly these bytes, in place: same inode,
    // so hard links, permissions and other programs' handles stay valid.
    // The new size is reserved before any byte changes, so a full disk or a
    // size limit leaves the file as it was; a write that fails part way puts
    // back what the file held before. Returns false when the file does not
    // hold the bytes afterwards.
    bool writeText(const QByteArray &bytes);

    // Closes the slot; false when the system reported an error on close.
    // A file this slot created is removed again when nothing could be
    // written to it.
    bool closeAll();

private:
    // Takes the descriptor into the slot when it is a regular file, and
    // closes it otherwise.
    bool keepIfRegular(int fd);
    std::optional<qint64> commonPrefix(QByteArrayView bytes, qint64 fileSize) const;
    bool readAt(char *into, qint64 size, qint64 offset) const;
    std::optional<QByteArray> readBytesAt(qint64 offset, qint64 n, qint64 room = 0) const;
    bool writeAt(const char *data, qint64 size, qint64 offset);

    int m_fd = -1;
    QByteArray m_createdPath;
    bool m_written = false;
};
