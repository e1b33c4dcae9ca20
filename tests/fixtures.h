#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Small helpers for tests that work on real files.

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// As another program's append: at the file's end, whatever its length.
inline bool appendFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// For a failed check of two long texts, where QCOMPARE would show only their
// starts: their sizes, where they first differ, and a few code units of each
// from there, in hexadecimal.
inline uint codeUnit(char unit)
{
    return uchar(unit);
}
inline uint codeUnit(QChar unit)
{
    return unit.unicode();
}
template<typename Text>
QByteArray firstDifference(const Text &actual, const Text &expected)
{
    const auto units = [](const Text &text, qsizetype from) {
        QByteArray out;
        for (qsizetype i = from; i < std::min(from + 8, text.size()); ++i)
            out += QByteArray::number(codeUnit(text.at(i)), 16) + ' ';
        return out;
    };
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    return "sizes " + QByteArray::number(actual.size()) + " and " + QByteArray::number(expected.size())
            + ", first difference at " + QByteArray::number(at) + ": " + units(actual, at) + "against "
            + units(expected, at);
}

// What stands at the path itself, links not followed; zeros when nothing.
inline struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// What a path can name besides an ordinary file, each of which the program
// neither reads nor writes; makeNotOrdinaryFiles() makes them in a folder.
struct NotOrdinaryFile
{
    const char *row;
    const char *name;
};
inline constexpr NotOrdinaryFile notOrdinaryFiles[] = {
        {"hidden file", ".hidden"},
        {"directory", "folder"},
        {"FIFO", "fifo"}, // a blocking open of it would hang
};
inline const QByteArray hiddenText = "hidden text";

inline bool makeNotOrdinaryFiles(const QString &folder)
{
    const QDir dir(folder);
    return writeFile(dir.filePath(QStringLiteral(".hidden")), hiddenText)
            && dir.mkdir(QStringLiteral("folder"))
            && ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0;
}

// For the life of the object, the calling thread reads and writes files
// as their mode bits let its user, root included: it drops the rights to
// pass over them from its effective set, keeping them permitted so that it
// can take them up again. False when the system does not let it.
class WithoutAccessOverride
{
public:
    WithoutAccessOverride()
    {
        m_saved = capabilities();
        if (!m_saved)
            return;
        Capabilities lowered = *m_saved;
        lowered.data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        m_dropped = set(lowered);
    }
    ~WithoutAccessOverride()
    {
        if (m_dropped)
            set(*m_saved);
    }
    WithoutAccessOverride(const WithoutAccessOverride &) = delete;
    WithoutAccessOverride &operator=(const WithoutAccessOverride &) = delete;
    explicit operator bool() const { return m_dropped; }

private:
    struct Capabilities
    {
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    };
    static std::optional<Capabilities> capabilities()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        Capabilities caps;
        if (::syscall(SYS_capget, &header, caps.data) != 0)
            return std::nullopt;
        return caps;
    }
    static bool set(Capabilities caps)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, caps.data) == 0;
    }

    std::optional<Capabilities> m_saved;
    bool m_dropped = false;
};

// Puts a failing call in place of a real one for the life of the scope.
template<typename Call>
struct CallSwap
{
    CallSwap(Call &slot, Call replacement) : m_slot(slot), m_saved(slot) { m_slot = replacement; }
    ~CallSwap() { m_slot = m_saved; }
    Call &m_slot;
    Call m_saved;
};

// A disk with no room left, for the system call that reserves it.
inline int failingFallocate(int, int, off_t, off_t)
{
    return ENOSPC;
}

// A file system of 64 KiB of its own (tmpfs), mounted on the folder `name`
// below `parent` for the life of the object, for tests of a disk that fills
// up. Mounting needs root: where it fails, the test skips with whyNot().
class SmallDisk
{
public:
    SmallDisk(const QString &parent, const QString &name)
        : m_path(QDir(parent).filePath(name)), m_where(QFile::encodeName(m_path))
    {
        QDir(parent).mkdir(name);
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", 0, "size=64k") == 0;
        if (!m_mounted)
            m_whyNot = QStringLiteral("cannot mount a small tmpfs here: %1").arg(qt_error_string(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

private:
    QString m_path;
    QByteArray m_where;
    bool m_mounted = false;
    QString m_whyNot;
};
