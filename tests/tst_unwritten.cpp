#include "fixtures.h"
#include "formsettle.h"
#include "unconfirmeddisk.h"
#include "platform/system/systemcalls.h"
#include "window/formmain.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

// An edit the file could not take is never silently lost: the window says
// so, every tick tries again, and closing the window asks first.
class tst_Unwritten : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freedDiskTakesTheEditAtTheNextTick();
    void refusedPartOfABurstStaysInTheBox();
    void hiddenFileIsNeverWritten();
    void pendingEditStaysWithItsFile_data();
    void pendingEditStaysWithItsFile();
    void unconfirmedEditIsWrittenAgain_data();
    void unconfirmedEditIsWrittenAgain();
    void typedBeforeAnyFileJoinsTheFirstShown_data();
    void typedBeforeAnyFileJoinsTheFirstShown();
    void closingAsksAndKeepsTheWindowOpen();
    void closingCanDropTheEdit();
    void closingSavesWhenItCan();
    void unattendedCloseDoesNotAsk();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    // A shown window whose box holds an edit no save can write.
    bool showWithUnwrittenEdit(FormMain &form);
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

QString description(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

// Writes a file that takes whatever room the file system has left.
void fillUp(const QString &path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(512, 'f');
    while (filler.write(block) == block.size() && filler.flush()) { }
}

void typeAtEnd(FormMain &form, const QString &text)
{
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, text);
}

} // namespace

void tst_Unwritten::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool tst_Unwritten::showWithUnwrittenEdit(FormMain &form)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    form.Text1->setText(path(".hid"));
    QTest::keyClicks(form.Text2, QStringLiteral("typed"));
    return form.saveFailure().has_value();
}

void tst_Unwritten::freedDiskTakesTheEditAtTheNextTick()
{
    const SmallDisk disk(m_dir->path(), QStringLiteral("small"));
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString file = disk.filePath(QStringLiteral("notes.txt"));
    const QByteArray original(8192, 'a'); // two whole pages: any byte more needs a third
    QVERIFY(writeFile(file, original));
    fillUp(disk.filePath(QStringLiteral("filler")));

    FormMain form;

    settleEachEdit(form);
    form.Text1->setText(file);
    tickAndSettle(form);
    const QString normal = description(form.Text2);
    typeAtEnd(form, QStringLiteral("hello"));
    QCOMPARE(readFile(file), original);
    QCOMPARE(form.saveFailure(), qt_error_string(ENOSPC));
    QVERIFY2(description(form.Text2).contains(qt_error_string(ENOSPC)), qPrintable(description(form.Text2)));
    QVERIFY2(form.Text2->toolTip().contains(qt_error_string(ENOSPC)), qPrintable(form.Text2->toolTip()));

    tickAndSettle(form); // still no room: nothing changes
    QCOMPARE(readFile(file), original);
    QCOMPARE(form.Text2->plainText(), QString::fromLatin1(original) + QStringLiteral("hello"));

    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    tickAndSettle(form); // no key pressed
    QCOMPARE(readFile(file), original + "hello");
    QCOMPARE(form.saveFailure(), std::nullopt);
    QCOMPARE(description(form.Text2), normal);
    QVERIFY(form.Text2->toolTip().isEmpty());
}

void tst_Unwritten::refusedPartOfABurstStaysInTheBox()
{
    const SmallDisk disk(m_dir->path(), QStringLiteral("small"));
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString file = disk.filePath(QStringLiteral("notes.txt"));
    const QByteArray original(8189, 'a'); // room for three more bytes in its last page
    QVERIFY(writeFile(file, original));
    fillUp(disk.filePath(QStringLiteral("filler")));

    FormMain form;

    settleEachEdit(form);
    form.Text1->setText(file);
    tickAndSettle(form);
    typeAtEnd(form, QStringLiteral("abcdefgh"));
    QCOMPARE(readFile(file), original + "abc");
    const QString typed = QString::fromLatin1(original) + QStringLiteral("abcdefgh");
    QCOMPARE(form.Text2->plainText(), typed);

    // The file's size changed since the load: the tick reads it, and keeps
    // the characters it could not take.
    tickAndSettle(form);
    QCOMPARE(form.loadedLength(), original.size() + 3);
    QCOMPARE(form.Text2->plainText(), typed);
    QVERIFY(form.saveFailure().has_value());

    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    tickAndSettle(form);
    QCOMPARE(readFile(file), typed.toLatin1());
    QCOMPARE(form.saveFailure(), std::nullopt);
}

void tst_Unwritten::hiddenFileIsNeverWritten()
{
    QVERIFY(writeFile(path(".hid"), "secret"));
    FormMain form;
    settleEachEdit(form);
    form.Text1->setText(path(".hid"));
    tickAndSettle(form);
    QCOMPARE(form.Text2->toPlainText(), QString());
    QTest::keyClicks(form.Text2, QStringLiteral("Z"));
    QCOMPARE(readFile(path(".hid")), QByteArray("secret"));
    QVERIFY(form.saveFailure().has_value());
    QVERIFY2(description(form.Text2).contains(QStringLiteral("Hidden files")),
             qPrintable(description(form.Text2)));
    tickAndSettle(form);
    QCOMPARE(readFile(path(".hid")), QByteArray("secret"));
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("Z"));
}

void tst_Unwritten::pendingEditStaysWithItsFile_data()
{
    // What another program writes into a.txt while its edit is pending: the
    // edit is merged with it like any save.
    QTest::addColumn<QByteArray>("otherWrite");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("an append") << QByteArray("aaaa\nmore\n") << QByteArray("aaaa\nmore\n!");
    QTest::newRow("a rewrite of the same size") << QByteArray("AAAA") << QByteArray("AAAA!");
}

void tst_Unwritten::pendingEditStaysWithItsFile()
{
    // A full disk refuses an edit of a.txt; the user names b.txt, of the
    // same size. The box shows b.txt, whose text is never written over
    // with a.txt's, and a.txt gets its edit once there is room.
    QFETCH(QByteArray, otherWrite);
    QFETCH(QByteArray, expected);
    QVERIFY(writeFile(path("a.txt"), "aaaa"));
    QVERIFY(writeFile(path("b.txt"), "bbbb"));
    FormMain form;
    settleEachEdit(form);
    form.Text1->setText(path("a.txt"));
    tickAndSettle(form);
    {
        CallSwap noRoom(systemCalls().fallocate, &failingFallocate);
        typeAtEnd(form, QStringLiteral("!"));
        form.Text1->setText(path("b.txt"));
        tickAndSettle(form);
        QCOMPARE(form.Text2->plainText(), QStringLiteral("bbbb"));
        QCOMPARE(readFile(path("a.txt")), QByteArray("aaaa"));
        QCOMPARE(form.saveFailure(), qt_error_string(ENOSPC));
        QVERIFY2(description(form.Text2).contains(path("a.txt")), qPrintable(description(form.Text2)));
        QVERIFY(writeFile(path("a.txt"), otherWrite));

        // Closing now asks, naming the file.
        QString asked;
        answerQuestion(QStringLiteral("Keep"), &asked);
        QVERIFY(!form.close());
        QVERIFY2(asked.contains(path("a.txt")), qPrintable(asked));
    }
    typeAtEnd(form, QStringLiteral("?"));
    QCOMPARE(readFile(path("b.txt")), QByteArray("bbbb?"));
    tickAndSettle(form); // no key for a.txt
    QCOMPARE(readFile(path("a.txt")), expected);
    QCOMPARE(readFile(path("b.txt")), QByteArray("bbbb?"));
    QCOMPARE(form.saveFailure(), std::nullopt);
    QVERIFY(form.Text2->toolTip().isEmpty());
}

void tst_Unwritten::unconfirmedEditIsWrittenAgain_data()
{
    QTest::addColumn<bool>("atClose");
    QTest::newRow("the sync fails") << false;
    QTest::newRow("the close fails") << true;
}

// The disk does not confirm an edit the file took: the edit is as unwritten
// as a refused one until a tick has written it again and the disk has
// confirmed that.
void tst_Unwritten::unconfirmedEditIsWrittenAgain()
{
    QFETCH(bool, atClose);
    const QString file = path("notes.txt");
    QVERIFY(writeFile(file, "first line\nsecond line\n"));
    FormMain form;
    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Text1->setText(file);
    tickAndSettle(form);
    const QString normal = description(form.Text2);

    const UnconfirmedDiskIn disk(file, atClose);
    UnconfirmedDisk::failures = 1000;
    form.Text2->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Text2, QStringLiteral(">"));
    QCOMPARE(readFile(file), QByteArray(">first line\nsecond line\n"));
    QCOMPARE(form.saveFailure(), std::nullopt);
    tickAndSettle(form); // the period ends, away from the window
    QTRY_VERIFY2(form.Text2->toolTip().contains(qt_error_string(EIO)), qPrintable(form.Text2->toolTip()));
    QCOMPARE(form.saveFailure(), qt_error_string(EIO));
    QVERIFY2(description(form.Text2).contains(file), qPrintable(description(form.Text2)));
    // Closing tries once more, and asks.
    QString asked;
    answerQuestion(QStringLiteral("Keep"), &asked);
    QVERIFY(!form.close());
    QVERIFY2(asked.contains(file), qPrintable(asked));

    // The disk works again: the next tick writes the edit once more, whose
    // bytes the file reads as already.
    UnconfirmedDisk::failures = 0;
    UnconfirmedDisk::written = 0;
    tickAndSettle(form);
    QTRY_VERIFY2(form.Text2->toolTip().isEmpty(), qPrintable(form.Text2->toolTip()));
    QCOMPARE(form.saveFailure(), std::nullopt);
    QVERIFY(UnconfirmedDisk::written > 0);
    QCOMPARE(description(form.Text2), normal);
    QCOMPARE(readFile(file), QByteArray(">first line\nsecond line\n"));
}

void tst_Unwritten::typedBeforeAnyFileJoinsTheFirstShown_data()
{
    QTest::addColumn<QString>("firstPath");
    QTest::newRow("no path yet") << QString();
    for (const NotOrdinaryFile &file : notOrdinaryFiles)
        QTest::newRow(file.row) << QString::fromLatin1(file.name);
    // Named, but the tick has not shown it yet.
    QTest::newRow("the file itself") << QStringLiteral("real.txt");
}

void tst_Unwritten::typedBeforeAnyFileJoinsTheFirstShown()
{
    QFETCH(QString, firstPath);
    QVERIFY(makeNotOrdinaryFiles(m_dir->path()));
    QVERIFY(writeFile(path("real.txt"), "12345"));

    FormMain form;

    settleEachEdit(form);
    form.Text1->setText(firstPath.isEmpty() ? QString() : m_dir->filePath(firstPath));
    QTest::keyClicks(form.Text2, QStringLiteral("q"));
    QCOMPARE(readFile(path("real.txt")), QByteArray("12345"));
    QVERIFY(form.saveFailure().has_value());
    tickAndSettle(form);
    QCOMPARE(readFile(path("real.txt")), QByteArray(firstPath == u"real.txt" ? "12345q" : "12345"));

    form.Text1->setText(path("real.txt"));
    tickAndSettle(form);
    QCOMPARE(readFile(path("real.txt")), QByteArray("12345q"));
    QCOMPARE(form.Text2->plainText(), QStringLiteral("12345q"));
    typeAtEnd(form, QStringLiteral("W"));
    QCOMPARE(readFile(path("real.txt")), QByteArray("12345qW"));
    QCOMPARE(readFile(path(".hidden")), hiddenText);
    QVERIFY(S_ISFIFO(statOf(path("fifo")).st_mode));
    QCOMPARE(form.saveFailure(), std::nullopt);
}

void tst_Unwritten::closingAsksAndKeepsTheWindowOpen()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(showWithUnwrittenEdit(form));

    QString asked;
    answerQuestion(QStringLiteral("Keep"), &asked);
    QVERIFY(!form.close());
    QVERIFY2(asked.contains(path(".hid")) && asked.contains(QStringLiteral("Hidden files")),
             qPrintable(asked));
    QVERIFY(form.isVisible());
    QCOMPARE(form.Text2->toPlainText(), QStringLiteral("typed"));

    // Escape, or closing the question, also keeps the window open.
    QTimer::singleShot(0, [] {
        if (QWidget *question = QApplication::activeModalWidget())
            QTest::keyClick(question, Qt::Key_Escape);
    });
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
}

void tst_Unwritten::closingCanDropTheEdit()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(showWithUnwrittenEdit(form));
    QString asked;
    answerQuestion(QStringLiteral("Close"), &asked);
    QVERIFY(form.close());
    QVERIFY(!asked.isEmpty());
    QVERIFY(!form.isVisible());
}

void tst_Unwritten::closingSavesWhenItCan()
{
    QVERIFY(writeFile(path("notes.txt"), "text"));
    FormMain form;
    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Text1->setText(path("notes.txt"));
    tickAndSettle(form);
    {
        CallSwap noRoom(systemCalls().fallocate, &failingFallocate);
        typeAtEnd(form, QStringLiteral(" more"));
    }
    QCOMPARE(readFile(path("notes.txt")), QByteArray("text"));
    // The close's own save goes through: nothing to ask.
    QString asked;
    answerQuestion(QStringLiteral("Keep"), &asked);
    QVERIFY(form.close());
    QCOMPARE(asked, QString());
    QCOMPARE(readFile(path("notes.txt")), QByteArray("text more"));
}

void tst_Unwritten::unattendedCloseDoesNotAsk()
{
    FormMain form;
    settleEachEdit(form);
    QVERIFY(showWithUnwrittenEdit(form));
    QString asked;
    answerQuestion(QStringLiteral("Keep"), &asked);
    form.closeUnattended();
    QVERIFY(!form.isVisible());
    QCOMPARE(asked, QString());
}

QTEST_MAIN(tst_Unwritten)
#include "tst_unwritten.moc"
