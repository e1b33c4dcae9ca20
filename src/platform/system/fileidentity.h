#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Which file a descriptor names, beyond its path: device and inode, and when
// the inode was made, so that a file deleted and another made with the same
// inode number is not taken for it. The birth time is 0 where the file
// system keeps none.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornNs = 0;

    bool operator==(const FileIdentity &) const = default;
};

std::optional<FileIdentity> identityOf(int fd);

// This boot's id, which changes with every start of the system: a journal
// written under another one outlived the page cache that held what the
// file's last writes had not yet put on the disk.
QByteArray currentBootId();
