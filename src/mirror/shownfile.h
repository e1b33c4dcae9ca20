#pragma once

#include "platform/system/filelookup.h"
#include "platform/system/filestate.h"

#include <QString>

#include <optional>
#include <utility>

// The file whose text the box shows: the path it was typed as, and which
// file stood there when the program last read or wrote it. A file is its
// device and inode, not only its path: another file moved or linked to the
// path is not this one, whatever its length. It is shown at the next tick,
// and no edit goes into it before.
class ShownFile
{
public:
    const QString &path() const { return m_path; }
    // The file's state when the program last read or wrote it: any other
    // state means that another program has written it since. Empty while no
    // file is shown, and once the one shown has stayed missing for a whole
    // tick: the box's text may make it anew then.
    const std::optional<FileState> &state() const { return m_state; }

    void set(const QString &path, const std::optional<FileState> &state)
    {
        m_path = path;
        m_state = state;
        m_missing = false;
    }
    void setState(const std::optional<FileState> &state) { set(m_path, state); }

    // Whether the lookup of the path finds this file there.
    bool isAt(const FileLookup &found) const
    {
        return m_state && found.state && found.state->sameFileAs(*m_state);
    }
    // A tick's look at the path. A tool that puts a file back deletes it and
    // makes it anew at once: only a file missing at two ticks in a row is
    // gone.
    void lookedAt(const FileLookup &found)
    {
        if (found.exists)
            m_missing = false;
        else if (std::exchange(m_missing, true))
            m_state.reset();
    }

private:
    QString m_path;
    std::optional<FileState> m_state;
    bool m_missing = false;
};
