#include "fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A file larger than the memory the program can have is said so and left
// alone, instead of ending the program halfway through reading it; one that
// fits is shown as usual.
class tst_MemoryLimit : public QObject
{
    Q_OBJECT

private slots:
    void fileBeyondTheLimit_data();
    void fileBeyondTheLimit();
};

void tst_MemoryLimit::fileBeyondTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits") << qint64(512 * 1024) << QByteArray("shown: 524288 characters");
    QTest::newRow("does not fit") << qint64(300 * 1024 * 1024) << QByteArray("not shown: ");
}

void tst_MemoryLimit::fileBeyondTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("big.log"));
    QVERIFY(writeFile(file, QByteArray(size, 'x')));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Room for the window's own work and a file of a megabyte or so.
    child.start(QStringLiteral(MEMORY_CHILD), {file, QStringLiteral("200")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray said = child.readAllStandardOutput();
    QVERIFY2(said.startsWith(expected), said.constData());
    QCOMPARE(statOf(file).st_size, size);
}

QTEST_MAIN(tst_MemoryLimit)
#include "tst_memorylimit.moc"
