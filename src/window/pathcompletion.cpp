#include "window/pathcompletion.h"

#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>

void offerPathCompletion(QLineEdit &pathBox)
{
    pathBox.setPlaceholderText(QLineEdit::tr("Path of a text file"));

    // The model lists folders on a thread of its own, so a slow or missing
    // folder delays the offer, never the window.
    auto *folders = new QFileSystemModel(&pathBox);
    // Hidden entries are left out, as file managers and shells leave them
    // out until asked.
    folders->setFilter(QDir::AllDirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // Without a root path the model lists nothing at all.
    folders->setRootPath(QString());

    auto *completer = new QCompleter(folders, &pathBox);
    // File names on Linux differ by case alone.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    pathBox.setCompleter(completer);

    // The completer offers only what the model has listed, and asks it to
    // list nothing: the folder being typed in is asked for here.
    QObject::connect(&pathBox, &QLineEdit::textEdited, folders, [folders](const QString &text) {
        const QModelIndex folder = folders->index(text.left(text.lastIndexOf(u'/') + 1));
        if (folder.isValid() && folders->canFetchMore(folder))
            folders->fetchMore(folder);
    });
}
