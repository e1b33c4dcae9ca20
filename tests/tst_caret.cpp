#include "fixtures.h"
#include "mirrorharness.h"

#include <QTemporaryDir>
#include <QTest>

// Another program writes the file while the user types in the box: the
// user's next key lands right after the previous one, never inside text
// the other program wrote, whether the tick shows that text or the save
// merges it.
class tst_Caret : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nextKeyFollowsTheUsersLast_data();
    void nextKeyFollowsTheUsersLast();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Caret::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Caret::nextKeyFollowsTheUsersLast_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QByteArray>("byOther");
    // Whether the user's first key comes before the tick shows the other
    // program's text, so that the save merges it.
    QTest::addColumn<bool>("keyFirst");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray error = "ERROR disk quota exceeded on /srv\n";
    for (const bool keyFirst : {false, true}) {
        const char *when = keyFirst ? "key before the tick" : "tick before the key";
        QTest::addRow("no line break, their line at the caret, %s", when)
                << QByteArray("ab") << 2 << "ab" + error << keyFirst << QStringLiteral("cdef")
                << (keyFirst ? "ab" + error + "cdef" : "abcdef" + error);
        QTest::addRow("their line before the caret, %s", when)
                << QByteArray("one\ntwo\n") << 3 << QByteArray("zero\none\ntwo\n") << keyFirst
                << QStringLiteral("!?") << QByteArray("zero\none!?\ntwo\n");
        QTest::addRow("their line after the caret, %s", when)
                << QByteArray("one\ntwo\n") << 3 << QByteArray("one\ntwo\nthree\n") << keyFirst
                << QStringLiteral("!?") << QByteArray("one!?\ntwo\nthree\n");
        QTest::addRow("their changes around the caret, %s", when)
                << QByteArray("timeout=30\nname=x\nretries=3\n") << 17
                << QByteArray("timeout=120\nname=x\nretries=5\n") << keyFirst << QStringLiteral("yz")
                << QByteArray("timeout=120\nname=xyz\nretries=5\n");
        QTest::addRow("a long line, their words before the caret, %s", when)
                << QByteArray("alpha beta gamma") << 10 << QByteArray("ALPHA, alpha beta gamma") << keyFirst
                << QStringLiteral("!?") << QByteArray("ALPHA, alpha beta!? gamma");
    }
    // The log was copied away and emptied, and the logger went on: the
    // user's next key does not split the logger's new line.
    QTest::addRow("rotated log, tick before the key")
            << QByteArray("l1\nl2\nl3\n") << 5 << QByteArray("new line 1\n") << false << QStringLiteral("!?")
            << QByteArray("!?new line 1\n");
}

void tst_Caret::nextKeyFollowsTheUsersLast()
{
    QFETCH(QByteArray, original);
    QFETCH(int, caret);
    QFETCH(QByteArray, byOther);
    QFETCH(bool, keyFirst);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);

    QVERIFY(writeFile(path("f.txt"), original));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    QTextCursor cursor = mirror.box.textCursor();
    cursor.setPosition(caret);
    mirror.box.setTextCursor(cursor);

    QVERIFY(writeFile(path("f.txt"), byOther));
    if (keyFirst) {
        QTest::keyClicks(&mirror.box, typed.left(1));
        mirror.tick();
        QTest::keyClicks(&mirror.box, typed.mid(1));
    } else {
        mirror.tick();
        QTest::keyClicks(&mirror.box, typed);
    }
    QCOMPARE(readFile(path("f.txt")), expected);
    QCOMPARE(mirror.box.plainText(), QString::fromUtf8(expected));
}

QTEST_MAIN(tst_Caret)
#include "tst_caret.moc"
