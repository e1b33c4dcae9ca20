#include "platform/codepage/codepage.h"
#include "window/commandline.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// `sablewick [FILE]`: the FILE becomes the path a user would have typed, and
// the options every command-line program has answer the way they usually do.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void pathOfArgument_data();
    void pathOfArgument();
    void relativeFileFromTheWorkingDirectory();
    void answeredBeforeAnyWindow_data();
    void answeredBeforeAnyWindow();
};

void tst_CommandLine::pathOfArgument_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("workingDirectory");
    QTest::addColumn<QString>("path");

    const QByteArray utf8("UTF-8");
    QTest::newRow("absolute") << utf8 << QByteArray("/srv/notes.txt") << QByteArray("/home/u")
                              << QStringLiteral("/srv/notes.txt");
    QTest::newRow("relative") << utf8 << QByteArray("notes.txt") << QByteArray("/home/u")
                              << QStringLiteral("/home/u/notes.txt");
    QTest::newRow("in a subfolder") << utf8 << QByteArray("./docs//notes.txt") << QByteArray("/home/u")
                                    << QStringLiteral("/home/u/docs/notes.txt");
    QTest::newRow("from the root") << utf8 << QByteArray("notes.txt") << QByteArray("/")
                                   << QStringLiteral("/notes.txt");
    // Across a symbolic link, a/.. is not where the link stands.
    QTest::newRow("parent steps kept") << utf8 << QByteArray("link/../notes.txt") << QByteArray("/home/u")
                                       << QStringLiteral("/home/u/link/../notes.txt");
    QTest::newRow("no working directory")
            << utf8 << QByteArray("notes.txt") << QByteArray() << QStringLiteral("notes.txt");
    QTest::newRow("empty") << utf8 << QByteArray("") << QByteArray("/home/u") << QString();
    QTest::newRow("spaces and UTF-8") << utf8 << QByteArray("caf\xc3\xa9 notes.txt") << QByteArray("/home/u")
                                      << QStringLiteral("/home/u/caf\u00e9 notes.txt");
    // 你好 in GBK: read as UTF-8 these bytes would be other characters, and
    // the path written back from the box would name another file.
    QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("\xc4\xe3\xba\xc3.txt")
                         << QByteArray("/home/\xca\xc0") << QStringLiteral("/home/\u4e16/\u4f60\u597d.txt");
}

void tst_CommandLine::pathOfArgument()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, workingDirectory);
    QFETCH(QString, path);

    const CodePage page(codePage);
    QVERIFY(page.isValid());
    const QString result = ::pathOfArgument(argument, workingDirectory, page);
    QCOMPARE(result, path);
    // The path box writes it back in the same code page: the same bytes.
    if (argument.startsWith('/') && !argument.contains("//") && !argument.contains("/./"))
        QCOMPARE(page.encode(result), argument);
}

void tst_CommandLine::relativeFileFromTheWorkingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // A toolkit option's value is not the FILE.
    QByteArray program("sablewick"), style("-style"), fusion("Fusion"), file("notes.txt");
    char *argv[] = {program.data(), style.data(), fusion.data(), file.data(), nullptr};
    const QString result = fileFromCommandLine(4, argv);
    QDir::setCurrent(before);
    // The working directory as the system names it (a temporary folder may
    // lie behind a symbolic link).
    QCOMPARE(QFileInfo(result).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());
    QCOMPARE(QFileInfo(result).fileName(), QStringLiteral("notes.txt"));
    QVERIFY(QFileInfo(result).isAbsolute());
}

void tst_CommandLine::answeredBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("Sablewick " SABLEWICK_VERSION "\n") << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("sablewick [options] [FILE]") << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 1 << QString()
                                    << QStringLiteral("frobnicate");
    // The toolkit takes its own options later; they are not unknown here.
    QTest::newRow("toolkit options") << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"),
                                                    QStringLiteral("-reverse"), QStringLiteral("--version")}
                                     << 0 << QStringLiteral("Sablewick " SABLEWICK_VERSION "\n") << QString();
    QTest::newRow("two files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")} << 1
                               << QString() << QStringLiteral("One FILE at most");
}

void tst_CommandLine::answeredBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    // A window would need a display and none is given: these answers must
    // work in any terminal, and come before the toolkit looks for one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SABLEWICK_EXE), arguments);
    QVERIFY2(program.waitForFinished(10000), "the program did not end by itself");
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == status, qPrintable(stdOut + stdErr));
    if (out.endsWith(u'\n'))
        QCOMPARE(stdOut, out);
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (status != 0)
        QVERIFY(stdOut.isEmpty());
    else
        QVERIFY(stdErr.isEmpty());
}

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
