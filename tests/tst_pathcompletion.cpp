#include "fixtures.h"
#include "platform/codepage/codepage.h"
#include "platform/system/filelookup.h"
#include "window/formmain.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The path box says what it wants while empty and offers the names that
// continue a partly typed path, without putting anything into the box that
// the user did not type or pick.
class tst_PathCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void placeholderIsNotText();
    void completion_data();
    void completion();
    void tabStillMovesToTheContentBox();
    void noListOnceThePathBoxIsLeft();

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QByteArray m_byteName; // a name with a byte that is no character
};

namespace {

QStringList offered(QCompleter *completer)
{
    QStringList names;
    QAbstractItemModel *model = completer->completionModel();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    names.sort();
    return names;
}

void typeIntoPathBox(FormMain &form, const QString &text)
{
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Text1->setFocus();
    QTRY_VERIFY(form.Text1->hasFocus());
    QTest::keyClicks(form.Text1, text);
}

} // namespace

void tst_PathCompletion::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The folder as the file system names it, as the model gives it back.
    m_folder = QDir(m_dir.path()).canonicalPath();
    for (const char *name : {"alpha.txt", "Alpine.txt", "beta.txt", ".alpha-hidden"})
        QVERIFY(writeFile(m_folder + u'/' + QLatin1String(name), "x"));
    QVERIFY(QDir(m_folder).mkpath(QStringLiteral("alphabet/inner")));
    QVERIFY(writeFile(m_folder + QStringLiteral("/alphabet/inside.txt"), "x"));
    m_byteName = QFile::encodeName(m_folder) + "/caf\xE9.txt";
    FILE *file = std::fopen(m_byteName.constData(), "wb");
    QVERIFY(file);
    QCOMPARE(std::fclose(file), 0);
}

// The folder cannot remove what the toolkit cannot name.
void tst_PathCompletion::cleanupTestCase()
{
    std::remove(m_byteName.constData());
}

void tst_PathCompletion::placeholderIsNotText()
{
    FormMain form;
    QCOMPARE(form.Text1->placeholderText(), QStringLiteral("Path of a text file"));
    QVERIFY(form.Text1->text().isEmpty());
    // The tick reads an empty path and leaves the content box alone.
    form.timer1Timer();
    QVERIFY(form.Text2->toPlainText().isEmpty());
    QCOMPARE(form.loadedLength(), 0);
}

void tst_PathCompletion::completion_data()
{
    QTest::addColumn<QString>("typed"); // after the folder's path and a slash
    QTest::addColumn<QStringList>("names");
    QTest::newRow("lower case") << QStringLiteral("al")
                                << QStringList{QStringLiteral("alpha.txt"), QStringLiteral("alphabet")};
    QTest::newRow("case counts") << QStringLiteral("Al") << QStringList{QStringLiteral("Alpine.txt")};
    QTest::newRow("inside a folder") << QStringLiteral("alphabet/i")
                                     << QStringList{QStringLiteral("inner"), QStringLiteral("inside.txt")};
    QTest::newRow("a byte that is no character")
            << QStringLiteral("caf") << QStringList{CodePage::system().decode("caf\xE9.txt")};
    QTest::newRow("hidden left out") << QStringLiteral(".al") << QStringList();
    QTest::newRow("missing folder") << QStringLiteral("no such folder/al") << QStringList();
}

void tst_PathCompletion::completion()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);

    FormMain form;
    QCompleter *completer = form.Text1->completer();
    QVERIFY(completer);
    const QString text = m_folder + u'/' + typed;
    typeIntoPathBox(form, text);

    if (names.isEmpty()) {
        // Long enough for the model's own thread to list the folder.
        QTest::qWait(500);
        QCOMPARE(offered(completer), names);
        QVERIFY(!completer->popup()->isVisible());
    } else {
        QTRY_COMPARE(offered(completer), names);
        QTRY_VERIFY(completer->popup()->isVisible());
    }
    // What a pick would put into the box names the file.
    const auto *completions = qobject_cast<QAbstractProxyModel *>(completer->completionModel());
    QVERIFY(completions);
    for (int row = 0; row < completions->rowCount(); ++row) {
        const QString path = completer->pathFromIndex(completions->mapToSource(completions->index(row, 0)));
        QVERIFY2(lookupFile(path).exists, qPrintable(path));
    }
    // Offered, not written: the box holds what was typed.
    QCOMPARE(form.Text1->text(), text);
}

void tst_PathCompletion::tabStillMovesToTheContentBox()
{
    FormMain form;
    const QString text = m_folder + QStringLiteral("/al");
    typeIntoPathBox(form, text);
    QTRY_VERIFY(form.Text1->completer()->popup()->isVisible());

    // The open list has the keyboard, as it has when a user presses Tab.
    QWidget *keyboard = QApplication::activePopupWidget();
    QVERIFY(keyboard);
    QTest::keyClick(keyboard, Qt::Key_Tab);
    QTRY_VERIFY(form.Text2->hasFocus());
    QVERIFY(!form.Text1->completer()->popup()->isVisible());
    QCOMPARE(form.Text1->text(), text);
}

// A folder listed only after the user has moved on must not open the list:
// it would take the keys meant for the content box into the path.
void tst_PathCompletion::noListOnceThePathBoxIsLeft()
{
    FormMain form;
    const QString text = m_folder + QStringLiteral("/alphabet/in");
    // Typed and left before the model's thread has answered: its answer
    // comes through the event loop, which does not run in between.
    typeIntoPathBox(form, text);
    QTest::keyClick(form.Text1, Qt::Key_Tab);
    QVERIFY(form.Text2->hasFocus());
    QTest::qWait(1000);
    QVERIFY(!form.Text1->completer()->popup()->isVisible());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
    QCOMPARE(form.Text1->text(), text);
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("xy"));
}

QTEST_MAIN(tst_PathCompletion)
#include "tst_pathcompletion.moc"
