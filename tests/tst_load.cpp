#include "fixtures.h"
#include "formsettle.h"
#include "mirrorharness.h"
#include "mirror/largefile/backgroundread.h"
#include "mirror/largefile/loadcontrol.h"
#include "mirror/showinbox.h"
#include "platform/box/inputhold.h"
#include "platform/box/slicedload.h"
#include "platform/sizes.h"
#include "platform/box/boxtext.h"
#include "platform/system/fileslot.h"
#include "platform/box/contentbox.h"
#include "platform/box/linepieces.h"
#include "window/formmain.h"
#include "window/loadprogress.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A long text goes into the box a slice at a time, from the event loop. These
// tests check what the user and the file see meanwhile: a window that still
// answers, a box that takes no input, ticks that leave the load alone, and a
// box that is whole and in step with the file once the load is over.
class tst_Load : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void slicesKeepTheTextWhole_data();
    void slicesKeepTheTextWhole();
    void boxGoesMidLoad_data();
    void boxGoesMidLoad();
    void viewAndUndoAfterLoad();
    void tailGoesInFirstAndPartsBeforeIt_data();
    void tailGoesInFirstAndPartsBeforeIt();
    void keysAtTheTailGoInAtOnce();
    void keysThatReachBeforeTheTailWait_data();
    void keysThatReachBeforeTheTailWait();
    void viewInTheTailStaysOnItsText();
    void keysHeldAgainOnceALoadWithATailGoes();
    void windowAnswersWhileLoading();
    void keysTypedWhileLoadingGoInAfter();
    void keysAfterShiftTabWhileLoadingGoToThePathBox();
    void focusComesBack_data();
    void focusComesBack();
    void tickDuringLoadWaitsForTheNext();
    void firstKeyAfterLoadSavesTheWholeText();
    void sameSizeWriteAfterLoadIsMerged();
    void closingDuringLoadLeavesTheFile();
    void readAwayFromTheWindow_data();
    void readAwayFromTheWindow();
    void fileCutBetweenPartsLeavesTheBoxInStep();
    void loadStatesFollowOneAnother_data();
    void loadStatesFollowOneAnother();
    void progressShownAfterHalfASecondAndDescribed();
    void startOnAFileLooksAtItAtOnce_data();
    void startOnAFileLooksAtItAtOnce();
    void textTypedBeforeTheFileJoinsItAwayFromTheWindow_data();
    void textTypedBeforeTheFileJoinsItAwayFromTheWindow();
    void closingWhileTypedTextJoinsTheFileKeepsIt_data();
    void closingWhileTypedTextJoinsTheFileKeepsIt();
    void carriedLineJoinsALargeNewTextAwayFromTheWindow_data();
    void carriedLineJoinsALargeNewTextAwayFromTheWindow();
    void keysAtALargeFilesEndReachItWhileTheRestGoesIn_data();
    void keysAtALargeFilesEndReachItWhileTheRestGoesIn();
    void readerTellsTheEndAfterTheFirstPart_data();
    void readerTellsTheEndAfterTheFirstPart();
    void readerTakesThePartsFromTheBytesReadWithTheEnd_data();
    void readerTakesThePartsFromTheBytesReadWithTheEnd();
    void readerWithNoEndToTellGoesInOrder_data();
    void readerWithNoEndToTellGoesInOrder();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    // Lines of about 40 bytes, as many as make the size.
    static QByteArray lines(qsizetype bytes, const char *word = "line");
    static void waitForLoad(FormMain &form);
    // The window shown and active, its box focused and the tick started
    // loading `bytes` from big.txt into it.
    void startTypedLoad(FormMain &form, const QByteArray &bytes);
    // Reads the file, opened at the size of `after`, once it holds only
    // its first thousand bytes.
    static bool readAfterItShrank(MirrorHarness &mirror, const QByteArray &after);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The text with the line ends of its first megabyte and a half made CRLF,
// the rest left LF: its start suggests another line end than its whole.
QByteArray crlfStart(const QByteArray &text)
{
    const qsizetype start = text.indexOf('\n', 3 * largeText / 2) + 1;
    return text.first(start).replace("\n", "\r\n") + text.sliced(start);
}

// Whether keys typed into the box land in its text now.
bool takesInput(const QWidget &box)
{
    return box.isEnabled() && !InputHold::holds(box);
}

// What a reader told of a file, as a box that takes each part at once
// would have it.
struct ReaderTold
{
    // What was told, in order; parts grown one after another count once.
    QStringList order;
    LineEnd lineEnd = LineEnd::Lf;
    QString parts;
    qint64 lastExpected = 0;
    std::optional<BackgroundRead::Tail> tail;
    qsizetype byteEscapes = 0;
    std::vector<ByteCheckpoint> checkpoints;
    PackedBytes bytes;
    std::optional<FileState> fileState;
    std::optional<PreparedText> prepared;

    void tell(const QString &what)
    {
        if (order.isEmpty() || order.last() != what || what != u"grew")
            order += what;
    }
    bool over() const
    {
        return !order.isEmpty()
                && (order.last() == u"ended" || order.last() == u"prepared" || order.last() == u"failed");
    }
};

// Reads the file on a reader of its own that tells its end first, each
// part taken as it comes; `onTail` runs once the end is told. False when
// the read did not end in time.
bool readAlone(const QString &filePath, const CodePage &codePage, ReaderTold &told,
               const std::function<void()> &onTail = {})
{
    auto file = std::make_unique<FileSlot>();
    if (!file->openForBytes(filePath))
        return false;
    const std::optional<qint64> size = file->size();
    if (!size)
        return false;
    BackgroundRead reader(std::move(file), qint32(*size), PackedBytes(), codePage, std::nullopt, 0, nullptr,
                          BackgroundRead::EndFirst::Yes);
    const auto take = [&](const QString &part, qint64 expected) {
        told.parts += part;
        told.lastExpected = expected;
        reader.taken(told.parts.size());
    };
    QObject::connect(&reader, &BackgroundRead::partsStarted,
                     [&](LineEnd lineEnd, const QString &part, qint64 expected) {
                         told.tell(QStringLiteral("started"));
                         told.lineEnd = lineEnd;
                         take(part, expected);
                     });
    QObject::connect(&reader, &BackgroundRead::partsGrew, [&](const QString &part, qint64 expected) {
        told.tell(QStringLiteral("grew"));
        take(part, expected);
    });
    QObject::connect(&reader, &BackgroundRead::tailRead, [&](const BackgroundRead::Tail &tail) {
        told.tell(QStringLiteral("tail"));
        told.tail = tail;
        if (onTail)
            onTail();
    });
    QObject::connect(&reader, &BackgroundRead::partsEnded,
                     [&](qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints,
                         const PackedBytes &bytes, const std::optional<FileState> &fileState) {
                         told.tell(QStringLiteral("ended"));
                         told.byteEscapes = byteEscapes;
                         told.checkpoints = checkpoints;
                         told.bytes = bytes;
                         told.fileState = fileState;
                     });
    QObject::connect(&reader, &BackgroundRead::prepared, [&](const PreparedText &text) {
        told.tell(QStringLiteral("prepared"));
        told.prepared = text;
    });
    QObject::connect(&reader, &BackgroundRead::failed, [&] { told.tell(QStringLiteral("failed")); });
    return QTest::qWaitFor([&] { return told.over(); }, 60000);
}

// Empty where every stretch of box form `box` between two of its
// checkpoints, and from the last to its end, encodes to the bytes between
// theirs; else which does not.
QByteArray misplacedCheckpoint(QStringView box, QByteArrayView bytes, std::vector<ByteCheckpoint> checkpoints,
                               LineEnd lineEnd, const CodePage &codePage)
{
    checkpoints.push_back({box.size(), bytes.size()});
    ByteCheckpoint from{0, 0};
    for (const ByteCheckpoint &to : checkpoints) {
        const QByteArray at =
                "(" + QByteArray::number(to.position) + ", " + QByteArray::number(to.offset) + ")";
        if (to.position <= from.position || to.position > box.size() || to.offset > bytes.size())
            return "out of order or of range: " + at;
        const QByteArray encoded =
                codePage.encode(fromBoxForm(box.sliced(from.position, to.position - from.position), lineEnd));
        if (encoded != bytes.sliced(from.offset, to.offset - from.offset))
            return "not the bytes before " + at;
        from = to;
    }
    return {};
}

qsizetype byteEscapesIn(QStringView box)
{
    return std::count_if(box.cbegin(), box.cend(), isByteEscape);
}
// Lines of box form, as many as make about `units`.
QString boxLines(const char *word, qsizetype units)
{
    QString text;
    text.reserve(units + 64);
    for (int i = 0; text.size() < units; ++i)
        text += QStringLiteral("%1 %2 of a growing log").arg(QLatin1String(word)).arg(i) + paragraphBreak;
    return text;
}

// A log's text as the reading thread hands it over: its first part, the
// parts after it and its tail, each ending with a paragraph break. The
// first part starts with a line held in pieces, longer than the first two
// slices (a quarter megabyte, then at most twice as much), so that the
// first slices end inside it.
struct LogInParts
{
    QString first = withPieces(QString(mib, u'w') + paragraphBreak) + boxLines("first", mib);
    QStringList parts{boxLines("second", mib), boxLines("third", mib), boxLines("fourth", mib)};
    QString tail = boxLines("tail", 64 * kib);

    QString allParts() const { return first + parts.join(QString()); }
    qint64 total() const { return allParts().size(); }
    // The box while the parts' first `done` units are in: the break before
    // the tail shows a line end where they end inside a line.
    QString boxWhileLoading(qsizetype done) const
    {
        return allParts().first(done).chopped(1) + paragraphBreak + tail;
    }
};

// A load of the log's first part into the box, owned by it, with the tail
// handed over before the first slice.
SlicedLoad *startWithTail(QPlainTextEdit &box, const LogInParts &log)
{
    auto *load = new SlicedLoad(box, SlicedLoad::Growing{log.first, log.total()}, &box);
    load->addTail(log.tail);
    return load;
}

// Where the caret or the anchor is put in a box whose load has a tail in.
struct Place
{
    enum From { Front, Tail } from;
    int offset;
    int in(const SlicedLoad &load) const { return int(from == Front ? offset : load.tailAt() + offset); }
};

} // namespace

Q_DECLARE_METATYPE(Place)

QByteArray tst_Load::lines(qsizetype bytes, const char *word)
{
    QByteArray text;
    text.reserve(bytes + 64);
    for (int i = 0; text.size() < bytes; ++i)
        text += QByteArray(word) + ' ' + QByteArray::number(i) + " of a file too long to set at once\n";
    return text;
}

void tst_Load::waitForLoad(FormMain &form)
{
    QTRY_VERIFY_WITH_TIMEOUT(takesInput(*form.Text2), 60000);
}

bool tst_Load::readAfterItShrank(MirrorHarness &mirror, const QByteArray &after)
{
    auto file = std::make_unique<FileSlot>();
    if (!file->openForBytes(mirror.path) || !writeFile(mirror.path, after.first(1000)))
        return false;
    mirror.content.showInBackground(std::move(file), qint32(after.size()), true, mirror.path);
    return true;
}

void tst_Load::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Load::slicesKeepTheTextWhole_data()
{
    QTest::addColumn<QString>("text");
    const QChar paragraph(0x2029);
    QString manyLines;
    for (int i = 0; manyLines.size() < 2'000'000; ++i)
        manyLines += QStringLiteral("line %1 with some words").arg(i) + paragraph;
    QTest::newRow("lines") << manyLines;
    // A line longer than a slice goes in whole, wherever the cut would fall.
    const QString longLine(300'000, u'w');
    QTest::newRow("a long line among lines") << manyLines.first(100'000) + longLine + paragraph + manyLines;
    QTest::newRow("a long line at the end, no line end") << manyLines + longLine;
    QString pairs;
    for (int i = 0; i < 600'000; ++i)
        pairs += (i % 1000 == 999) ? QString(paragraph) : QStringLiteral("\U0001F600");
    QTest::newRow("lines of surrogate pairs") << pairs;
    QTest::newRow("empty lines") << QString(1'200'000, paragraph);
}

void tst_Load::slicesKeepTheTextWhole()
{
    QFETCH(QString, text);
    QVERIFY(SlicedLoad::wanted(text.size()));
    QPlainTextEdit box;
    box.setPlainText(QStringLiteral("the old text"));
    QSignalSpy progressed(new SlicedLoad(box, text, &box), &SlicedLoad::progressed);
    QVERIFY(!takesInput(box));
    QTRY_VERIFY_WITH_TIMEOUT(takesInput(box), 60000);
    QVERIFY2(progressed.size() > 1, "the load went in one slice");
    QCOMPARE(progressed.last().value(0).toLongLong(), qint64(text.size()));
    QVERIFY2(boxForm(box) == text, firstDifference(boxForm(box), text));
}

void tst_Load::boxGoesMidLoad_data()
{
    QTest::addColumn<bool>("ownedByBox");
    QTest::newRow("load owned by the box") << true;
    QTest::newRow("load outlives the box") << false;
}

// The box's own parts are gone by the time it deletes its children: the
// load must not reach into them to switch undo back on.
void tst_Load::boxGoesMidLoad()
{
    QFETCH(bool, ownedByBox);
    const QString text = toBoxForm(QString::fromLatin1(lines(4'000'000)), LineEnd::Lf);
    auto box = std::make_unique<QPlainTextEdit>();
    QObject owner;
    QPointer<SlicedLoad> load =
            new SlicedLoad(*box, text, ownedByBox ? static_cast<QObject *>(box.get()) : &owner);
    QSignalSpy progressed(load.data(), &SlicedLoad::progressed);
    QVERIFY(progressed.wait());
    QCOMPARE_LT(load->done(), text.size());
    box.reset();
    QTest::qWait(50);
    QCOMPARE(load.isNull(), ownedByBox);
    if (load)
        QCOMPARE_LT(load->done(), text.size());
}

void tst_Load::viewAndUndoAfterLoad()
{
    QPlainTextEdit box;
    box.resize(300, 200);
    box.show();
    QString before;
    for (int i = 0; i < 200; ++i)
        before += QStringLiteral("before %1\n").arg(i);
    box.setPlainText(before);
    QTest::keyClicks(&box, QStringLiteral("typed"));
    QVERIFY(box.document()->isUndoAvailable());
    QTextCursor selection(box.document());
    selection.setPosition(50);
    selection.setPosition(55, QTextCursor::KeepAnchor);
    box.setTextCursor(selection);
    box.verticalScrollBar()->setValue(40);

    const QString text = QString::fromLatin1(lines(2'000'000)).replace(u'\n', QChar(0x2029));
    new SlicedLoad(box, text, &box);
    QTRY_VERIFY_WITH_TIMEOUT(takesInput(box), 60000);

    // As a reset: the user stays where they were, and the old file's edits
    // cannot be undone into the new one.
    QCOMPARE(box.textCursor().anchor(), 50);
    QCOMPARE(box.textCursor().position(), 55);
    QCOMPARE(box.verticalScrollBar()->value(), 40);
    QVERIFY(!box.document()->isUndoAvailable());
    QVERIFY(box.document()->isUndoRedoEnabled());
    QTest::keyClicks(&box, QStringLiteral("z"));
    QVERIFY(box.document()->isUndoAvailable());
}

void tst_Load::windowAnswersWhileLoading()
{
    FormMain form;
    settleEachEdit(form);
    form.show();
    QVERIFY(writeFile(path("big.txt"), lines(8'000'000)));
    form.Text1->setText(path("big.txt"));

    // Events that reach the window during the load are handled during it:
    // a resize lays the boxes out while the text is still going in.
    bool handledWhileLoading = false;
    const int widthBefore = form.Text2->width();
    QTimer::singleShot(0, &form, [&] {
        handledWhileLoading = !takesInput(*form.Text2);
        form.resize(form.width() + 80, form.height() + 60);
    });
    tickAndSettle(form);
    QVERIFY(!takesInput(*form.Text2));
    waitForLoad(form);
    QVERIFY(handledWhileLoading);
    QCOMPARE(form.Text2->width(), widthBefore + 80);
    QCOMPARE(form.Text2->toPlainText().toLatin1(), readFile(path("big.txt")));
}

void tst_Load::startTypedLoad(FormMain &form, const QByteArray &bytes)
{
    settleEachEdit(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(writeFile(path("big.txt"), bytes));
    form.Text1->setText(path("big.txt"));
    form.Text2->setFocus();
    tickAndSettle(form);
    QVERIFY(form.mirror().content().isLoading());
}

void tst_Load::keysTypedWhileLoadingGoInAfter()
{
    FormMain form;
    const QByteArray bytes = lines(6'000'000);
    startTypedLoad(form, bytes);
    if (QTest::currentTestFailed())
        return;

    // Keys and a paste between slices, sent wherever the focus is, as a
    // user's would be. None lands in the half-set text; all go in once the
    // text is there, where the caret then stands, in the order typed.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    int tried = 0;
    // A few dozen rounds are between slices enough; every one held costs an
    // edit of the whole text once it is in, which a sanitizer build makes slow.
    constexpr int rounds = 40;
    QTimer keys;
    connect(&keys, &QTimer::timeout, &form, [&] {
        if (!form.mirror().content().isLoading() || tried == rounds)
            return;
        ++tried;
        QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        QTest::keyClicks(focused, QStringLiteral("ab"));
        QTest::keyClick(focused, Qt::Key_Backspace);
        QTest::keyClick(focused, Qt::Key_V, Qt::ControlModifier);
    });
    keys.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(!form.mirror().content().isLoading(), 60000);
    keys.stop();
    QCOMPARE_GT(tried, 0);
    waitForLoad(form);
    form.mirror().settle();
    const QByteArray typed = QByteArray("apasted").repeated(tried) + bytes;
    QCOMPARE(form.Text1->text(), path("big.txt"));
    QVERIFY2(form.Text2->toPlainText().toLatin1() == typed,
             firstDifference(form.Text2->toPlainText().toLatin1(), typed));
    QVERIFY2(readFile(path("big.txt")) == typed, firstDifference(readFile(path("big.txt")), typed));
}

void tst_Load::keysAfterShiftTabWhileLoadingGoToThePathBox()
{
    FormMain form;
    const QByteArray bytes = lines(4'000'000);
    startTypedLoad(form, bytes);
    if (QTest::currentTestFailed())
        return;

    // A key for the box, then the way to the path box and another path,
    // all typed before the text is in: each goes where it would have gone
    // with the text there.
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    QTest::keyClick(form.Text2, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(form.Text2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Text2, path("other.txt"));
    QCOMPARE(form.Text1->text(), path("big.txt"));
    waitForLoad(form);
    form.mirror().settle();
    QCOMPARE(form.focusWidget(), form.Text1);
    QCOMPARE(form.Text1->text(), path("other.txt"));
    QVERIFY2(readFile(path("big.txt")) == "x" + bytes,
             firstDifference(readFile(path("big.txt")), "x" + bytes));
}

void tst_Load::focusComesBack_data()
{
    QTest::addColumn<bool>("userMovesFocus");
    QTest::newRow("the box had it") << false;
    QTest::newRow("the user clicked into the path box meanwhile") << true;
}

void tst_Load::focusComesBack()
{
    QFETCH(bool, userMovesFocus);
    FormMain form; // never shown: the window remembers its focus all the same
    QVERIFY(writeFile(path("big.txt"), lines(4'000'000)));
    form.Text1->setText(path("big.txt"));
    form.Text2->setFocus();
    QCOMPARE(form.focusWidget(), form.Text2);
    tickAndSettle(form);
    QVERIFY(!takesInput(*form.Text2));
    QCOMPARE(form.focusWidget(), form.Text2);
    if (userMovesFocus)
        form.Text1->setFocus();
    waitForLoad(form);
    QCOMPARE(form.focusWidget(), userMovesFocus ? static_cast<QWidget *>(form.Text1) : form.Text2);
}

void tst_Load::tickDuringLoadWaitsForTheNext()
{
    FormMain form;
    settleEachEdit(form);
    const QByteArray first = lines(5'000'000);
    QVERIFY(writeFile(path("big.txt"), first));
    form.Text1->setText(path("big.txt"));
    tickAndSettle(form);
    QVERIFY(!takesInput(*form.Text2));
    QCOMPARE(form.loadedLength(), qint32(first.size()));

    // Another program adds a line while the text is going in; the ticks
    // that come meanwhile neither start a second load nor touch the box.
    const QByteArray added = "another program's line\n";
    QFile file(path("big.txt"));
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(added), added.size());
    file.close();
    QSignalSpy changes(form.Text2->document(), &QTextDocument::contentsChange);
    for (int i = 0; i < 3; ++i) {
        changes.clear();
        tickAndSettle(form);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(form.loadedLength(), qint32(first.size()));
        QCoreApplication::processEvents();
    }
    waitForLoad(form);
    QCOMPARE(form.Text2->toPlainText().toLatin1(), first);

    // The first tick after the load finds the new size, as for any change.
    tickAndSettle(form);
    waitForLoad(form);
    QCOMPARE(form.loadedLength(), qint32(first.size() + added.size()));
    QCOMPARE(form.Text2->toPlainText().toLatin1(), first + added);
}

void tst_Load::firstKeyAfterLoadSavesTheWholeText()
{
    // The bytes the box keeps for its saves come with the load, CRLF and
    // all, and each key changes them where it lands.
    QByteArray bytes = lines(3'000'000);
    bytes.replace("\n", "\r\n");
    QVERIFY(writeFile(path("big.txt"), bytes));
    FormMain form;
    settleEachEdit(form);
    form.show();
    form.Text1->setText(path("big.txt"));
    tickAndSettle(form);
    waitForLoad(form);
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    form.Text2->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Text2, QStringLiteral("y"));
    QCOMPARE(readFile(path("big.txt")), "y" + bytes + "x");
}

void tst_Load::sameSizeWriteAfterLoadIsMerged()
{
    // A file last changed long before its load is taken as read, and a key
    // writes only what follows it while the file keeps its state; another
    // program's write since, even of the same size and with the old
    // modification time put back, must not pass for that, nor be taken
    // back.
    const QByteArray bytes = lines(3'000'000);
    QVERIFY(writeFile(path("big.txt"), bytes));
    const QByteArray native = QFile::encodeName(path("big.txt"));
    const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, native.constData(), longAgo, 0), 0);
    FormMain form;
    settleEachEdit(form);
    form.show();
    form.Text1->setText(path("big.txt"));
    tickAndSettle(form);
    waitForLoad(form);

    const int fd = ::open(native.constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, "LINE", 4, 0), ssize_t(4));
    QCOMPARE(::futimens(fd, longAgo), 0);
    ::close(fd);

    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    const QByteArray expected = "LINE" + bytes.sliced(4) + "x";
    QVERIFY2(readFile(path("big.txt")) == expected,
             firstDifference(readFile(path("big.txt")), expected).constData());
}

void tst_Load::closingDuringLoadLeavesTheFile()
{
    const QByteArray bytes = lines(4'000'000);
    QVERIFY(writeFile(path("big.txt"), bytes));
    auto form = std::make_unique<FormMain>();
    form->show();
    form->Text1->setText(path("big.txt"));
    form->timer1Timer();
    QCoreApplication::processEvents();
    QVERIFY(!takesInput(*form->Text2));
    // The window goes while the box is half full: nothing is saved, and
    // nothing is left to run against the widgets that are gone.
    QVERIFY(form->close());
    form.reset();
    QTest::qWait(100);
    QCOMPARE(readFile(path("big.txt")), bytes);
}

void tst_Load::readAwayFromTheWindow_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("shrinksBeforeTheRead");
    QTest::addColumn<bool>("undoable");
    const QByteArray note = "a short note\n";
    const QByteArray big = lines(6'000'000);
    QByteArray crlf = lines(6'000'000, "other");
    crlf.replace("\n", "\r\n");
    // A CRLF file's stray LF, first after where its first part could end,
    // is not where it ends.
    qsizetype strayAt = largeText;
    while (crlf[strayAt] == '\r' || crlf[strayAt] == '\n' || crlf[strayAt - 1] == '\r')
        ++strayAt;
    crlf[strayAt] = '\n';
    const QByteArray longLine = QByteArray(5'000'000, 'w').replace(100'000, 1, " ");
    // Each of these bytes is four characters: the text outgrows the room
    // made for it after its first parts, and comes again whole.
    const QByteArray growing =
            lines(2'500'000) + QByteArray(1'000'000, '\x82').replace(500'000, 1, "\n") + "\n";

    // Lines of two-byte characters, of many lengths, some longer than a
    // part: the parts' reads end inside characters.
    QByteArray japanese;
    for (int i = 0; japanese.size() < 6'000'000; ++i)
        japanese +=
                QByteArray("\xA4\xB3\xA4\xF3\xC6\xFC\xCB\xDC").repeated(i % 97 == 0 ? 150'001 : i % 61 + 1)
                + ' ' + QByteArray::number(i) + '\n';

    QTest::newRow("a new text") << QByteArray("UTF-8") << note << big << false << false;
    QTest::newRow("a text in a two-byte code page")
            << QByteArray("EUC-JP") << note << japanese << false << false;
    QTest::newRow("a text whose start has other line ends than the whole")
            << QByteArray("UTF-8") << note << crlfStart(big) << false << false;
    QTest::newRow("a new text with CRLF") << QByteArray("UTF-8") << note << crlf << false << false;
    QTest::newRow("a line longer than a part")
            << QByteArray("UTF-8") << note << big.first(2'000'000) + longLine + "\n" + big << false << false;
    QTest::newRow("a text longer in the box than in bytes")
            << QByteArray("TSCII") << note << growing << false << false;
    // Shares nothing at the start, so it is read apart; what it shares at
    // the end stays, and the change is one step the user can undo.
    QTest::newRow("a line put before the document's text")
            << QByteArray("UTF-8") << big << "a new first line\n" + big << false << true;
    QTest::newRow("the file shrank before it was read")
            << QByteArray("UTF-8") << note << big << true << false;
}

void tst_Load::readAwayFromTheWindow()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, shrinksBeforeTheRead);
    QFETCH(bool, undoable);
    MirrorHarness mirror(path("big.txt"), codePage);
    QVERIFY(writeFile(mirror.path, before));
    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QVERIFY(writeFile(mirror.path, after));

    if (shrinksBeforeTheRead) {
        // Opened at its full size, cut before the read: nothing to show.
        QVERIFY(readAfterItShrank(mirror, after));
    } else {
        mirror.tick();
    }
    QVERIFY(mirror.content.isLoading());
    QVERIFY(!takesInput(mirror.box));
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QVERIFY(takesInput(mirror.box));
    const QByteArray shown = shrinksBeforeTheRead ? before : after;
    const QString shownText = fromBoxForm(boxForm(mirror.box), mirror.content.lineEnd());
    const QString expectedText = CodePage(codePage).decode(shown);
    QVERIFY2(shownText == expectedText, firstDifference(shownText, expectedText));
    QVERIFY2(mirror.content.bytes().toByteArray() == shown,
             firstDifference(mirror.content.bytes().toByteArray(), shown));
    QCOMPARE(mirror.box.document()->isUndoAvailable(), undoable);
    // What the box shows is what keys save into, at its end and its start.
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("x"));
    mirror.box.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&mirror.box, QStringLiteral("y"));
    const QByteArray saved = "y" + (shrinksBeforeTheRead ? after.first(1000) : after) + "x";
    QVERIFY2(readFile(mirror.path) == saved, firstDifference(readFile(mirror.path), saved));

    // Keys all through the text land at their bytes: the offsets the read
    // worked out as it decoded hold everywhere, not only at the ends. (Not
    // in TSCII, where a key could fall between the characters of one byte.)
    if (codePage != "UTF-8")
        return;
    const int length = mirror.box.document()->characterCount() - 1;
    for (int i = 1; i < 8; ++i) {
        QTextCursor cursor = mirror.box.textCursor();
        cursor.setPosition(length / 8 * i);
        mirror.box.setTextCursor(cursor);
        QTest::keyClicks(&mirror.box, QStringLiteral("m"));
    }
    const QByteArray typedThrough =
            CodePage(codePage).encode(fromBoxForm(boxForm(mirror.box), mirror.content.lineEnd()));
    QVERIFY2(readFile(mirror.path) == typedThrough, firstDifference(readFile(mirror.path), typedThrough));
}

// A file cut short while its parts go into the box: the box ends with the
// parts it took, and knows their bytes, until the tick shows the file as it
// now is.
void tst_Load::fileCutBetweenPartsLeavesTheBoxInStep()
{
    MirrorHarness mirror(path("big.txt"), "UTF-8");
    QVERIFY(writeFile(mirror.path, "a short note\n"));
    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    const QByteArray big = lines(40'000'000);
    QVERIFY(writeFile(mirror.path, big));
    // The read is a few parts ahead of the box at most when its first is
    // in.
    bool cut = false;
    QObject::connect(&mirror.content.loads(), &LoadControl::partsStarted, &mirror.box,
                     [&] { cut = cut || QFile::resize(mirror.path, 1000); });
    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QVERIFY(cut);
    const QByteArray shown = mirror.content.bytes().toByteArray();
    QVERIFY2(shown.size() > 1000 && shown.size() < big.size() / 2, QByteArray::number(shown.size()));
    QVERIFY(big.startsWith(shown));
    const QString shownText = fromBoxForm(boxForm(mirror.box), mirror.content.lineEnd());
    QVERIFY2(shownText == QString::fromUtf8(shown), firstDifference(shownText, QString::fromUtf8(shown)));

    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QCOMPARE(mirror.content.bytes().toByteArray(), big.first(1000));
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("x"));
    QCOMPARE(readFile(mirror.path), big.first(1000) + "x");
}

void tst_Load::loadStatesFollowOneAnother_data()
{
    using State = LoadControl::State;
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<State>>("states");
    const QByteArray note = "a short note\n";
    const QByteArray big = lines(6'000'000);

    QTest::newRow("a long text shown at once goes in slices")
            << QByteArray("UTF-8") << note << lines(2'000'000) << QStringLiteral("shown")
            << QList<State>{State::Slicing, State::Idle};
    QTest::newRow("a new file is read in parts")
            << QByteArray("UTF-8") << note << big << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::ReadingIntoSlices, State::Slicing, State::Idle};
    QTest::newRow("a file too short for parts is read whole, then sliced")
            << QByteArray("UTF-8") << note << lines(1'500'000) << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::Idle, State::Slicing, State::Idle};
    QTest::newRow("a file that keeps the box's end is read whole and edited in")
            << QByteArray("UTF-8") << big << "a new first line\n" + big << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::Idle};
    QByteArray lineAdded = big;
    lineAdded.insert(big.indexOf('\n', big.size() / 10) + 1, "a line put in\n");
    QTest::newRow("a file that keeps most of the box's end is read whole and edited in")
            << QByteArray("UTF-8") << big << lineAdded << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::Idle};
    // A fifth of the start and a tenth of the end: neither alone is enough.
    const qsizetype fifth = big.indexOf('\n', big.size() / 5) + 1;
    const qsizetype lastTenth = big.indexOf('\n', big.size() * 9 / 10) + 1;
    const QByteArray middleReplaced = big.first(fifth)
            + QByteArray("another program's line\n").repeated((lastTenth - fifth) / 23)
            + big.sliced(lastTenth);
    QTest::newRow("a file that keeps the box's start and end is read whole and edited in")
            << QByteArray("UTF-8") << big << middleReplaced << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::Idle};
    QTest::newRow("parts give way to the whole text")
            << QByteArray("UTF-8") << note << crlfStart(big) << QStringLiteral("ticked")
            << QList<State>{State::Reading, State::ReadingIntoSlices, State::Idle, State::Slicing,
                            State::Idle};
    QTest::newRow("a read that fails") << QByteArray("UTF-8") << note << big << QStringLiteral("shrunk")
                                       << QList<State>{State::Reading, State::Idle};
}

// Every load passes through its states in order, the box taking no input
// from the first to the last, and ends with the box whole and open.
void tst_Load::loadStatesFollowOneAnother()
{
    using State = LoadControl::State;
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, how);
    QFETCH(QList<State>, states);
    MirrorHarness mirror(path("big.txt"), codePage);
    QVERIFY(writeFile(mirror.path, before));
    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);

    QList<State> seen;
    bool openMidLoad = false;
    QObject::connect(&mirror.content.loads(), &LoadControl::stateChanged, &mirror.box, [&](State state) {
        seen += state;
        openMidLoad = openMidLoad || takesInput(mirror.box);
    });
    QVERIFY(writeFile(mirror.path, after));
    if (how == u"shown")
        showInBox(mirror.box, mirror.content, after, false);
    else if (how == u"shrunk")
        QVERIFY(readAfterItShrank(mirror, after));
    else
        mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QCOMPARE(seen, states);
    QVERIFY2(!openMidLoad, "the box took input while a load was under way");
    QVERIFY(takesInput(mirror.box));
    QVERIFY(mirror.content.bytes().toByteArray() == (how == u"shrunk" ? before : after));
}

void tst_Load::progressShownAfterHalfASecondAndDescribed()
{
    QWidget window;
    window.resize(400, 300);
    LoadProgress bar(&window);
    bar.placeOver(QRect(10, 40, 380, 250));
    window.show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());

    // A load that ends quickly never shows the bar.
    bar.follow(0, 1000);
    QTest::qWait(100);
    bar.follow(1000, 1000);
    QTest::qWait(600);
    QVERIFY(!bar.isVisible());

    // A load that reads the file, then starts setting its text, shows the
    // bar half a second after it began, not after the second start. Timed
    // by what the clock says, not by what the waits asked for: a busy
    // machine may wake the test late, never the bar early.
    QElapsedTimer sinceFirstStart;
    sinceFirstStart.start();
    bar.follow(0, 1000);
    QTest::qWait(300);
    bar.follow(0, 800);
    const qint64 secondStart = sinceFirstStart.elapsed();
    if (secondStart < 500)
        QVERIFY(!bar.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 10000);
    const qint64 shownAt = sinceFirstStart.elapsed();
    QCOMPARE_GE(shownAt, 500);
    QVERIFY2(shownAt < secondStart + 500,
             qPrintable(QStringLiteral("shown %1 ms after the first start, %2 ms after the second")
                                .arg(shownAt)
                                .arg(shownAt - secondStart)));
    bar.follow(0, 0);
    QVERIFY(!bar.isVisible());

    bar.follow(0, 1000);
    QVERIFY(!bar.isVisible());
    bar.follow(250, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 2000);
    QVERIFY2(accessible->text(QAccessible::Description).contains(QStringLiteral("25%")),
             qPrintable(accessible->text(QAccessible::Description)));
    QCOMPARE(bar.geometry().top(), 41);
    QCOMPARE(bar.geometry().width(), 378);
    bar.follow(1000, 1000);
    QVERIFY(!bar.isVisible());
}

void tst_Load::startOnAFileLooksAtItAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a short file: shown at once")
            << QStringLiteral("short.txt") << QByteArray("a short note\n");
    QTest::newRow("a long one: loading at once") << QStringLiteral("big.txt") << lines(4'000'000);
    QTest::newRow("no file named") << QString() << QByteArray();
}

void tst_Load::startOnAFileLooksAtItAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString file = name.isEmpty() ? QString() : m_dir->filePath(name);
    if (!file.isEmpty())
        QVERIFY(writeFile(file, bytes));

    // The window started on the file has looked at it before its first
    // showing, with no event handled yet: no key can reach an empty box
    // that the file would then have to join.
    FormMain form;
    settleEachEdit(form);
    form.startOn(file);
    QCOMPARE(form.Text1->text(), file);
    QCOMPARE(form.loadedLength(), qint32(bytes.size()));
    const bool big = bytes.size() > largeText;
    QCOMPARE(form.mirror().content().isLoading(), big);
    QCOMPARE(takesInput(*form.Text2), !big);
    if (!big)
        QCOMPARE(form.Text2->toPlainText().toLatin1(), bytes);
    // The timer goes on ticking once a second from the window's making.
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1000);

    // A key typed at once lands in the file's text, once it is in.
    form.show();
    form.Text2->setFocus();
    QTest::keyClick(form.Text2, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form.Text2, QStringLiteral("k"));
    waitForLoad(form);
    form.mirror().settle();
    QCOMPARE(form.Text2->toPlainText().toLatin1(), bytes + "k");
    if (!file.isEmpty())
        QCOMPARE(readFile(file), bytes + "k");
}

void tst_Load::textTypedBeforeTheFileJoinsItAwayFromTheWindow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pathFirst");
    // Typed with no path yet, the path typed after; or typed into the empty
    // box after the path, before the tick that would have looked at it.
    QTest::newRow("a word, then the path") << QStringLiteral("typed") << false;
    QTest::newRow("the path, then two lines and a part")
            << QStringLiteral("first typed line\nsecond\nand a part") << true;
}

void tst_Load::textTypedBeforeTheFileJoinsItAwayFromTheWindow()
{
    QFETCH(QString, typed);
    QFETCH(bool, pathFirst);
    const QByteArray bytes = lines(6'000'000);
    QVERIFY(writeFile(path("big.txt"), bytes));
    FormMain form;
    // The ticks are the test's own: one of the window's timer during a slow
    // load would write the join before the test looks at the file.
    form.Timer1->stop();
    settleEachEdit(form);
    form.show();
    if (pathFirst)
        form.Text1->setText(path("big.txt"));
    form.Text2->setFocus();
    for (const QString &line : typed.split(u'\n')) {
        if (form.Text2->document()->characterCount() > 1)
            QTest::keyClick(form.Text2, Qt::Key_Return);
        QTest::keyClicks(form.Text2, line);
    }
    form.Text1->setText(path("big.txt"));
    QCOMPARE(readFile(path("big.txt")), bytes);

    // The tick hands the whole of it, the read, the decode and the merge
    // with the typed text, to the reading thread: the window goes on
    // answering while the file is read.
    form.timer1Timer();
    QCOMPARE(form.mirror().content().loads().state(), LoadControl::State::Reading);
    waitForLoad(form);

    // The file's text first, as it was there first, then the user's: both
    // whole, the file's untouched until the tick after writes the join.
    const QByteArray joined = bytes + typed.toLatin1();
    QVERIFY2(form.Text2->toPlainText().toLatin1() == joined,
             firstDifference(form.Text2->toPlainText().toLatin1(), joined));
    QCOMPARE(readFile(path("big.txt")), bytes);
    QVERIFY(form.mirror().content().hasUnwrittenEdit());
    tickAndSettle(form);
    QVERIFY2(readFile(path("big.txt")) == joined, firstDifference(readFile(path("big.txt")), joined));
    // The line the user was still typing is still the user's after the
    // join: a line another program appends goes before it, not into it.
    {
        QFile log(path("big.txt"));
        QVERIFY(log.open(QIODevice::Append));
        QCOMPARE(log.write("LOG 1\n"), 6);
    }
    tickAndSettle(form);
    tickAndSettle(form);
    const qsizetype part = joined.lastIndexOf('\n') + 1;
    const QByteArray logged = joined.first(part) + "LOG 1\n" + joined.sliced(part);
    QVERIFY2(readFile(path("big.txt")) == logged, firstDifference(readFile(path("big.txt")), logged));
    // And keys after it land where they are typed, at both ends.
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    form.Text2->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Text2, QStringLiteral("y"));
    QVERIFY2(readFile(path("big.txt")) == "y" + logged + "x",
             firstDifference(readFile(path("big.txt")), "y" + logged + "x"));
}

void tst_Load::closingWhileTypedTextJoinsTheFileKeepsIt_data()
{
    // Closed while the file is read, while the join goes into the box as
    // it is decoded, or once it is all decoded and the rest of it goes in.
    QTest::addColumn<LoadControl::State>("closedIn");
    // The button the question is answered with; none for a close the user
    // is not there for (a signal, a logout).
    QTest::addColumn<QString>("answer");
    // Below two megabytes the join is decoded whole, then goes in.
    QTest::addColumn<qsizetype>("fileSize");
    using State = LoadControl::State;
    const qsizetype inParts = 6'000'000;
    QTest::newRow("ended while the file is read") << State::Reading << QString() << inParts;
    QTest::newRow("ended while the join is decoded") << State::ReadingIntoSlices << QString() << inParts;
    QTest::newRow("ended while the last of it goes in") << State::Slicing << QString() << inParts;
    QTest::newRow("ended while a join decoded whole goes in")
            << State::Slicing << QString() << qsizetype(1'500'000);
    QTest::newRow("closed while the join goes in, kept open")
            << State::ReadingIntoSlices << QStringLiteral("Keep") << inParts;
    QTest::newRow("closed while the join goes in, dropped")
            << State::Slicing << QStringLiteral("Close") << inParts;
}

void tst_Load::closingWhileTypedTextJoinsTheFileKeepsIt()
{
    QFETCH(LoadControl::State, closedIn);
    QFETCH(QString, answer);
    QFETCH(qsizetype, fileSize);
    // A state folder of this test's own: the records in it are the ones
    // this close leaves.
    const QString state = path("state");
    const QByteArray stateWas = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const auto restoreState = qScopeGuard([&stateWas] { qputenv("XDG_STATE_HOME", stateWas); });
    const auto records = [&state] {
        return QDir(state + QStringLiteral("/sablewick")).entryList({QStringLiteral("*.edit")});
    };

    const QString file = path("big.txt");
    const QByteArray bytes = lines(fileSize);
    QVERIFY(writeFile(file, bytes));
    const QByteArray joined = bytes + "typed\nsecond";
    auto form = std::make_unique<FormMain>();
    settleEachEdit(*form);
    form->show();
    form->Text2->setFocus();
    QTest::keyClicks(form->Text2, QStringLiteral("typed"));
    QTest::keyClick(form->Text2, Qt::Key_Return);
    QTest::keyClicks(form->Text2, QStringLiteral("second"));
    form->Text1->setText(file);
    form->timer1Timer();
    const LoadControl &loads = form->mirror().content().loads();
    QCOMPARE(loads.state(), LoadControl::State::Reading);
    // The join's text goes into the box in place of the typed text, which
    // the box no longer holds as an edit of its own meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (loads.state() != closedIn && form->mirror().content().isLoading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents();
    QCOMPARE(loads.state(), closedIn);

    if (!answer.isEmpty()) {
        QString asked;
        answerQuestion(answer, &asked);
        const bool closed = form->close();
        QVERIFY2(asked.contains(file), qPrintable(asked));
        QCOMPARE(closed, answer == QStringLiteral("Close"));
        if (closed) {
            form.reset();
            QCOMPARE(readFile(file), bytes);
            QCOMPARE(records(), QStringList());
            return;
        }
        // Kept open, the load goes on, and the join reaches the file once
        // it is all in the box.
        waitForLoad(*form);
        tickAndSettle(*form);
        QVERIFY2(readFile(file) == joined, firstDifference(readFile(file), joined));
        tickAndSettle(*form);
        QCOMPARE(records(), QStringList());
        return;
    }
    form->closeUnattended();
    QVERIFY(!form->isVisible());
    form.reset();
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(records().size(), 1);

    // The next start on the file joins the typed text to it.
    FormMain next;
    settleEachEdit(next);
    next.startOn(file);
    waitForLoad(next);
    tickAndSettle(next);
    QVERIFY2(readFile(file) == joined, firstDifference(readFile(file), joined));
    tickAndSettle(next);
    QCOMPARE(records(), QStringList());
}

// The user's unfinished last line goes on at the end of a large text
// written over the file: joined to it on the reading thread, while the box
// holds the keys, and then written by the writer.
void tst_Load::carriedLineJoinsALargeNewTextAwayFromTheWindow_data()
{
    QTest::addColumn<bool>("byRename");
    QTest::newRow("written over in place") << false;
    QTest::newRow("another file renamed over it") << true;
}

void tst_Load::carriedLineJoinsALargeNewTextAwayFromTheWindow()
{
    QFETCH(bool, byRename);
    MirrorHarness mirror(path("log.txt"), "UTF-8");
    QVERIFY(writeFile(mirror.path, "one\ntwo\n"));
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("newline"));
    QCOMPARE(readFile(mirror.path), QByteArray("one\ntwo\nnewline"));

    const QByteArray big = lines(2 * largeText, "rotated");
    QVERIFY(writeFile(path(byRename ? "new.txt" : "log.txt"), big));
    if (byRename)
        QCOMPARE(::rename(QFile::encodeName(path("new.txt")).constData(),
                          QFile::encodeName(mirror.path).constData()),
                 0);
    bool readAway = false;
    QObject::connect(
            &mirror.content.loads(), &LoadControl::stateChanged, &mirror.box,
            [&](LoadControl::State state) { readAway = readAway || state == LoadControl::State::Reading; });
    mirror.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!mirror.content.isLoading(), 60000);
    QVERIFY2(readAway, "the new text was read and merged on the window's thread");
    const QByteArray expected = big + "newline";
    QVERIFY2(mirror.content.bytes().toByteArray() == expected,
             firstDifference(mirror.content.bytes().toByteArray(), expected));
    QCOMPARE(mirror.box.toPlainText().size(), qsizetype(expected.size()));
    mirror.tick();
    mirror.tick();
    QVERIFY2(readFile(mirror.path) == expected, firstDifference(readFile(mirror.path), expected));
    // Still the user's line: another program's line logged after it goes
    // before it.
    QFile log(mirror.path);
    QVERIFY(log.open(QIODevice::Append));
    QCOMPARE(log.write("LOG 1\n"), 6);
    log.close();
    mirror.tick();
    mirror.tick();
    QVERIFY2(readFile(mirror.path) == big + "LOG 1\nnewline",
             firstDifference(readFile(mirror.path), big + "LOG 1\nnewline"));
}

void tst_Load::keysAtALargeFilesEndReachItWhileTheRestGoesIn_data()
{
    // What another program does to the file after its end is in the box,
    // before the user's key there.
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("typedFirst");
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("nothing, keys typed before the end was in") << QByteArray() << true;
    QTest::newRow("appends a line") << QByteArray("append") << false;
    QTest::newRow("changes the first line") << QByteArray("first") << false;
    QTest::newRow("appends after an unfinished line") << QByteArray("after") << false;
    QTest::newRow("appends a line, keys on a line above") << QByteArray("above") << false;
}

void tst_Load::keysAtALargeFilesEndReachItWhileTheRestGoesIn()
{
    QFETCH(QByteArray, other);
    QFETCH(bool, typedFirst);
    FormMain form;
    form.Timer1->stop();
    const QByteArray bytes = lines(8'000'000);
    startTypedLoad(form, bytes);
    if (QTest::currentTestFailed())
        return;
    MirroredBox &content = form.mirror().content();
    // A user who opens a log and types at its end at once, before its
    // text is all in: the keys wait for the end to be in the box, not for
    // the rest.
    if (typedFirst) {
        QTest::keyClick(form.Text2, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form.Text2, QStringLiteral("early"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(content.takesKeysWhileLoading(), 60000);
    // The keys held until then go in once the end is in.
    QTRY_VERIFY(InputHold::takesKeys(*form.Text2));
    QByteArray expected = bytes + (typedFirst ? "early" : "");
    QByteArray logged;
    if (other == "append") {
        logged = "LOG 1\n";
        QFile log(path("big.txt"));
        QVERIFY(log.open(QIODevice::Append));
        QCOMPARE(log.write(logged), logged.size());
    } else if (other == "first") {
        QByteArray changed = readFile(path("big.txt"));
        changed.replace(0, 4, "LINE");
        QVERIFY(writeFile(path("big.txt"), changed));
        expected.replace(0, 4, "LINE");
    }
    if (other == "above") {
        // Keys on a line near the end, another program's line appended
        // between them: the merge the save shows keeps the caret there.
        const QString text = form.Text2->toPlainText();
        const qsizetype line = text.lastIndexOf(u'\n', text.size() - 200) + 1;
        QTextCursor caret = form.Text2->textCursor();
        caret.setPosition(int(line));
        form.Text2->setTextCursor(caret);
        QTest::keyClicks(form.Text2, QStringLiteral("x"));
        form.mirror().settle();
        QFile log(path("big.txt"));
        QVERIFY(log.open(QIODevice::Append));
        QCOMPARE(log.write("LOG 1\n"), 6);
        log.close();
        QTest::keyClicks(form.Text2, QStringLiteral("y"));
        form.mirror().settle();
        QTest::keyClicks(form.Text2, QStringLiteral("z"));
        form.mirror().settle();
        QVERIFY(content.isLoading());
        // The box holds only the start and the end of the text yet.
        const qsizetype at = bytes.size() - (text.size() - line);
        const QByteArray now = bytes.first(at) + "xyz" + bytes.sliced(at) + "LOG 1\n";
        QVERIFY2(readFile(path("big.txt")) == now, firstDifference(readFile(path("big.txt")), now));
        waitForLoad(form);
        QVERIFY2(form.Text2->toPlainText().toLatin1() == now,
                 firstDifference(form.Text2->toPlainText().toLatin1(), now));
        return;
    }
    // No slice goes in between the keys and the look at the file: the
    // test runs no event loop meanwhile.
    QTest::keyClick(form.Text2, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form.Text2, QStringLiteral("note"));
    if (other == "after") {
        // Logged right after the user's unfinished line, inside it: the
        // tick moves the line after the whole lines appended, as it does
        // once the text is in.
        form.mirror().settle();
        QFile log(path("big.txt"));
        QVERIFY(log.open(QIODevice::Append));
        QCOMPARE(log.write("LOG 2\n"), 6);
        log.close();
        tickAndSettle(form);
        QVERIFY(content.isLoading());
        QVERIFY2(readFile(path("big.txt")) == bytes + "LOG 2\nnote",
                 firstDifference(readFile(path("big.txt")), bytes + "LOG 2\nnote"));
        // Still the user's once all of the text is in.
        waitForLoad(form);
        QVERIFY(log.open(QIODevice::Append));
        QCOMPARE(log.write("LOG 3\n"), 6);
        log.close();
        tickAndSettle(form);
        QVERIFY2(readFile(path("big.txt")) == bytes + "LOG 2\nLOG 3\nnote",
                 firstDifference(readFile(path("big.txt")), bytes + "LOG 2\nLOG 3\nnote"));
        return;
    }
    QTest::keyClick(form.Text2, Qt::Key_Return);
    form.mirror().settle();
    QVERIFY(content.isLoading());
    const QByteArray typed = "note\n";
    if (other != "first") {
        // In the file while the rest of the text still goes in; another
        // program's line appended meanwhile before the user's.
        const QByteArray now = expected.first(bytes.size()) + logged + expected.sliced(bytes.size()) + typed;
        QVERIFY2(readFile(path("big.txt")) == now, firstDifference(readFile(path("big.txt")), now));
        expected = now;
    } else {
        // A change before the end the box shows waits for the rest, and
        // the user's keys with it: nothing of either is lost.
        expected += typed;
        QVERIFY(content.hasUnwrittenEdit());
    }
    waitForLoad(form);
    tickAndSettle(form);
    tickAndSettle(form);
    QVERIFY2(readFile(path("big.txt")) == expected, firstDifference(readFile(path("big.txt")), expected));
    QVERIFY2(form.Text2->toPlainText().toLatin1() == expected,
             firstDifference(form.Text2->toPlainText().toLatin1(), expected));
    // The box and its bytes are in step once all is in: keys at both ends.
    form.Text2->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Text2, QStringLiteral("y"));
    form.Text2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    QVERIFY2(readFile(path("big.txt")) == "y" + expected + "x",
             firstDifference(readFile(path("big.txt")), "y" + expected + "x"));
}

// The reader tells the end of a file of several parts right after its
// first part, from a line start on: a box can show it, and take keys there,
// while the parts between go in before it.
void tst_Load::readerTellsTheEndAfterTheFirstPart_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray big = lines(6'000'000);
    QByteArray gbk;
    for (int i = 0; gbk.size() < 6'000'000; ++i)
        gbk += QByteArray("\xC8\xD5\xD6\xBE").repeated(i % 53 + 1) + ' ' + QByteArray::number(i) + '\n';
    QTest::newRow("LF") << QByteArray("UTF-8") << big;
    QTest::newRow("CRLF") << QByteArray("UTF-8") << QByteArray(big).replace("\n", "\r\n");
    QTest::newRow("a last line with no line end") << QByteArray("UTF-8") << big + "a line still being logged";
    QTest::newRow("a two-byte code page") << QByteArray("GBK") << gbk;
    QTest::newRow("bytes that do not decode")
            << QByteArray("UTF-8") << QByteArray(big).replace("file", "fi\xFF\xC3le");
}

void tst_Load::readerTellsTheEndAfterTheFirstPart()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    const CodePage code(codePage);
    QVERIFY(writeFile(path("big.txt"), bytes));
    ReaderTold told;
    QVERIFY(readAlone(path("big.txt"), code, told));
    QCOMPARE(told.order, QStringList({"started", "tail", "grew", "ended"}));
    const QString whole = toBoxForm(code.decode(bytes), told.lineEnd);
    QCOMPARE(told.lineEnd, dominantLineEnd(code.decode(bytes)));

    // The end, from the start of a line after the first part, small enough
    // for the box to take at once.
    const BackgroundRead::Tail &tail = *told.tail;
    const qint64 start = tail.offset;
    QVERIFY2(start > largeText && bytes.size() - start <= 64 * kib, QByteArray::number(start));
    QCOMPARE(bytes[start - 1], '\n');
    if (told.lineEnd == LineEnd::CrLf)
        QCOMPARE(bytes[start - 2], '\r');
    const QString end = toBoxForm(code.decode(bytes.sliced(start)), told.lineEnd);
    QVERIFY2(tail.boxText == end, firstDifference(tail.boxText, end));
    QCOMPARE(tail.byteEscapes, byteEscapesIn(end));
    QCOMPARE_GT(tail.checkpoints.size(), size_t(4));
    const QByteArray tailMisplaced = misplacedCheckpoint(tail.boxText, QByteArrayView(bytes).sliced(start),
                                                         tail.checkpoints, told.lineEnd, code);
    QVERIFY2(tailMisplaced.isEmpty(), tailMisplaced);
    QVERIFY(tail.bytes == bytes);

    // The parts are all the text before it, mapped on their own, and the
    // last part knows how long the whole text is.
    QVERIFY2(told.parts + tail.boxText == whole, firstDifference(told.parts + tail.boxText, whole));
    QCOMPARE(told.lastExpected, qint64(whole.size()));
    QCOMPARE(told.byteEscapes, byteEscapesIn(told.parts));
    const QByteArray misplaced = misplacedCheckpoint(told.parts, QByteArrayView(bytes).first(start),
                                                     told.checkpoints, told.lineEnd, code);
    QVERIFY2(misplaced.isEmpty(), misplaced);
    QVERIFY(told.bytes == bytes);
}

void tst_Load::readerTakesThePartsFromTheBytesReadWithTheEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("order");
    const QByteArray big = lines(6'000'000);
    QTest::newRow("the parts go on up to the end")
            << big << QStringList({"started", "tail", "grew", "ended"});
    // CRLF at the start and at the end, LF between: the line ends disagree
    // only once the last part is counted. The box may hold keys at the end
    // by then: the parts go on with the line end they were mapped with,
    // which gives the bytes back all the same, rather than the whole text
    // coming in place of them.
    const qsizetype lfFrom = big.indexOf('\n', 3 * largeText / 2) + 1;
    const qsizetype lfTo = big.indexOf('\n', big.size() - 300'000) + 1;
    const QByteArray mixed = big.first(lfFrom).replace("\n", "\r\n") + big.sliced(lfFrom, lfTo - lfFrom)
            + big.sliced(lfTo).replace("\n", "\r\n");
    QTest::newRow("line ends that disagree once all is counted")
            << mixed << QStringList({"started", "tail", "grew", "ended"});
}

// Once the end is told, keys typed there write the file, and another
// program may write into it too: the text that follows is still that of
// the bytes read with the end, and the state told is the file's then.
void tst_Load::readerTakesThePartsFromTheBytesReadWithTheEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, order);
    const QString file = path("big.txt");
    QVERIFY(writeFile(file, bytes));
    const QByteArray native = QFile::encodeName(file);
    // Settled before the read, so that the read tells its state.
    std::optional<FileState> asRead;
    {
        FileSlot slot;
        QVERIFY(slot.openForBytes(file));
        QTRY_VERIFY((asRead = slot.settledState()).has_value());
    }

    ReaderTold told;
    bool written = false;
    QVERIFY(readAlone(file, CodePage("UTF-8"), told, [&] {
        const int fd = ::open(native.constData(), O_WRONLY);
        const qint64 start = told.tail->offset;
        written = fd >= 0 && ::pwrite(fd, "keys", 4, off_t(start)) == 4
                && ::pwrite(fd, "another program's", 17, off_t(start - 200'000)) == 17
                && ::pwrite(fd, "more keys", 9, off_t(bytes.size())) == 9;
        ::close(fd);
    }));
    QVERIFY(written);
    QCOMPARE(told.order, order);
    const CodePage code("UTF-8");
    if (told.prepared) {
        QVERIFY2(told.prepared->bytes == bytes, firstDifference(told.prepared->bytes, bytes));
        const QString whole = prepareText(bytes, code).boxText;
        QVERIFY2(told.prepared->boxText == whole, firstDifference(told.prepared->boxText, whole));
        QCOMPARE(told.prepared->fileState, asRead);
        return;
    }
    const QString whole = toBoxForm(code.decode(bytes), told.lineEnd);
    QVERIFY2(told.parts + told.tail->boxText == whole,
             firstDifference(told.parts + told.tail->boxText, whole));
    QVERIFY(told.bytes == bytes);
    QCOMPARE(told.fileState, asRead);
}

// A file too short for its end to go first, or whose end holds no line
// start, goes in parts from its start to its end.
void tst_Load::readerWithNoEndToTellGoesInOrder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("order");
    const QByteArray big = lines(6'000'000);
    const QStringList inOrder{"started", "grew", "ended"};
    QTest::newRow("too short for its end to go first") << lines(3'000'000) << inOrder;
    QTest::newRow("a long last line") << big + QByteArray(100'000, 'w') << inOrder;
    QTest::newRow("a long last line, ended") << big + QByteArray(100'000, 'w') + '\n' << inOrder;
    QTest::newRow("short enough to come whole") << lines(1'500'000) << QStringList({"prepared"});
}

void tst_Load::readerWithNoEndToTellGoesInOrder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, order);
    const CodePage code("UTF-8");
    QVERIFY(writeFile(path("big.txt"), bytes));
    ReaderTold told;
    QVERIFY(readAlone(path("big.txt"), code, told));
    QCOMPARE(told.order, order);
    const QString text = code.decode(bytes);
    const QString whole = toBoxForm(text, dominantLineEnd(text));
    if (told.prepared) {
        QVERIFY(told.prepared->boxText == whole);
        return;
    }
    QVERIFY2(told.parts == whole, firstDifference(told.parts, whole));
    QVERIFY(told.bytes == bytes);
    const QByteArray misplaced = misplacedCheckpoint(told.parts, bytes, told.checkpoints, told.lineEnd, code);
    QVERIFY2(misplaced.isEmpty(), misplaced);
}

// A growing text's end goes in right after the first slice, and the rest
// before it: the box holds the parts put so far and the tail throughout.
void tst_Load::tailGoesInFirstAndPartsBeforeIt_data()
{
    QTest::addColumn<bool>("tailBeforeFirstSlice");
    QTest::addColumn<bool>("oneSlice");
    QTest::newRow("tail handed over before the first slice") << true << false;
    QTest::newRow("tail handed over after it") << false << false;
    QTest::newRow("the whole text in the first slice") << true << true;
}

void tst_Load::tailGoesInFirstAndPartsBeforeIt()
{
    QFETCH(bool, tailBeforeFirstSlice);
    QFETCH(bool, oneSlice);
    LogInParts log;
    if (oneSlice) {
        log.first = boxLines("first", 100 * kib);
        log.parts.clear();
    }
    ContentBox box;
    box.setPlainText(QStringLiteral("the old text"));
    auto *load = new SlicedLoad(box, SlicedLoad::Growing{log.first, log.total()}, &box);
    QSignalSpy tailPut(load, &SlicedLoad::tailPut);
    QString wrong;
    connect(load, &SlicedLoad::progressed, &box, [&](qint64 done, qint64 total) {
        if (!wrong.isEmpty() || load->tailAt() < 0)
            return;
        if (load->tailAt() != done || total != log.total() || boxForm(box) != log.boxWhileLoading(done))
            wrong = QStringLiteral("after %1 of %2 units: tail at %3, box %4")
                            .arg(done)
                            .arg(total)
                            .arg(load->tailAt())
                            .arg(QString::fromLatin1(
                                    firstDifference(boxForm(box), log.boxWhileLoading(done))));
    });
    QSignalSpy finished(load, &SlicedLoad::finished);
    if (tailBeforeFirstSlice) {
        load->addTail(log.tail);
        QCOMPARE(load->tailAt(), -1);
        QCOMPARE(boxForm(box), QStringLiteral("the old text"));
    }
    if (oneSlice)
        load->ended();
    QVERIFY(tailBeforeFirstSlice ? tailPut.wait() : QSignalSpy(load, &SlicedLoad::progressed).wait());
    if (!tailBeforeFirstSlice) {
        QCOMPARE(load->tailAt(), -1);
        load->addTail(log.tail);
        QCOMPARE(tailPut.size(), 1);
    }
    QCOMPARE(load->tailAt(), load->done());
    QCOMPARE(load->tailLength(), log.tail.size());
    QVERIFY2(boxForm(box) == log.boxWhileLoading(load->done()),
             firstDifference(boxForm(box), log.boxWhileLoading(load->done())));
    if (!oneSlice) {
        QCOMPARE_LT(load->done(), log.first.size());
        for (const QString &part : std::as_const(log.parts))
            load->grew(part, log.total());
        load->ended();
    }
    QVERIFY(finished.size() == 1 || finished.wait(60000));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(tailPut.size(), 1);
    QCOMPARE(load->done(), log.total());
    QCOMPARE(load->tailAt(), log.total());
    const QString whole = log.allParts() + log.tail;
    QVERIFY2(boxForm(box) == whole, firstDifference(boxForm(box), whole));
}

// Keys at the end of the text go in as they are typed while the rest goes
// in before it, and are never the load's own change notices.
void tst_Load::keysAtTheTailGoInAtOnce()
{
    const LogInParts log;
    ContentBox box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // As the read holds the box from its start to its last part.
    std::optional<InputHold> readHold(&box);
    SlicedLoad *load = startWithTail(box, log);

    QString typedIn;
    bool loadsOwnWhileTyping = false;
    bool typing = false;
    connect(box.document(), &QTextDocument::contentsChange, &box, [&](int position, int, int added) {
        loadsOwnWhileTyping = loadsOwnWhileTyping || (typing && load->isPutting());
        if (!load->isPutting())
            typedIn += boxFormBetween(*box.document(), position, position + added);
    });
    const auto type = [&](QTestEventList keys) {
        typing = true;
        keys.simulate(&box);
        typing = false;
    };
    QTestEventList toEnd;
    toEnd.addKeyClick(Qt::Key_End, Qt::ControlModifier);

    // Before the tail is in: held, to go in with it.
    QTestEventList early = toEnd;
    early.addKeyClicks(QStringLiteral("x"));
    type(early);
    QCOMPARE(boxForm(box), QString());
    QVERIFY(box.property(InputHold::heldProperty).toBool());
    QSignalSpy tailPut(load, &SlicedLoad::tailPut);
    QVERIFY(tailPut.wait());
    QTRY_VERIFY(boxForm(box).endsWith(log.tail + u'x'));
    QVERIFY(!box.property(InputHold::heldProperty).toBool());
    QVERIFY(InputHold::takesKeys(box));
    QVERIFY(InputHold::holds(box));

    // While slices go in before the tail: in at once.
    QString typed = QStringLiteral("x");
    const std::vector<std::pair<QTestEventList, QString>> keys = [&] {
        QTestEventList letters;
        letters.addKeyClicks(QStringLiteral("yz"));
        QTestEventList enter = toEnd;
        enter.addKeyClick(Qt::Key_Return);
        QTestEventList more = toEnd;
        more.addKeyClicks(QStringLiteral("w"));
        return std::vector{std::pair{letters, QStringLiteral("yz")},
                           std::pair{enter, QString(paragraphBreak)}, std::pair{more, QStringLiteral("w")}};
    }();
    QString wrong;
    qsizetype nextPart = 0;
    qsizetype handedOver = log.first.size() + log.parts[0].size();
    std::size_t nextKeys = 0;
    connect(load, &SlicedLoad::progressed, &box, [&](qint64 done) {
        if (nextKeys < keys.size()) {
            type(keys[nextKeys].first);
            typed += keys[nextKeys++].second;
            if (!boxForm(box).endsWith(log.tail + typed) && wrong.isEmpty())
                wrong = QStringLiteral("keys not in after %1 units").arg(done);
        }
        // A part at a time, as the load catches up.
        if (done == handedOver && nextPart < log.parts.size()) {
            handedOver += log.parts[nextPart].size();
            load->grew(log.parts[nextPart++], log.total());
            if (nextPart == log.parts.size()) {
                readHold.reset();
                load->ended();
            }
        }
    });
    QSignalSpy finished(load, &SlicedLoad::finished);
    connect(load, &SlicedLoad::finished, &box, [&] {
        if (!boxForm(box).endsWith(log.tail + typed))
            wrong = QStringLiteral("keys not in at the end");
    });
    load->grew(log.parts[nextPart++], log.total());
    QVERIFY(finished.wait(60000));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(nextKeys, keys.size());
    QVERIFY(!loadsOwnWhileTyping);
    QTRY_VERIFY(!InputHold::holds(box));
    QCOMPARE(typedIn, typed);
    const QString whole = log.allParts() + log.tail + typed;
    QVERIFY2(boxForm(box) == whole, firstDifference(boxForm(box), whole));
}

// Once the tail is in, a key that may change the text before it waits for
// the end of the load, and every key after it with it; the others go in at
// once. Either way the box ends as if the text had been whole when they
// were typed.
void tst_Load::keysThatReachBeforeTheTailWait_data()
{
    QTest::addColumn<Place>("anchor");
    QTest::addColumn<Place>("position");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<bool>("held");
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> clicks) {
        QTestEventList list;
        for (const auto &[key, modifiers] : clicks)
            list.addKeyClick(key, modifiers);
        return list;
    };
    const Place tailStart{Place::Tail, 0};
    const Place front{Place::Front, 0};
    QTest::newRow("Backspace at the tail's start")
            << tailStart << tailStart << keys({{Qt::Key_Backspace, {}}, {Qt::Key_A, {}}}) << true;
    QTest::newRow("Ctrl+Backspace at the tail's start")
            << tailStart << tailStart << keys({{Qt::Key_Backspace, Qt::ControlModifier}, {Qt::Key_A, {}}})
            << true;
    QTest::newRow("a letter at the text's start")
            << front << front << keys({{Qt::Key_Q, {}}, {Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Z, {}}})
            << true;
    QTest::newRow("a letter over a selection from the front into the tail")
            << Place{Place::Front, 10} << Place{Place::Tail, 5} << keys({{Qt::Key_Q, {}}}) << true;
    QTest::newRow("Return at the end of the line before the tail")
            << Place{Place::Tail, -1} << Place{Place::Tail, -1} << keys({{Qt::Key_Return, {}}}) << true;
    QTest::newRow("Delete before the tail")
            << Place{Place::Tail, -1} << Place{Place::Tail, -1} << keys({{Qt::Key_Delete, {}}}) << true;
    QTest::newRow("Backspace one after the tail's start")
            << Place{Place::Tail, 1} << Place{Place::Tail, 1}
            << keys({{Qt::Key_Backspace, {}}, {Qt::Key_A, {}}}) << false;
    QTest::newRow("a letter and Return at the tail's start")
            << tailStart << tailStart << keys({{Qt::Key_B, {}}, {Qt::Key_Return, {}}}) << false;
    QTest::newRow("moves and a copy from the front, then a letter at the end")
            << front << front
            << keys({{Qt::Key_Down, {}},
                     {Qt::Key_Right, Qt::ShiftModifier},
                     {Qt::Key_C, Qt::ControlModifier},
                     {Qt::Key_A, Qt::ControlModifier},
                     {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
                     {Qt::Key_End, Qt::ControlModifier},
                     {Qt::Key_E, {}}})
            << false;
}

void tst_Load::keysThatReachBeforeTheTailWait()
{
    QFETCH(Place, anchor);
    QFETCH(Place, position);
    QFETCH(QTestEventList, keys);
    QFETCH(bool, held);
    const LogInParts log;
    ContentBox box;
    SlicedLoad *load = startWithTail(box, log);
    QSignalSpy tailPut(load, &SlicedLoad::tailPut);
    QVERIFY(tailPut.wait());
    load->grew(log.parts[0], log.total());
    QVERIFY(QSignalSpy(load, &SlicedLoad::progressed).wait());
    QCOMPARE_LT(load->done(), log.total());

    QTextCursor place(box.document());
    place.setPosition(anchor.in(*load));
    place.setPosition(position.in(*load), QTextCursor::KeepAnchor);
    box.setTextCursor(place);
    // The same keys in the same place of the whole text.
    ContentBox whole;
    setBoxText(whole, log.allParts() + log.tail);
    const auto inWhole = [&](int at) {
        return int(at < load->tailAt() ? at : at - load->tailAt() + log.total());
    };
    QTextCursor samePlace(whole.document());
    samePlace.setPosition(inWhole(place.anchor()));
    samePlace.setPosition(inWhole(place.position()), QTextCursor::KeepAnchor);
    whole.setTextCursor(samePlace);
    keys.simulate(&whole);

    const QString before = boxForm(box);
    keys.simulate(&box);
    QCOMPARE(boxForm(box) == before, held);
    QCOMPARE(box.property(InputHold::heldProperty).toBool(), held);
    QCOMPARE(InputHold::takesKeys(box), !held);
    QSignalSpy finished(load, &SlicedLoad::finished);
    for (qsizetype i = 1; i < log.parts.size(); ++i)
        load->grew(log.parts[i], log.total());
    load->ended();
    QVERIFY(finished.wait(60000));
    if (held) {
        QVERIFY2(boxForm(box) == log.allParts() + log.tail, "a held key went in before the end");
        QVERIFY(box.property(InputHold::heldProperty).toBool());
    }
    QTRY_VERIFY(!InputHold::holds(box));
    QVERIFY2(boxForm(box) == boxForm(whole), firstDifference(boxForm(box), boxForm(whole)));
    QCOMPARE(box.textCursor().position(), whole.textCursor().position());
}

// A user at the end of a log goes on seeing the same lines while the lines
// before them go in.
void tst_Load::viewInTheTailStaysOnItsText()
{
    const LogInParts log;
    ContentBox box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    SlicedLoad *load = startWithTail(box, log);
    QSignalSpy tailPut(load, &SlicedLoad::tailPut);
    QVERIFY(tailPut.wait());
    // The box lays its text out again once its scroll bar shows.
    QCoreApplication::processEvents();
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_PageUp);
    const auto topText = [&] { return box.cursorForPosition(QPoint(1, 1)).block().text(); };
    const QString top = topText();
    QVERIFY2(top.startsWith(u"tail "), qPrintable(top));
    QStringList tops;
    connect(load, &SlicedLoad::progressed, &box, [&] { tops += topText(); });
    QSignalSpy finished(load, &SlicedLoad::finished);
    for (const QString &part : std::as_const(log.parts))
        load->grew(part, log.total());
    load->ended();
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY(!InputHold::holds(box));
    tops += topText();
    QCOMPARE_GT(tops.size(), 2);
    QCOMPARE(tops, QStringList(tops.size(), top));
}

// The keys pass by the load's rule, which goes with it: a load given up
// while the read still holds the box (its whole text came after all) leaves
// the keys held until the read's hold ends.
void tst_Load::keysHeldAgainOnceALoadWithATailGoes()
{
    const LogInParts log;
    ContentBox box;
    std::optional<InputHold> readHold(&box);
    QPointer<SlicedLoad> load = startWithTail(box, log);
    QVERIFY(QSignalSpy(load.data(), &SlicedLoad::tailPut).wait());
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&box, QStringLiteral("x"));
    const QString withX = boxForm(box);
    QVERIFY(withX.endsWith(log.tail + u'x'));
    delete load.data();
    QTest::keyClicks(&box, QStringLiteral("y"));
    QCOMPARE(boxForm(box), withX);
    QVERIFY(box.property(InputHold::heldProperty).toBool());
    QVERIFY(!InputHold::takesKeys(box));
    readHold.reset();
    QTRY_VERIFY(!InputHold::holds(box));
    QCOMPARE(boxForm(box), withX + u'y');
    QVERIFY(!box.property(InputHold::heldProperty).toBool());
}

QTEST_MAIN(tst_Load)
#include "tst_load.moc"
