#pragma once

#include <QString>

#include <optional>
#include <QtGlobal>

class MirroredBox;
class QPlainTextEdit;
struct FileLookup;

// One tick of the reload: when the file at the path, as `found` there, is
// an ordinary file whose size differs from loadedLength, or another file
// than the box shows, shows its text in the box, reading no more of it than
// it must.
//
// loadedLength is the size at which the reload last took the file up,
// shown or not: it is set as soon as a tick has a fresh size for a changed
// file, before the file is opened. When the box's own file then cannot be
// opened, read or given memory at that size, the reload tries it again
// once its size changes, not at every tick; another file is tried at every
// tick until it is shown.
//
// Returns why the file cannot be shown, when this tick finds that it
// cannot: it is larger than the program's sizes reach, or than the memory
// it can have; it cannot be opened or read; it is a device, a FIFO or a
// socket, or a file the system makes as it is read. Its bytes are then
// neither read nor written.
std::optional<QString> reloadOnChange(const QString &path, const FileLookup &found, QPlainTextEdit &box,
                                      MirroredBox &content, qint32 &loadedLength);

// The same tick while the box holds edits its file lacks: the writer merges
// them with whatever changed in the file and shows that, so the reload only
// takes the file up at its new size, without reading it.
void takeUpLength(const FileLookup &found, qint32 &loadedLength);
