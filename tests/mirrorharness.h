#pragma once

#include "mirror/boxcontent.h"
#include "mirror/reload.h"
#include "mirror/save.h"
#include "platform/codepage/codepage.h"
#include "platform/box/contentbox.h"

// The two directions of the mirror wired to a content box, as the window
// wires them, for tests that name the code page.
struct MirrorHarness
{
    MirrorHarness(const QString &filePath, const QByteArray &codePage)
        : path(filePath), content(&box, CodePage(codePage))
    {
        box.setLineEndSource([this] { return content.lineEnd(); });
        QObject::connect(&box, &QPlainTextEdit::textChanged, &box,
                         [this] { saveOnEdit(path, box, content); });
    }

    void tick()
    {
        reloadOnChange(path, box, content, loadedLength);
        retryUnwritten(box, content);
    }

    QString path;
    ContentBox box;
    BoxContent content;
    qint32 loadedLength = 0;
};
