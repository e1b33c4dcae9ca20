#pragma once

#include <QByteArray>

class BoxContent;
class QPlainTextEdit;

// Makes the box show the text of `fileBytes`, changing only the part that
// differs, with the box disabled meanwhile so that the save takes the
// change for the program's own. With keepUndo the change is one step the
// user can undo; without it the undo history is cleared.
void showInBox(QPlainTextEdit &box, BoxContent &content, const QByteArray &fileBytes, bool keepUndo);

// Another program's change to the document, from the base to `fileBytes`,
// merged with the user's edits that the file does not hold yet.
QByteArray mergedWithBox(const BoxContent &content, const QByteArray &fileBytes);
