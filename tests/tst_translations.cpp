#include "window/formmain.h"
#include "window/translations.h"

#include <QAction>
#include <QHash>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The window as main() makes it, in the language of the locale the test was
// started in: CTest runs it once in each locale of the table below (see
// tests/CMakeLists.txt).
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void shownInTheLocalesLanguage();
};

namespace {

struct Shown
{
    QString placeholder;
    // The first entry of the content box's context menu, which is Qt's own,
    // without its shortcut.
    QString undo;
};

// Italian is a language Qt has a translation for and the program has not.
const QHash<QString, Shown> expected = {
        {QStringLiteral("zh_CN"), {QStringLiteral("文本文件的路径"), QStringLiteral("撤消(&U)")}},
        {QStringLiteral("ja_JP"), {QStringLiteral("テキストファイルのパス"), QStringLiteral("元に戻す(&U)")}},
        {QStringLiteral("it_IT"), {QStringLiteral("Path of a text file"), QStringLiteral("Ann&ulla")}},
};

} // namespace

void tst_Translations::shownInTheLocalesLanguage()
{
    const QString locale = QLocale().name();
    QVERIFY2(expected.contains(locale),
             qPrintable(QStringLiteral("nothing is expected in the locale %1: start the test with "
                                       "LANG or LC_ALL set to a locale of its table")
                                .arg(locale)));
    // Not even a language the program has no translation for is worth a
    // warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const Translations translations(QLocale(), QStringLiteral(SABLEWICK_TRANSLATIONS));
    FormMain form;
    QCOMPARE(form.Text1->placeholderText(), expected[locale].placeholder);
    const std::unique_ptr<QMenu> menu(form.Text2->createStandardContextMenu());
    QVERIFY(!menu->actions().isEmpty());
    QCOMPARE(menu->actions().first()->text().section(u'\t', 0, 0), expected[locale].undo);
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
