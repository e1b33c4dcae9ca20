/*
 * Queues one pool job per path, each owning its copy of the path and its own short-lived open
 * file.
 */
#include "platform/system/filesync.h"

#include "platform/handedover.h"
#include "platform/system/fileslot.h"

#include <QThreadPool>

void syncToDisk(const QStringList &paths)
{
    for (const QString &path : paths) {
        QThreadPool::globalInstance()->start(HandedOver([path] {
            FileSlot slot;
            if (slot.openForBytes(path))
                slot.syncData();
        }));
    }
}
