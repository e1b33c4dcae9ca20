#pragma once

#include "platform/system/fileidentity.h"

#include <QByteArray>

#include <optional>

// Where the rollback journals live: $XDG_STATE_HOME/sablewick, by default
// ~/.local/state/sablewick, made readable by the user alone, since a journal
// holds bytes of the files it guards.
//
// A journal is named by its file's device and inode numbers only: no part
// of a path, which could lead the name out of the folder, goes into it.
std::optional<QByteArray> journalFolder();
// Where that folder is, without making or checking it: enough to look for
// a journal, which is then opened through journalFolder().
std::optional<QByteArray> journalFolderPath();
QByteArray journalName(quint64 device, quint64 inode);
// The suffix of a journal whose proof failed, kept beside the folder's
// live ones for a person to look at, never applied.
inline constexpr char setAsideSuffix[] = ".set-aside";
