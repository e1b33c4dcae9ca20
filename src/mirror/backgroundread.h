#pragma once

#include "mirror/preparedtext.h"
#include "platform/codepage.h"

#include <QObject>

#include <memory>
#include <optional>

class FileSlot;
class QThread;

// Reads an open file and prepares its text for the box on a thread of its
// own. For a file of a hundred megabytes that is seconds of reading,
// decoding and mapping, in which the window would otherwise neither repaint
// nor move.
//
// Only the file and the text are touched on that thread; done() is told on
// the thread that started the read, which takes the text from there.
class BackgroundRead : public QObject
{
    Q_OBJECT

public:
    // Reads the first `length` bytes of the file, which it closes when done.
    BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const CodePage &codePage,
                   QObject *parent = nullptr);
    // Waits for the read to end: the thread writes into this object.
    ~BackgroundRead() override;

    // After done(): the text, or nothing when the file could not be read.
    std::optional<PreparedText> take() { return std::move(m_text); }

signals:
    void done();

private:
    std::unique_ptr<QThread> m_thread;
    std::optional<PreparedText> m_text;
};
