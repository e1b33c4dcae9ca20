#include "platform/system/journalfolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folder, with any parents it lacks, for the user alone, as the
// desktop's base directory rules ask of the state folder.
bool makeFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        return slash > 0 && makeFolder(path.left(slash)) && ::mkdir(path.constData(), 0700) == 0;
    }
    return errno == EEXIST;
}

} // namespace

std::optional<QByteArray> journalFolderPath()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    // A relative path is ignored, as the desktop's rules have it.
    if (base.isEmpty() || !base.startsWith('/')) {
        const QByteArray home = QFile::encodeName(QDir::homePath());
        if (home.isEmpty())
            return std::nullopt;
        base = home + "/.local/state";
    }
    return base + "/sablewick";
}

std::optional<QByteArray> journalFolder()
{
    const std::optional<QByteArray> path = journalFolderPath();
    if (!path)
        return std::nullopt;
    const QByteArray &folder = *path;
    if (!makeFolder(folder))
        return std::nullopt;
    // A folder someone else owns, or a link to one, could be read or
    // replaced by them; one the user made looser is made private again.
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QByteArray journalName(quint64 device, quint64 inode)
{
    return QByteArray::number(device) + '-' + QByteArray::number(inode) + ".journal";
}
