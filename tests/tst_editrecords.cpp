// Edits a file could not take outlive the program: kept in the state
// folder, taken up by the next run that shows the file, and gone once the
// file holds them or the user drops them.

#include "fixtures.h"

#include "mirror/mirroredbox.h"
#include "mirror/filemirror.h"
#include "platform/box/contentbox.h"
#include "platform/codepage/codepage.h"
#include "platform/system/editrecord.h"
#include "platform/system/systemcalls.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One run of the program on the file: the box, the mirror, and the keys.
struct Run
{
    explicit Run(const QString &filePath) : path(filePath), mirror(&box, CodePage("UTF-8"))
    {
        box.setLineEndSource([this] { return mirror.content().lineEnd(); });
        QObject::connect(&box, &QPlainTextEdit::textChanged, &box, [this] {
            mirror.edit(path);
            mirror.settle();
        });
        tick();
    }
    void tick()
    {
        mirror.tick(path);
        mirror.settle();
    }
    void typeOnLine(int line, const QString &keys)
    {
        QTextCursor caret(box.document());
        caret.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, line - 1);
        box.setTextCursor(caret);
        QTest::keyClicks(&box, keys);
    }

    QString path;
    ContentBox box;
    FileMirror mirror;
};

} // namespace

class tst_EditRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void editIsTakenUpByTheNextRun_data();
    void editIsTakenUpByTheNextRun();
    void tornRecordIsNotTakenUp();
    void droppedEditsLeaveNoRecord();

private:
    QStringList records() const
    {
        return QDir(m_state.filePath(QStringLiteral("sablewick"))).entryList({"*.edit"});
    }
    // A run whose disk is full leaves "X" typed on line 2 unwritten, and
    // ends as a crash ends it: without closing.
    void leaveUnwrittenEdit(const QString &file);

    QTemporaryDir m_state;
    QTemporaryDir m_dir;
};

void tst_EditRecords::initTestCase()
{
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

void tst_EditRecords::init()
{
    QDir(m_state.filePath(QStringLiteral("sablewick"))).removeRecursively();
}

void tst_EditRecords::leaveUnwrittenEdit(const QString &file)
{
    Run run(file);
    const CallSwap full(systemCalls().fallocate, &failingFallocate);
    run.typeOnLine(2, QStringLiteral("X"));
    QVERIFY(!run.mirror.saveFailures().empty());
    run.tick();
    QCOMPARE(records().size(), 1);
    QFile record(m_state.filePath(QStringLiteral("sablewick/")) + records().front());
    QCOMPARE(record.permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void tst_EditRecords::editIsTakenUpByTheNextRun_data()
{
    QTest::addColumn<QByteArray>("changedSince");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray edited = "one\nXtwo\nthree\nfour\n";
    QTest::newRow("file as it was") << QByteArray() << edited;
    // Another program's change since the crash: the edit goes where its
    // lines are now.
    QTest::newRow("lines added before it")
            << QByteArray("zero\none\ntwo\nthree\nfour\n") << QByteArray("zero\none\nXtwo\nthree\nfour\n");
    QTest::newRow("lines added after it")
            << QByteArray("one\ntwo\nthree\nfour\nfive\n") << QByteArray("one\nXtwo\nthree\nfour\nfive\n");
    // Its lines are gone: it is not put anywhere, and its record stays.
    QTest::newRow("its lines gone") << QByteArray("other\n") << QByteArray();
}

void tst_EditRecords::editIsTakenUpByTheNextRun()
{
    QFETCH(QByteArray, changedSince);
    QFETCH(QByteArray, expected);
    const QString file = m_dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(file, "one\ntwo\nthree\nfour\n"));
    leaveUnwrittenEdit(file);
    if (QTest::currentTestFailed())
        return;
    if (!changedSince.isEmpty())
        QVERIFY(writeFile(file, changedSince));

    Run next(file);
    next.tick();
    if (expected.isEmpty()) {
        QCOMPARE(readFile(file), changedSince);
        QCOMPARE(records().size(), 1);
        return;
    }
    QCOMPARE(readFile(file), expected);
    QVERIFY(next.mirror.saveFailures().empty());
    QCOMPARE(records(), QStringList());
}

void tst_EditRecords::tornRecordIsNotTakenUp()
{
    const QString file = m_dir.filePath(QStringLiteral("torn.txt"));
    QVERIFY(writeFile(file, "one\ntwo\nthree\nfour\n"));
    leaveUnwrittenEdit(file);
    QFile record(m_state.filePath(QStringLiteral("sablewick/")) + records().value(0));
    QVERIFY(record.resize(record.size() - 1));
    Run next(file);
    next.tick();
    QCOMPARE(readFile(file), QByteArray("one\ntwo\nthree\nfour\n"));
}

void tst_EditRecords::droppedEditsLeaveNoRecord()
{
    const QString file = m_dir.filePath(QStringLiteral("dropped.txt"));
    QVERIFY(writeFile(file, "one\ntwo\nthree\nfour\n"));
    Run run(file);
    const CallSwap full(systemCalls().fallocate, &failingFallocate);
    run.typeOnLine(2, QStringLiteral("X"));
    QVERIFY(!run.mirror.close(false).empty());
    QCOMPARE(records().size(), 1);
    run.mirror.dropUnwritten();
    QCOMPARE(records(), QStringList());
}

QTEST_MAIN(tst_EditRecords)
#include "tst_editrecords.moc"
