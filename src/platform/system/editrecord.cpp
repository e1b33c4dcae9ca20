/*
 * Keeps one edit per path as a small binary file in a folder, guarded by a checksum. A write
 * serializes the record, syncs it under a temporary name and renames it into place; a read takes
 * the bytes back through the checksum, the header and a range check, and gives nothing if one of
 * them fails. Writing, reading and removing derive the file's name from the path in the same way,
 * so they need the same folder and the same path bytes to meet.
 */
#include "platform/system/editrecord.h"

#include "platform/system/wholeio.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr quint32 magic = 0x53424544; // "SBED"
constexpr quint32 version = 1;

QByteArray checksum(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

// The fields go out in the order parsed() reads them: a change to one needs the same change in the
// other, and a new version so that older records are refused.
QByteArray serialized(const EditRecord &r)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << magic << version << r.path << r.baseSize << bool(r.baseState);
    // An unknown state is written as default values, which keeps the layout fixed; the flag before
    // it tells the two cases apart.
    const FileState state = r.baseState.value_or(FileState{});
    out << state.device << state.inode << state.size << state.modifiedNs << state.changedNs;
    out << r.contextFrom << r.context << r.from << r.to << r.replacement;
    return payload + checksum(payload);
}

std::optional<EditRecord> parsed(const QByteArray &bytes)
{
    constexpr qsizetype sumSize = 32;
    // An empty or very short file stops here, before the subtraction below could give a negative
    // length.
    if (bytes.size() < sumSize)
        return std::nullopt;
    const QByteArray payload = bytes.first(bytes.size() - sumSize);
    if (checksum(payload) != bytes.last(sumSize))
        return std::nullopt;
    QDataStream in(payload);
    quint32 readMagic = 0;
    quint32 readVersion = 0;
    EditRecord r;
    bool hasState = false;
    FileState state;
    in >> readMagic >> readVersion >> r.path >> r.baseSize >> hasState;
    in >> state.device >> state.inode >> state.size >> state.modifiedNs >> state.changedNs;
    in >> r.contextFrom >> r.context >> r.from >> r.to >> r.replacement;
    if (in.status() != QDataStream::Ok || readMagic != magic || readVersion != version)
        return std::nullopt;
    if (hasState)
        r.baseState = state;
    // The changed bytes must lie within the context, and the context within the base. With
    // contextFrom 100, 50 bytes of context and baseSize 150, a change from 120 to 130 passes,
    // while one ending at 151 is refused.
    const bool placed = 0 <= r.contextFrom && r.contextFrom <= r.from && r.from <= r.to
            && r.to <= r.contextFrom + r.context.size() && r.contextFrom + r.context.size() <= r.baseSize;
    if (!placed)
        return std::nullopt;
    return r;
}

QByteArray recordPath(const QByteArray &folder, const QByteArray &path)
{
    return folder + '/' + editRecordName(path);
}

} // namespace

QByteArray editRecordName(const QByteArray &path)
{
    // FNV-1a: a number, steady from one run to the next, unlike qHash's.
    quint64 hash = 14695981039346656037ULL;
    for (const char c : path) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and flip
        // the upper bits too.
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return QByteArray::number(hash) + ".edit";
}

bool writeEditRecord(const QByteArray &folder, const EditRecord &record)
{
    const QByteArray target = recordPath(folder, record.path);
    const QByteArray fresh = target + ".new";
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Synced before the rename: after a power loss the name holds the old
    // record or the new one, never an empty file.
    const QByteArray bytes = serialized(record);
    const bool written = writeFileAt(fd, bytes.constData(), bytes.size(), 0) && ::fdatasync(fd) == 0;
    // Closing comes first in the condition, so the descriptor is released even after a failed
    // write.
    if (::close(fd) != 0 || !written || ::rename(fresh.constData(), target.constData()) != 0) {
        ::unlink(fresh.constData());
        return false;
    }
    // The rename is an entry in the folder, which needs a sync of its own to reach the disk. A
    // failure here leaves the result true, as the record is already in place.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<EditRecord> readEditRecord(const QByteArray &folder, const QByteArray &path)
{
    const int fd = ::open(recordPath(folder, path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the loop as the file's end does; bytes cut short then fail the
        // checksum.
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    std::optional<EditRecord> record = parsed(bytes);
    // Two paths can hash to the same name, so the record's own path decides.
    if (!record || record->path != path)
        return std::nullopt;
    return record;
}

bool removeEditRecord(const QByteArray &folder, const QByteArray &path)
{
    return ::unlink(recordPath(folder, path).constData()) == 0 || errno == ENOENT;
}
