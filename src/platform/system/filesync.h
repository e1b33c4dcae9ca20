#pragma once

#include <QStringList>

// Makes what was written to these files reach the disk, on a thread of its
// own: a sync can wait for the disk for long, and the window must not. Each
// file is opened afresh by its path, so nothing stays open between events.
//
// Until it has run, a power loss can still lose what the page cache holds.
void syncToDisk(const QStringList &paths);
