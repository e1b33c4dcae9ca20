#pragma once

#include <QString>

#include <optional>

class QAbstractScrollArea;
class QLineEdit;
class QMimeData;
class QWidget;

// A file dropped anywhere on the window (on either box or between them)
// names the file to keep in step: its path goes into the path box as if it
// had been typed, and nothing reaches the content box, so the drop by itself
// saves nothing. Plain text dragged in goes on to the box under it as
// before. A drag whose first URL is not a file on this machine is refused.
void takeFileDrops(QWidget &window, QLineEdit &pathBox, QAbstractScrollArea &contentBox);

// The local path of the first URL a drag carries, in the form the path box
// holds paths; none when the drag carries no URL or the first is not a
// local file.
std::optional<QString> droppedFilePath(const QMimeData &data);
