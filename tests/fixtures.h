#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

// Small helpers for tests that work on real files.

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What stands at the path itself, links not followed; zeros when nothing.
inline struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Puts a failing call in place of a real one for the life of the scope.
template <typename Call>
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
