/*
 * Runs one read on its own thread: the constructor starts it, and the text is left in m_text
 * before the thread's end is passed on as done().
 */
#include "mirror/backgroundread.h"

#include "platform/fileslot.h"

#include <QThread>

BackgroundRead::BackgroundRead(std::unique_ptr<FileSlot> file, qint32 length, const CodePage &codePage,
                               QObject *parent)
    : QObject(parent)
{
    // Shared rather than moved in: the thread's function is copied on its
    // way there.
    std::shared_ptr<FileSlot> shared(std::move(file));
    m_thread.reset(QThread::create([this, shared, length, codePage] {
        std::optional<QByteArray> bytes = shared->readBytes(length);
        shared->closeAll();
        if (bytes)
            m_text = prepareText(std::move(*bytes), codePage);
    }));
    // Connected before the start, so that even a very short read cannot finish unnoticed.
    connect(m_thread.get(), &QThread::finished, this, &BackgroundRead::done);
    m_thread->start();
}

BackgroundRead::~BackgroundRead()
{
    m_thread->wait();
}
