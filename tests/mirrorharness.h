#pragma once

#include "mirror/mirroredbox.h"
#include "mirror/filemirror.h"
#include "platform/codepage/codepage.h"
#include "platform/box/contentbox.h"

// The mirror wired to a content box as the window wires it, for tests that
// name the code page. Each edit and each tick waits for the writer, so that
// a test reads the file as the user's keys left it.
struct MirrorHarness
{
    MirrorHarness(const QString &filePath, const QByteArray &codePage)
        : path(filePath), mirror(&box, CodePage(codePage)), content(mirror.content())
    {
        box.setLineEndSource([this] { return content.lineEnd(); });
        QObject::connect(&box, &QPlainTextEdit::textChanged, &box, [this] {
            mirror.edit(path);
            mirror.settle();
        });
    }

    void tick()
    {
        mirror.tick(path);
        mirror.settle();
    }

    qint32 loadedLength() const { return mirror.loadedLength(); }

    QString path;
    ContentBox box;
    FileMirror mirror;
    MirroredBox &content;
};
