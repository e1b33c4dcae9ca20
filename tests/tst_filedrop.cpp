/*
 * Sends synthetic drag events to a real main window and checks what ends up in the path box, the
 * content box and the files on disk. Table rows describe the payload, the widget under the pointer
 * and the expected result; one helper builds the mime data and another plays the events. The order
 * matters: a file is loaded by setting its path and running a timer tick by hand, then comes the
 * drop, and a second tick reads the dropped path. A smaller table checks how a path is taken from
 * URLs without a window.
 */
#include "fixtures.h"
#include "formsettle.h"
#include "window/filedrop.h"
#include "window/formmain.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <memory>

// A file dropped on the window is opened the way a typed path is; text
// dropped on the content box is an edit like any other.
class tst_FileDrop : public QObject
{
    Q_OBJECT

private slots:
    void drop_data();
    void drop();
    void droppedFilePath_data();
    void droppedFilePath();
    void nameWithAByteThatIsNoCharacterOpens();
};

namespace {

// Where the events are sent; drop() turns each value into a widget and a point in that widget's
// own coordinates.
enum class Target { ContentBox, PathBox, BetweenBoxes };

// The three events of a drag that ends in a drop, as the toolkit delivers
// them to the widget under the pointer. True when the drop was taken.
bool dragAndDrop(QWidget *target, const QPoint &pos, const QMimeData &data, Qt::DropActions actions,
                 Qt::DropAction *taken)
{
    // A refusal here or at the move ends the drag, so no drop event is sent and *taken keeps the
    // caller's value.
    QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    *taken = drop.dropAction();
    return drop.isAccepted();
}

// The caller owns the result. An empty list or text leaves that format unset, so a row can offer
// URLs alone, text alone or both.
QMimeData *mimeOf(const QList<QUrl> &urls, const QString &text)
{
    auto *data = new QMimeData;
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    return data;
}

} // namespace

// Lets QTest store Target in a table column and QFETCH it. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Target)

void tst_FileDrop::drop_data()
{
    // Names of files in the test's folder; "open.txt" is the one loaded.
    QTest::addColumn<QStringList>("files");
    // Added to the drop as a URL just as written, whereas the names in "files" are first created
    // on disk and made into local URLs.
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Target>("target");
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<QString>("pathBox"); // file name, or "" for unchanged
    // Expected right after the drop, before the next tick, and also what open.txt must hold on
    // disk. A row that opens another file therefore still expects the loaded text here.
    QTest::addColumn<QString>("boxText");

    const QString loaded = QStringLiteral("The open file.\n");
    // The space and the non-ASCII letter show that the path comes back from the URL unescaped.
    const QString other = QStringLiteral("other file \u00fc.txt");
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QTest::newRow("file on the content box")
            << QStringList{other} << QString() << QString() << Target::ContentBox << all << other << loaded;
    QTest::newRow("file on the path box")
            << QStringList{other} << QString() << QString() << Target::PathBox << all << other << loaded;
    QTest::newRow("file between the boxes")
            << QStringList{other} << QString() << QString() << Target::BetweenBoxes << all << other << loaded;
    // File managers add the paths as text too; that text is not an edit.
    QTest::newRow("file that also carries its path as text")
            << QStringList{other} << QString() << QStringLiteral("/somewhere/other.txt") << Target::ContentBox
            << all << other << loaded;
    QTest::newRow("two files: the first") << QStringList{other, QStringLiteral("third.txt")} << QString()
                                          << QString() << Target::ContentBox << all << other << loaded;
    QTest::newRow("remote URL: ignored") << QStringList() << QStringLiteral("https://example.org/notes.txt")
                                         << QString() << Target::ContentBox << all << QString() << loaded;
    QTest::newRow("file on another host: ignored")
            << QStringList() << QStringLiteral("file://fileserver.example.org/srv/notes.txt") << QString()
            << Target::PathBox << all << QString() << loaded;
    // Taking it as a move would let the file manager delete the file.
    QTest::newRow("file offered only as a move: refused")
            << QStringList{other} << QString() << QString() << Target::ContentBox
            << Qt::DropActions(Qt::MoveAction) << QString() << loaded;
    QTest::newRow("plain text on the content box: inserted and saved")
            << QStringList() << QString() << QStringLiteral("Dropped words. ") << Target::ContentBox
            << Qt::DropActions(Qt::CopyAction) << QString()
            << QStringLiteral("Dropped words. The open file.\n");
}

void tst_FileDrop::drop()
{
    QFETCH(QStringList, files);
    QFETCH(QString, remote);
    QFETCH(QString, text);
    QFETCH(Target, target);
    QFETCH(Qt::DropActions, actions);
    QFETCH(QString, pathBox);
    QFETCH(QString, boxText);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString open = dir.filePath(QStringLiteral("open.txt"));
    const QByteArray openBytes("The open file.\n");
    QVERIFY(writeFile(open, openBytes));
    QList<QUrl> urls;
    for (const QString &name : files) {
        QVERIFY(writeFile(dir.filePath(name), "A file of another length.\n"));
        urls.append(QUrl::fromLocalFile(dir.filePath(name)));
    }
    if (!remote.isEmpty())
        urls.append(QUrl(remote));

    // Declared after the folder, so the window is destroyed before the folder is removed.
    FormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Calling the timer's slot directly loads the file now, without waiting for the event loop.
    form.Text1->setText(open);
    form.timer1Timer();
    QCOMPARE(form.Text2->toPlainText(), QString::fromUtf8(openBytes));
    form.Text2->moveCursor(QTextCursor::Start);

    QWidget *widget = nullptr;
    QPoint pos;
    switch (target) {
    case Target::ContentBox:
        // A QPlainTextEdit is a scroll area: its text lies in the viewport, which gets the drag
        // events, and cursorRect() is in viewport coordinates too.
        widget = form.Text2->viewport();
        // Before the first character, where the text goes in.
        pos = QPoint(1, form.Text2->cursorRect(form.Text2->textCursor()).center().y());
        break;
    case Target::PathBox:
        widget = form.Text1;
        pos = widget->rect().center();
        break;
    case Target::BetweenBoxes:
        widget = &form;
        // Midway between the lower edge of the path box and the top of the content box. The check
        // that no child lies there keeps the row from quietly testing one of the boxes.
        pos = QPoint(form.width() / 2, (form.Text1->geometry().bottom() + form.Text2->y()) / 2);
        QVERIFY(!form.childAt(pos));
        break;
    }

    const std::unique_ptr<QMimeData> data(mimeOf(urls, text));
    Qt::DropAction taken = Qt::IgnoreAction;
    const bool accepted = dragAndDrop(widget, pos, *data, actions, &taken);

    const bool opensFile = !pathBox.isEmpty();
    // Acceptance follows from the row: a path to open or text to insert. The move-only row has
    // neither, so it expects a refusal, while the text row has an empty pathBox and is still
    // accepted.
    QCOMPARE(accepted, opensFile || !text.isEmpty());
    if (accepted)
        QCOMPARE_NE(taken, Qt::MoveAction);
    // The path changes at once but the content does not: until the tick below, the box still shows
    // the loaded file.
    QCOMPARE(form.Text1->text(), opensFile ? dir.filePath(pathBox) : open);
    QCOMPARE(form.Text2->toPlainText(), boxText);
    // The file is compared only after settling, as an inserted text must be on disk by then.
    form.mirror().settle();
    QCOMPARE(readFile(open), boxText.toUtf8());

    // The dropped path is read at the next tick as a typed one would be.
    form.timer1Timer();
    if (opensFile)
        QCOMPARE(form.Text2->toPlainText(), QString::fromUtf8(readFile(dir.filePath(pathBox))));
    // Checked again after the tick, since switching to the dropped file must not write its content
    // into the one left behind.
    QCOMPARE(readFile(open), boxText.toUtf8());
}

void tst_FileDrop::droppedFilePath_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("path");
    QTest::newRow("none") << QList<QUrl>() << QString();
    QTest::newRow("escaped name") << QList<QUrl>{QUrl(QStringLiteral("file:///home/u/my%20notes%C3%BC.txt"))}
                                  << QStringLiteral("/home/u/my notes\u00fc.txt");
    QTest::newRow("localhost") << QList<QUrl>{QUrl(QStringLiteral("file://localhost/tmp/a.txt"))}
                               << QStringLiteral("/tmp/a.txt");
    // The first URL decides: the local one behind it is not used instead.
    QTest::newRow("first is remote") << QList<QUrl>{QUrl(QStringLiteral("sftp://host/a.txt")),
                                                    QUrl::fromLocalFile("/tmp/b")}
                                     << QString();
}

void tst_FileDrop::droppedFilePath()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, path);
    QMimeData data;
    data.setUrls(urls);
    // The leading :: is needed because the test slot of the same name hides the free function. A
    // missing path becomes an empty string, which is how the rows write it.
    QCOMPARE(::droppedFilePath(data).value_or(QString()), path);
}

// A file manager hands over the name's bytes, escaped in the URL: a byte
// that is no character in the code page still names the file.
void tst_FileDrop::nameWithAByteThatIsNoCharacterOpens()
{
    // Declared before the guard that deletes the file, so the guard runs first and the folder is
    // empty when its own removal comes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Kept as bytes throughout: \xE9 followed by a dot is not valid UTF-8, so a QString could not
    // carry the name unchanged.
    const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9.txt";
    const QByteArray bytes("Dropped by its bytes.\n");
    FILE *file = std::fopen(native.constData(), "wb");
    QVERIFY(file);
    QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
    QCOMPARE(std::fclose(file), 0);
    // The folder cannot remove what the toolkit cannot name.
    const auto removed = qScopeGuard([&native] { std::remove(native.constData()); });

    FormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const std::unique_ptr<QMimeData> data(
            mimeOf({QUrl::fromEncoded("file://" + native.toPercentEncoding("/"))}, QString()));
    Qt::DropAction taken = Qt::IgnoreAction;
    QVERIFY(dragAndDrop(form.Text1, form.Text1->rect().center(), *data, Qt::CopyAction, &taken));
    form.timer1Timer();
    QCOMPARE(form.Text2->toPlainText(), QString::fromLatin1(bytes));
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_FileDrop)
#include "tst_filedrop.moc"
