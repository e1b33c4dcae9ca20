/*
 * Runs a shell loop that appends numbered lines to a file while key clicks go into the form
 * showing that file, once with the caret at the end of the text and once at the start. The keys
 * sent are collected in a string as the loop runs. Afterwards the appended lines are cut out of
 * the file one by one, and the remainder must equal the first line plus that string.
 */
#include "fixtures.h"
#include "formsettle.h"
#include "window/formmain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Another process appends to the file every millisecond or so while the
// user types and the timer ticks: nothing either of them wrote is lost.
class tst_Concurrent : public QObject
{
    Q_OBJECT

private slots:
    void appendsAndKeysAllLand_data();
    void appendsAndKeysAllLand();
};

namespace {

constexpr int appendedLines = 150;

QByteArray appendedLine(int n)
{
    return "log line " + QByteArray::number(n) + ";\n";
}

} // namespace

void tst_Concurrent::appendsAndKeysAllLand_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("typing at the end") << false;
    QTest::newRow("typing at the start") << true;
}

void tst_Concurrent::appendsAndKeysAllLand()
{
    QFETCH(bool, atStart);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("app.log"));
    QVERIFY(writeFile(file, "start\n"));

    FormMain form;

    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Text1->setText(file);
    tickAndSettle(form);
    form.Text2->setFocus();
    QTRY_VERIFY(form.Text2->hasFocus());
    form.Text2->moveCursor(atStart ? QTextCursor::Start : QTextCursor::End);

    QProcess appender;
    // After the script, "sh" becomes $0 and the file $1, so the path never needs quoting inside
    // the script text.
    appender.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("i=1; while [ $i -le %1 ]; do echo \"log line $i;\" >> \"$1\"; "
                                   "i=$((i+1)); sleep 0.001; done")
                            .arg(appendedLines),
                    QStringLiteral("sh"), file});
    QVERIFY(appender.waitForStarted());

    QString typed;
    QElapsedTimer clock;
    clock.start();
    for (int key = 0; appender.state() != QProcess::NotRunning && clock.elapsed() < 20000; ++key) {
        const QChar c = QChar(u'a' + key % 26);
        QTest::keyClick(form.Text2, c.toLatin1());
        typed += c;
        // Ticks after the 10th key, the 20th and so on, so reloads fall between keys.
        if (key % 10 == 9)
            tickAndSettle(form);
        QTest::qWait(1);
    }
    QVERIFY(appender.state() == QProcess::NotRunning || appender.waitForFinished(20000));
    QCOMPARE(appender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(appender.exitCode(), 0);
    tickAndSettle(form);
    tickAndSettle(form);
    // At least 21 keys means two or more ticks ran amid the typing.
    QCOMPARE_GT(typed.size(), 20);

    // Every appended line once and in order; what is left is the start and
    // the typed characters, in order.
    QByteArray left = readFile(file);
    qsizetype from = 0;
    for (int n = 1; n <= appendedLines; ++n) {
        const QByteArray line = appendedLine(n);
        const qsizetype at = left.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("line %1 is missing or out of order").arg(n)));
        left.remove(at, line.size());
        // Removal closes the gap, so the next search starts at the text that followed this line; a
        // later number placed earlier is not found.
        from = at;
        // Searches from the beginning, so a second copy before the current place counts too.
        QVERIFY2(!left.contains(line), qPrintable(QStringLiteral("line %1 is there twice").arg(n)));
    }
    const QByteArray expected = atStart ? typed.toLatin1() + "start\n" : "start\n" + typed.toLatin1();
    QCOMPARE(left, expected);
    QCOMPARE(form.Text2->plainText(), QString::fromLatin1(readFile(file)));
    QCOMPARE(form.saveFailure(), std::nullopt);
    qInfo("%lld keys typed while %d lines were appended", qlonglong(typed.size()), appendedLines);
}

QTEST_MAIN(tst_Concurrent)
#include "tst_concurrent.moc"
