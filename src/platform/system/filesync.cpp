#include "platform/system/filesync.h"

#include "platform/system/fileslot.h"

#include <QThreadPool>

void syncToDisk(const QStringList &paths)
{
    for (const QString &path : paths) {
        QThreadPool::globalInstance()->start([path] {
            FileSlot slot;
            if (slot.openForBytes(path))
                slot.syncData();
        });
    }
}
