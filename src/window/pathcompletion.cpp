#include "window/pathcompletion.h"

#include "platform/codepage/codepage.h"
#include "platform/handedover.h"
#include "platform/system/nativepath.h"

#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QThread>

#include <dirent.h>
#include <memory>

namespace {

// The full path an offered name puts into the box when picked.
constexpr int pathRole = Qt::UserRole;
constexpr qint64 relistAfterMs = 2000;

// The names a folder holds, each as the code page reads its bytes, so that
// a name with a byte that is no character there still names its file.
// Hidden entries are left out, as file managers and shells leave them out
// until asked.
QStringList namesIn(const QByteArray &folder)
{
    QStringList names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    const CodePage codePage = CodePage::system();
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(codePage.decode(entry->d_name));
    }
    ::closedir(dir);
    names.sort();
    return names;
}

// Lists the folder being typed in on a thread of its own, so that a slow or
// missing folder delays the offer, never the window.
class FolderOffer : public QObject
{
public:
    FolderOffer(QLineEdit &pathBox, QCompleter &completer, QStandardItemModel &names)
        : QObject(&pathBox), m_pathBox(pathBox), m_completer(completer), m_names(names)
    {
    }

    void typed(const QString &text)
    {
        const QString folder = text.left(text.lastIndexOf(u'/') + 1);
        // A folder's names are asked for again once they may have changed.
        if (folder.isEmpty() || (folder == m_asked && !m_askedAt.hasExpired(relistAfterMs)))
            return;
        m_asked = folder;
        m_askedAt.start();
        const std::optional<QByteArray> native = nativePath(folder);
        if (!native)
            return;
        auto listed = std::make_shared<QStringList>();
        QThread *lister = QThread::create([listed, native = *native] {
            *listed = namesIn(native);
            handOverAtEnd(listed.get());
        });
        connect(lister, &QThread::finished, this, [this, folder, listed] {
            takeOverAfterWait(listed.get());
            take(folder, *listed);
        });
        connect(lister, &QThread::finished, lister, &QObject::deleteLater);
        lister->start();
    }

private:
    void take(const QString &folder, const QStringList &listed)
    {
        if (folder != m_asked)
            return;
        QList<QStandardItem *> items;
        items.reserve(listed.size());
        for (const QString &name : listed) {
            auto *item = new QStandardItem(name);
            item->setData(folder + name, pathRole);
            items.append(item);
        }
        m_names.clear();
        m_names.appendColumn(items);
        // A folder listed only after the user has moved on must not open the
        // list: it would take the keys meant for the content box.
        if (m_pathBox.hasFocus() && m_pathBox.text().startsWith(folder)) {
            m_completer.setCompletionPrefix(m_pathBox.text());
            m_completer.complete();
        }
    }

    QLineEdit &m_pathBox;
    QCompleter &m_completer;
    QStandardItemModel &m_names;
    QString m_asked;
    QElapsedTimer m_askedAt;
};

} // namespace

void offerPathCompletion(QLineEdit &pathBox)
{
    pathBox.setPlaceholderText(QLineEdit::tr("Path of a text file"));

    auto *names = new QStandardItemModel(&pathBox);
    auto *completer = new QCompleter(names, &pathBox);
    completer->setCompletionRole(pathRole);
    // File names on Linux differ by case alone.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    pathBox.setCompleter(completer);

    // The completer offers only the names of the folder last listed; the
    // folder being typed in is asked for here.
    auto *offer = new FolderOffer(pathBox, *completer, *names);
    QObject::connect(&pathBox, &QLineEdit::textEdited, offer, &FolderOffer::typed);
}
