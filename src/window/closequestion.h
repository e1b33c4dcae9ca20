#pragma once

#include <QString>

class QWidget;

// The program's one question: the window is being closed while the file
// lacks the last edit. True when the user chooses to close and drop the
// edit; keeping the window open is the default.
bool askToDropUnsavedEdit(QWidget *window, const QString &path, const QString &reason);
