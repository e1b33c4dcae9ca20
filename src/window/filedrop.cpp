#include "window/filedrop.h"

#include "platform/codepage/codepage.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

namespace {

bool onThisMachine(const QUrl &url)
{
    const QString host = url.host();
    return host.isEmpty() || host == QLatin1String("localhost")
            || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// A move would let the program the file came from delete it once dropped.
std::optional<Qt::DropAction> harmlessAction(const QDropEvent &event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event.possibleActions() & action)
            return action;
    }
    return std::nullopt;
}

class FileDrop : public QObject
{
public:
    FileDrop(QLineEdit &pathBox, QObject *parent) : QObject(parent), m_pathBox(pathBox) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false; // text: the box under the drag takes it as always
        const std::optional<QString> path = droppedFilePath(*drop->mimeData());
        const std::optional<Qt::DropAction> action = harmlessAction(*drop);
        if (!path || !action) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(*action);
        drop->accept();
        if (type == QEvent::Drop)
            m_pathBox.setText(*path);
        return true;
    }

private:
    QLineEdit &m_pathBox;
};

} // namespace

std::optional<QString> droppedFilePath(const QMimeData &data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty())
        return std::nullopt;
    const QUrl &url = urls.first();
    if (!url.isLocalFile() || !onThisMachine(url) || url.path().isEmpty())
        return std::nullopt;
    // A file manager escapes the name's own bytes, which are in the system's
    // code page; read as UTF-8 they could name another file.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return CodePage::system().decode(bytes);
}

void takeFileDrops(QWidget &window, QLineEdit &pathBox, QAbstractScrollArea &contentBox)
{
    auto *filter = new FileDrop(pathBox, &window);
    // Between the boxes, the window itself is under the drag.
    window.setAcceptDrops(true);
    window.installEventFilter(filter);
    pathBox.installEventFilter(filter);
    contentBox.viewport()->installEventFilter(filter);
}
