#include "window/formmain.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

// A screen reader finds both boxes as editable text, each under a name and
// description of its own, so that the user can tell the path from the text.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void boxesAreNamedEditableText_data();
    void boxesAreNamedEditableText();
    void boxesAreToldApart();
    void windowIsAFrameNamedByItsCaption();
};

namespace {

QAccessibleInterface *boxInterface(FormMain &form, bool pathBox)
{
    QWidget *box = pathBox ? static_cast<QWidget *>(form.Text1) : form.Text2;
    return QAccessible::queryAccessibleInterface(box);
}

} // namespace

void tst_Accessibility::boxesAreNamedEditableText_data()
{
    QTest::addColumn<bool>("pathBox");
    QTest::addColumn<QString>("name");
    QTest::newRow("path box") << true << QStringLiteral("File path");
    QTest::newRow("content box") << false << QStringLiteral("File text");
}

void tst_Accessibility::boxesAreNamedEditableText()
{
    QFETCH(bool, pathBox);
    QFETCH(QString, name);

    FormMain form;
    form.show();
    QAccessibleInterface *box = boxInterface(form, pathBox);
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::EditableText);
    QCOMPARE(box->text(QAccessible::Name), name);
    QVERIFY(!box->text(QAccessible::Description).trimmed().isEmpty());
    QVERIFY(box->state().editable);
    QVERIFY(box->state().focusable);
    // Reachable from the window, where a screen reader starts.
    QCOMPARE(box->parent(), QAccessible::queryAccessibleInterface(&form));
}

void tst_Accessibility::boxesAreToldApart()
{
    FormMain form;
    QAccessibleInterface *path = boxInterface(form, true);
    QAccessibleInterface *text = boxInterface(form, false);
    QVERIFY(path && text);
    QCOMPARE_NE(path->text(QAccessible::Name), text->text(QAccessible::Name));
    QCOMPARE_NE(path->text(QAccessible::Description), text->text(QAccessible::Description));
}

// A screen reader announces the window by its role and caption; a plain
// widget's "client" role would leave it unannounced.
void tst_Accessibility::windowIsAFrameNamedByItsCaption()
{
    FormMain form;
    form.show();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Sablewick"));
    // Both boxes are found under it.
    for (const bool pathBox : {true, false})
        QCOMPARE_GE(window->indexOfChild(boxInterface(form, pathBox)), 0);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
