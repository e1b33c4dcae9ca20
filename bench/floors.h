#pragma once

// The floors: the cheapest thing that could do each figure's job, measured
// beside it in the same run on the same data.

#include "subjects.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QWidget>

namespace bench {

// The whole file, the plain way: open, one read into a buffer of its size,
// close. The floor of every reload.
QByteArray readFile(const QByteArray &nativePath);

// The floor of a save: the file's whole new text written over it. Opening
// is inside, as it is inside the program's save.
void rewriteWhole(const QByteArray &nativePath, const QByteArray &bytes);

// The floor's box: a plain QPlainTextEdit, placed and set up like the
// program's, with nothing connected to it.
struct BareBox
{
    explicit BareBox(const Shape &shape) : box(new QPlainTextEdit(&window))
    {
        window.resize(shape.window);
        likeContentBox(box, shape);
        window.show();
    }
    QWidget window;
    QPlainTextEdit *box;
};

} // namespace bench
