#include "fixtures.h"
#include "mirror/merge.h"
#include "mirrorharness.h"
#include "platform/system/systemcalls.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

// `changes` applied to `ours`; a null array when they are out of order or
// overlap.
QByteArray applied(const QByteArray &ours, const std::vector<ByteChange> &changes)
{
    // Offsets in a change count bytes of `ours` as it was before any change, with `to` exclusive.
    // So the result is built from untouched stretches and replacements, and nothing has to be
    // shifted by the length of earlier replacements.
    QByteArray result;
    qsizetype done = 0;
    for (const ByteChange &change : changes) {
        // `done` is the end of the previous change. A change may start right there, and `from ==
        // to` is a pure insertion, but one that reaches back before `done` would use bytes already
        // replaced.
        if (change.from < done || change.to < change.from || change.to > ours.size())
            return {};
        // With ours "abc" and a change from 1 to 2 by "XY", this adds "a" and "XY", and the rest
        // after the loop adds "c", giving "aXYc".
        result += ours.mid(done, change.from - done) + change.replacement;
        done = change.to;
    }
    return result + ours.mid(done);
}

// `line` counts from 0 and must exist in the text. The text is cut at "\n" alone, so in CRLF text
// the "\r" belongs to the line and `by` has to bring its own.
QByteArray withLine(QByteArray text, int line, const QByteArray &by)
{
    QList<QByteArray> lines = text.split('\n');
    lines[line] = by;
    return lines.join('\n');
}

// Typed as the user types it: a line end with the Return key.
void type(QWidget &box, const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(&box, Qt::Key_Return);
        QTest::keyClicks(&box, lines[i]);
    }
}

// Text that ends in "\n" also counts one empty line after it, because split returns the empty
// piece behind the last separator.
QHash<QByteArray, int> lineCounts(const QByteArray &text)
{
    QHash<QByteArray, int> counts;
    for (const QByteArray &line : text.split('\n'))
        ++counts[line];
    return counts;
}

QByteArray config()
{
    QByteArray text;
    for (int i = 1; i <= 100; ++i)
        text += i == 10 || i == 90 ? QByteArray("timeout=30\n") : "key" + QByteArray::number(i) + "=on\n";
    return text;
}

} // namespace

// Another program writes the file while the user edits the box: both
// changes reach the file, and the box shows what the file then holds.
class tst_Merge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void changes_data();
    void changes();
    void threeWay_data();
    void threeWay();
    void pastTheDiffCap_data();
    void pastTheDiffCap();
    void caretAndTheirChanges_data();
    void caretAndTheirChanges();
    void usersLastLine_data();
    void usersLastLine();
    void usersLastLineBeforeUnendedText_data();
    void usersLastLineBeforeUnendedText();
    void usersLastLineInTheBox_data();
    void usersLastLineInTheBox();
    void unendedTextAfterUsersLine_data();
    void unendedTextAfterUsersLine();
    void bothSidesChanged_data();
    void bothSidesChanged();
    void stoppedMergeGivesUpAtOnce_data();
    void stoppedMergeGivesUpAtOnce();
    void replacedByRenameIsMergedAndUndoKept();
    void unwrittenEditSurvivesTheReload();

private:
    // Checks a row of base, theirs, ours and the merged bytes.
    void compareMerge();
    // Valid once init() has made the directory; the data functions use no files and so do not need
    // it.
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Merge::init()
{
    // Assigning a new directory deletes the previous one with its files, so no row finds what an
    // earlier row wrote.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The merge on its own: base, their change, our change -> bytes.
void tst_Merge::changes_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("merged");

    QTest::newRow("both insert at the end: theirs first")
            << QByteArray("a\n") << QByteArray("a\nlog\n") << QByteArray("a\nX") << QByteArray("a\nlog\nX");
    QTest::newRow("theirs at the end, ours at the start")
            << QByteArray("a\n") << QByteArray("a\nlog\n") << QByteArray("Xa\n") << QByteArray("Xa\nlog\n");
    QTest::newRow("theirs at the start, ours at the end")
            << QByteArray("a\nb\n") << QByteArray("0\na\nb\n") << QByteArray("a\nb\nX")
            << QByteArray("0\na\nb\nX");
    QTest::newRow("emptied by them, ours at the end")
            << QByteArray("old\nlines\n") << QByteArray() << QByteArray("old\nlines\nX") << QByteArray("X");
    QTest::newRow("emptied by them, ours inside: their deletion of the rest stands")
            << QByteArray("old\nlines\n") << QByteArray() << QByteArray("old\nXlines\n")
            << QByteArray("Xlines\n");
    QTest::newRow("same bytes changed: ours wins")
            << QByteArray("colour: red\n") << QByteArray("colour: blue\n") << QByteArray("colour: green\n")
            << QByteArray("colour: green\n");
    // One word, which could be one character in some code page: a clash.
    QTest::newRow("ours deletes right before their insertion: ours wins")
            << QByteArray("abcdef") << QByteArray("abcdXYZef") << QByteArray("abef") << QByteArray("abef");
    QTest::newRow("their insertion inside our deletion: ours wins")
            << QByteArray("abcdef") << QByteArray("abcXYZdef") << QByteArray("abef") << QByteArray("abef");
    // Their diff takes the first mark out and writes it again after the
    // second, which the user made the first: the box is left alone.
    QTest::newRow("their changes cancel out in ours")
            << QByteArray("(-") << QByteArray("-(") << QByteArray("((") << QByteArray("((");
    const QByteArray unfinished("one\ntwo\nthree\nnewline");
    const QByteArray addedTo = unfinished + "M";
    QTest::newRow("emptied by them, ours added to a last line without its end")
            << unfinished << QByteArray() << addedTo << QByteArray("newlineM");
    QTest::newRow("rotated and a new line, ours added to a last line without its end")
            << unfinished << QByteArray("new 1\n") << addedTo << QByteArray("new 1\nnewlineM");
    QTest::newRow("replaced by a text without that last line, ours added to it")
            << unfinished << QByteArray("zero\none\ntwo\nthree\n") << addedTo
            << QByteArray("zero\none\ntwo\nthree\nnewlineM");
    QTest::newRow("neither changed anything")
            << QByteArray("same") << QByteArray("same") << QByteArray("same") << QByteArray("same");
    // A change inside a double-byte character on their side (GBK 你 C4E3
    // -> 呢 C4D8) and ours after it.
    QTest::newRow("their change inside a character") << QByteArray("\xC4\xE3") << QByteArray("\xC4\xD8")
                                                     << QByteArray("\xC4\xE3!") << QByteArray("\xC4\xD8!");
}

void tst_Merge::changes()
{
    compareMerge();
}

void tst_Merge::compareMerge()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, merged);
    const Merge merge = mergeThreeWay(base, theirs, ours);
    QCOMPARE(merge.bytes, merged);
    QCOMPARE(applied(ours, merge.intoOurs), merged);
    if (merged == ours)
        QCOMPARE(merge.intoOurs.size(), size_t(0));
}

// Any number of changes on each side, as real tools make them.
void tst_Merge::threeWay_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("merged");

    const QByteArray sedBase = config();
    const QByteArray sedTheirs = QByteArray(sedBase).replace("timeout=30\n", "timeout=120\n");
    QTest::newRow("sed -i of two lines around the user's line")
            << sedBase << sedTheirs << withLine(sedBase, 49, "key50=off")
            << withLine(sedTheirs, 49, "key50=off");
    // Built from the LF texts, so the CRLF row has the same edits and differs in its line ends
    // alone.
    const QByteArray crlfBase = QByteArray(sedBase).replace("\n", "\r\n");
    const QByteArray crlfTheirs = QByteArray(sedTheirs).replace("\n", "\r\n");
    QTest::newRow("CRLF: sed -i of two lines around the user's line")
            << crlfBase << crlfTheirs << withLine(crlfBase, 49, "key50=off\r")
            << withLine(crlfTheirs, 49, "key50=off\r");

    // The edits alternate on neighbouring lines: theirs are port, level and size, ours are host
    // and path. No unchanged line separates port from host, or level, path and size from one
    // another.
    const QByteArray settings("[net]\nport=80\nhost=a\n\n[log]\nlevel=info\npath=/var/log\nsize=10\n");
    QTest::newRow("a tool changing three settings, the user a fourth")
            << settings
            << QByteArray("[net]\nport=8080\nhost=a\n\n[log]\nlevel=debug\npath=/var/log\nsize=20\n")
            << QByteArray("[net]\nport=80\nhost=b\n\n[log]\nlevel=info\npath=/srv/log\nsize=10\n")
            << QByteArray("[net]\nport=8080\nhost=b\n\n[log]\nlevel=debug\npath=/srv/log\nsize=20\n");
    QTest::newRow("their deletion of the lines around the user's edit")
            << QByteArray("1\n2\n3\n4\n5\n6\n7\n") << QByteArray("1\n2\n6\n7\n")
            << QByteArray("1\n2\n3\n4 edited\n5\n6\n7\n") << QByteArray("1\n2\n4 edited\n6\n7\n");

    QByteArray log;
    for (int i = 1; i <= 200; ++i)
        log += "log line " + QByteArray::number(i) + "\n";
    // Their side shares no line with the old log. The 199 lines the user left alone are deleted,
    // and the edited one follows the new line.
    QTest::newRow("rotated: emptied, then a new line, while the user edits line 5")
            << log << QByteArray("after rotation\n") << withLine(log, 4, "log line 5 (seen)")
            << QByteArray("after rotation\nlog line 5 (seen)\n");

    QTest::newRow("both inserted lines at one place: theirs first")
            << QByteArray("a\nb\n") << QByteArray("a\ntheirs\nb\n") << QByteArray("a\nours\nb\n")
            << QByteArray("a\ntheirs\nours\nb\n");
    // Both sides turn "b" into "x" and "y". Treating these as two separate changes would put the
    // new lines in twice.
    QTest::newRow("the same lines replaced alike on both sides: once")
            << QByteArray("a\nb\n") << QByteArray("a\nx\ny\n") << QByteArray("a\nx\ny\n")
            << QByteArray("a\nx\ny\n");
    // Line by line this would be a clash and one side would lose. Their 30 to 120 and our 3 to 5
    // are in different words, so both are kept.
    QTest::newRow("one line changed by both, tokens apart")
            << QByteArray("timeout=30 retries=3\n") << QByteArray("timeout=120 retries=3\n")
            << QByteArray("timeout=30 retries=5\n") << QByteArray("timeout=120 retries=5\n");
    QTest::newRow("CRLF: one line changed by both, tokens apart")
            << QByteArray("a=1 b=2\r\n") << QByteArray("a=5 b=2\r\n") << QByteArray("a=1 b=7\r\n")
            << QByteArray("a=5 b=7\r\n");
    // The user's "c" and their text both start at offset 2. Theirs goes in whole with its line
    // end, so "c" lands on the next line instead of splitting the message.
    QTest::newRow("their line after a last line without its end, then the user's key")
            << QByteArray("ab") << QByteArray("abERROR disk quota exceeded on /srv\n") << QByteArray("abc")
            << QByteArray("abERROR disk quota exceeded on /srv\nc");
    QTest::newRow("no final line end: theirs above, ours on the last line")
            << QByteArray("a\nb\nc") << QByteArray("A\nb\nc") << QByteArray("a\nb\ncd")
            << QByteArray("A\nb\ncd");

    // GBK: \xC4\xE3\xBA\xC3 and \xC4\xFA\xBA\xC3 are two words; \xC4\x41 and
    // \xC5\x41 are characters whose trail byte is the letter A.
    QTest::newRow("GBK: their word and ours, a space apart")
            << QByteArray("\xC4\xE3\xBA\xC3 \xCA\xC0\xBD\xE7\r\n")
            << QByteArray("\xC4\xFA\xBA\xC3 \xCA\xC0\xBD\xE7\r\n")
            << QByteArray("\xC4\xE3\xBA\xC3 \xCA\xC0\xBD\xE7!\r\n")
            << QByteArray("\xC4\xFA\xBA\xC3 \xCA\xC0\xBD\xE7!\r\n");
    // Merged byte by byte, this would give \xC5\x42, a character that neither side wrote. The two
    // bytes have to be treated as one piece, and then it is a clash.
    QTest::newRow("GBK: their lead byte, our trail letter: ours, not a character of halves")
            << QByteArray("k=\xC4\x41\n") << QByteArray("k=\xC5\x41\n") << QByteArray("k=\xC4\x42\n")
            << QByteArray("k=\xC4\x42\n");
    // Both insertions are at offset 4, behind the trail byte. Taking that byte for a letter of its
    // own must not lead to a cut between \xC4 and \x41.
    QTest::newRow("GBK: both add after a character whose trail byte is a letter")
            << QByteArray("k=\xC4\x41") << QByteArray("k=\xC4\x41 v\n") << QByteArray("k=\xC4\x41x")
            << QByteArray("k=\xC4\x41 v\nx");
}

void tst_Merge::threeWay()
{
    compareMerge();
}

// More changes than the diff may sort: the merge is coarser but keeps every
// line the other program wrote and the user's edit.
void tst_Merge::pastTheDiffCap_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("usersLine");
    QTest::addColumn<qint64>("diffWork");
    QTest::addColumn<QByteArray>("merged"); // when the result is still exact

    // About 4 MB; every 40th line changed and every 1000th followed by a new
    // one: far more than the default work sorts.
    QByteArray base;
    QByteArray theirs;
    const int lines = 150000;
    const int usersLine = 75020;
    // A line takes 20 bytes, or 22 when changed, so 26 per line also covers the inserted lines and
    // the arrays do not have to grow in the loop.
    base.reserve(lines * 26);
    theirs.reserve(lines * 26);
    for (int i = 0; i < lines; ++i) {
        // Padding to six digits makes each line of the base distinct and of equal length.
        const QByteArray number = QByteArray::number(i).rightJustified(6, '0');
        base += "entry " + number + ": value\n";
        theirs += "entry " + number + (i % 40 == 0 ? ": changed\n" : ": value\n");
        if (i % 1000 == 999)
            theirs += "inserted after " + number + "\n";
    }
    const QByteArray edited("entry 075020: value, edited");
    const QByteArray ours = withLine(base, usersLine, edited);
    // In theirs the user's line has moved down by one for each inserted line above it: 75020 /
    // 1000 is 75, so it is at index 75095.
    QTest::newRow("4 MB, default work") << base << theirs << ours << edited << defaultDiffWork
                                        << withLine(theirs, usersLine + usersLine / 1000, edited);
    // The same exact result is expected with no work allowed at all, since the distinct lines
    // leave no doubt about which ones belong together.
    QTest::newRow("4 MB, no work") << base << theirs << ours << edited << qint64(0)
                                   << withLine(theirs, usersLine + usersLine / 1000, edited);
    // No line occurs once on each side: the whole stretch is one hunk.
    QTest::newRow("repeated lines, no work")
            << QByteArray("-\n-\n-\n-\n-\n-\n") << QByteArray("-\nT1\n-\n-\n-\n-\nT2\n-\n")
            << QByteArray("-\n-\n-\nU\n-\n-\n") << QByteArray("U") << qint64(0) << QByteArray();
}

void tst_Merge::pastTheDiffCap()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, usersLine);
    QFETCH(qint64, diffWork);
    QFETCH(QByteArray, merged);

    const Merge merge = mergeThreeWay(base, theirs, ours, diffWork);
    // A null `merged` marks a row whose exact result is left open; the checks below hold for those
    // rows too.
    if (!merged.isNull())
        QCOMPARE(merge.bytes, merged);
    // Compared with the merge's own bytes, because `merged` may be null here.
    QCOMPARE(applied(ours, merge.intoOurs), merge.bytes);
    const QHash<QByteArray, int> inBase = lineCounts(base);
    const QHash<QByteArray, int> inTheirs = lineCounts(theirs);
    const QHash<QByteArray, int> inMerge = lineCounts(merge.bytes);
    QCOMPARE_GE(inMerge.value(usersLine), 1);
    // For each line that theirs has more often than the base, the merge must hold at least the
    // surplus. In the repeated rows "-" occurs six times in both and asks for nothing, while T1
    // occurs once against none and must appear. Counting ignores the order, which a coarse merge
    // may change.
    for (auto it = inTheirs.cbegin(); it != inTheirs.cend(); ++it) {
        if (it.value() > inBase.value(it.key())
            && inMerge.value(it.key()) < it.value() - inBase.value(it.key()))
            QFAIL(("their line lost: " + it.key()).constData());
    }
}

// A large file's merge that is no longer wanted, as when the window closes
// while the reading thread merges it, ends at once rather than running its
// course: the window's thread waits for it.
void tst_Merge::stoppedMergeGivesUpAtOnce_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    // About 48 MB of lines each occurring once: a copy of them all, or
    // both line diffs over all of them.
    QByteArray big;
    QByteArray other;
    big.reserve(48 << 20);
    other.reserve(48 << 20);
    for (int i = 0; big.size() < (48 << 20); ++i) {
        const QByteArray number = QByteArray::number(i);
        big += "line " + number + " of a large file\n";
        other += "line " + number + (i % 100 == 0 ? " changed by another program\n" : " of a large file\n");
    }
    QTest::newRow("text typed before a large file") << QByteArray() << big << QByteArray("typed");
    QTest::newRow("edits and another large file at the path") << big << other << withLine(big, 5, "edited");
}

void tst_Merge::stoppedMergeGivesUpAtOnce()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);

    std::atomic_bool stop = false;
    QElapsedTimer timer;
    timer.start();
    const std::optional<Merge> whole = mergeThreeWay(base, theirs, ours, stop);
    const qint64 wholeTook = timer.elapsed();
    QVERIFY(whole);
    QVERIFY(whole->bytes == mergeThreeWay(base, theirs, ours).bytes);

    stop = true;
    timer.restart();
    QVERIFY(!mergeThreeWay(base, theirs, ours, stop));
    const qint64 stoppedTook = timer.elapsed();
    QVERIFY2(stoppedTook * 4 <= wholeTook,
             qPrintable(QStringLiteral("stopped: %1 ms, whole: %2 ms").arg(stoppedTook).arg(wholeTook)));

    // Stopped from another thread part of the way through, wherever its
    // steps stand: it gives up without reading past any of the texts, or
    // had ended already.
    for (int quarter = 1; quarter < 4; ++quarter) {
        std::atomic_bool midway = false;
        const std::unique_ptr<QThread> stopper(QThread::create([&midway, wait = wholeTook * quarter / 4] {
            QThread::msleep(static_cast<unsigned long>(wait));
            midway = true;
        }));
        stopper->start();
        const std::optional<Merge> merge = mergeThreeWay(base, theirs, ours, midway);
        stopper->wait();
        QVERIFY(!merge || merge->bytes == whole->bytes);
    }
}

// Where the user's caret goes, and the other program's part as changes to
// the box's bytes.
void tst_Merge::caretAndTheirChanges_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QByteArray>("merged");
    QTest::addColumn<int>("mergedCaret");

    QTest::newRow("one line, theirs before the caret")
            << QByteArray("one two") << QByteArray("zero one two") << QByteArray("one two!") << 8
            << QByteArray("zero one two!") << 13;
    QTest::newRow("one line, theirs after the caret")
            << QByteArray("one two") << QByteArray("one two three") << QByteArray("one, two") << 4
            << QByteArray("one, two three") << 4;
    const QByteArray error("ERROR disk quota exceeded on /srv\n");
    QTest::newRow("one line, theirs exactly at the caret")
            << QByteArray("ab") << "ab" + error << QByteArray("ab") << 2 << "ab" + error << 2;
    QTest::newRow("one line, theirs at the caret, then the user's key")
            << QByteArray("ab") << "ab" + error << QByteArray("abc") << 3 << "ab" + error + "c"
            << int(error.size()) + 3;
    QTest::newRow("one line, caret inside what they replaced")
            << QByteArray("a bbb c") << QByteArray("a X c") << QByteArray("a bbb c") << 3
            << QByteArray("a X c") << 2;
    // Their diff takes "ab" out before the space and writes it again after
    // it; the user deleted the space: "ab" is where it was.
    QTest::newRow("a word of ours they moved and put back: the caret stays in it")
            << QByteArray("ab \n0\n") << QByteArray(" ab\nzero\n") << QByteArray("ab\n0\n") << 1
            << QByteArray("ab\nzero\n") << 1;
    QTest::newRow("lines, theirs before the caret")
            << QByteArray("1\n2\n") << QByteArray("0\n1\n2\n") << QByteArray("1\n2x\n") << 4
            << QByteArray("0\n1\n2x\n") << 6;
    QTest::newRow("lines, theirs after the caret")
            << QByteArray("1\n2\n") << QByteArray("1\n2\n3\n") << QByteArray("1x\n2\n") << 2
            << QByteArray("1x\n2\n3\n") << 2;
    QTest::newRow("lines, their line inserted at the caret")
            << QByteArray("1\n2\n") << QByteArray("1\nnew\n2\n") << QByteArray("1\n2\n") << 2
            << QByteArray("1\nnew\n2\n") << 2;
    QTest::newRow("lines, theirs around the caret")
            << QByteArray("1\n2\n3\n") << QByteArray("0\n1\n2\n3\n4\n") << QByteArray("1\n2!\n3\n") << 4
            << QByteArray("0\n1\n2!\n3\n4\n") << 6;
    QTest::newRow("lines, both appended: theirs first")
            << QByteArray("log\n") << QByteArray("log\nmore\n") << QByteArray("log\nab") << 6
            << QByteArray("log\nmore\nab") << 11;
    // GBK, read while a character was half written: their trail byte A
    // finishes the base's last byte, so the caret cannot stay between them.
    QTest::newRow("their bytes finish the last character at the caret: after them")
            << QByteArray("k=\xC4") << QByteArray("k=\xC4\x41 v\n") << QByteArray("k=\xC4") << 3
            << QByteArray("k=\xC4\x41 v\n") << 7;
    QByteArray log;
    for (int i = 1; i <= 20; ++i)
        log += "line " + QByteArray::number(i) + "\n";
    const QByteArray ours = withLine(log, 4, "line 5 seen");
    QTest::newRow("rotated log, caret at the end of the edit")
            << log << QByteArray("new\n") << ours << int(ours.indexOf("seen") + 4)
            << QByteArray("new\nline 5 seen\n") << 15;
}

void tst_Merge::caretAndTheirChanges()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(int, caret);
    QFETCH(QByteArray, merged);
    QFETCH(int, mergedCaret);

    const Merge merge = mergeThreeWay(base, theirs, ours);
    QCOMPARE(merge.bytes, merged);
    QCOMPARE(applied(ours, merge.intoOurs), merged);
    // Asked of the same merge as above, so the caret is mapped through the very changes that were
    // just checked.
    QCOMPARE(merge.caretAt(caret), mergedCaret);
}

// A last line the user is still typing: the last `own` bytes of ours. It
// stays whole at the end, after whatever the other program wrote.
void tst_Merge::usersLastLine_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<int>("own");
    QTest::addColumn<QByteArray>("merged");
    // Where theirs holds the part of the line the base has because the
    // program wrote it there, after lines of theirs; -1 when it did not.
    QTest::addColumn<int>("written");

    const QByteArray log("LOG 000010 started\n");
    const QByteArray logged("LOG 000011 tick\n");
    QTest::newRow("a line logged after the user's first key")
            << log + "a" << log + "a" + logged << log + "ab" << 2 << log + logged + "ab" << -1;
    QTest::newRow("two lines logged, the user's key deleted")
            << log + "ab" << log + "ab" + logged + logged << log + "a" << 1 << log + logged + logged + "a"
            << -1;
    QTest::newRow("typed after another program's unfinished line, which it then ends")
            << QByteArray("log\nwriX") << QByteArray("log\nwriXte\n") << QByteArray("log\nwriXY") << 2
            << QByteArray("log\nwrite\nXY") << -1;
    QTest::newRow("another line changed, the file still ends with the user's")
            << QByteArray("k=1\na") << QByteArray("k=2\na") << QByteArray("k=1\nab") << 2
            << QByteArray("k=2\nab") << -1;
    const QByteArray lines("one\ntwo\nthree\n");
    QTest::newRow("a key on an earlier line, a line logged after the user's")
            << QByteArray("k=1\nab") << QByteArray("k=1\nab") + logged << QByteArray("k=12\nabc") << 3
            << "k=12\n" + logged + "abc" << -1;
    QTest::newRow("emptied") << lines + "newline" << QByteArray() << lines + "newlineM" << 8
                             << QByteArray("newlineM") << -1;
    QTest::newRow("emptied, and a new line logged")
            << lines + "newline" << logged << lines + "newlineM" << 8 << logged + "newlineM" << -1;
    QTest::newRow("replaced by a text that lacks it")
            << lines + "newline"
            << "zero\n" + lines << lines + "newlineM" << 8 << "zero\n" + lines + "newlineM" << -1;
    // The program wrote the user's "a" after a logged line, and another
    // was logged after it before the next key: the "a" is taken from where
    // the program wrote it, not guessed, and the line ends the file once.
    QTest::newRow("a line logged after the line written after the logged ones")
            << log + "a" << log + logged + "a" + logged << log + "ab" << 2 << log + logged + logged + "ab"
            << int(log.size() + logged.size());
    QTest::newRow("the same where a logged line starts like the user's")
            << QByteArray("L1\nLOG") << QByteArray("L1\nL2\nLOGL3\nLOG 4\n") << QByteArray("L1\nLOGc") << 4
            << QByteArray("L1\nL2\nL3\nLOG 4\nLOGc") << 6;
    // Another program kept the text before the line and removed or changed
    // the line itself: on purpose. Its change stands, and only keys typed
    // since the base go with it (ours is the base at a tick).
    const QByteArray note = lines + "note";
    QTest::newRow("the line removed (sed -i '$d'), a tick") << note << lines << note << 4 << lines << -1;
    QTest::newRow("the line changed (sed -i 's/note$/done/'), a tick")
            << note << lines + "done" << note << 4 << lines + "done" << -1;
    QTest::newRow("the line removed and a line logged, a tick")
            << note << lines + logged << note << 4 << lines + logged << -1;
    QTest::newRow("the line removed, a key typed before it was shown")
            << note << lines << note + "!" << 5 << lines + "!" << -1;
    QTest::newRow("the line changed, a key typed before it was shown")
            << note << lines + "done" << note + "!" << 5 << lines + "done!" << -1;
}

void tst_Merge::usersLastLine()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(int, own);
    QFETCH(QByteArray, merged);
    QFETCH(int, written);

    const Merge merge = mergeThreeWay(base, theirs, ours, defaultDiffWork, own, written);
    QCOMPARE(merge.bytes, merged);
    QCOMPARE(applied(ours, merge.intoOurs), merged);
    // The caret at the end of the user's line stays there.
    QCOMPARE(merge.caretAt(ours.size()), merged.size());
}

// Text another program appended without a line end stays where the kernel
// put it, after the user's line, until its line is ended: the user's line
// moves past whole lines only. `after` is such text that ours and the base
// already hold after the line.
void tst_Merge::usersLastLineBeforeUnendedText_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("after");
    QTest::addColumn<QByteArray>("merged");

    const QByteArray log("LOG 1\n");
    QTest::newRow("appended without a line end, a tick")
            << log + "a" << log + "aLOG 2" << log + "a" << 1 << 0 << log + "aLOG 2";
    QTest::newRow("on a long line the user typed at the end of")
            << QByteArray("wordsxx") << QByteArray("wordsxx and more") << QByteArray("wordsxx") << 2 << 0
            << QByteArray("wordsxx and more");
    QTest::newRow("a key typed before the append was shown")
            << log + "a" << log + "aLOG 2" << log + "ab" << 2 << 0 << log + "abLOG 2";
    QTest::newRow("a whole line, then the start of another")
            << log + "a" << log + "aLOG 2\nLOG 3" << log + "ab" << 2 << 0 << log + "LOG 2\nabLOG 3";
    QTest::newRow("unended text already after the line, then its line end")
            << log + "qLOG 2" << log + "qLOG 2 done\n"
            << log + "qLOG 2" << 1 << 5 << log + "LOG 2 done\nq";
    QTest::newRow("the same, and the start of the next")
            << log + "qLOG 2" << log + "qLOG 2 done\nLOG" << log + "qLOG 2" << 1 << 5
            << log + "LOG 2 done\nqLOG";
    QTest::newRow("unended text after the line, more of it without a line end")
            << log + "qLOG 2" << log + "qLOG 2 and" << log + "qLOG 2" << 1 << 5 << log + "qLOG 2 and";
    // A file changed otherwise goes on without their unended text, and
    // with the user's line as any other unfinished last line.
    QTest::newRow("unended text after the line, the file emptied")
            << log + "qLOG 2" << QByteArray() << log + "qLOG 2" << 1 << 5 << QByteArray("q");
    QTest::newRow("unended text after the line, the file replaced")
            << log + "qLOG 2" << QByteArray("new\n") << log + "qLOG 2" << 1 << 5 << QByteArray("new\nq");
    QTest::newRow("unended text after the line, the line removed (sed -i '$d')")
            << log + "qLOG 2" << log << log + "qLOG 2" << 1 << 5 << log;
}

void tst_Merge::usersLastLineBeforeUnendedText()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, ours);
    QFETCH(int, own);
    QFETCH(int, after);
    QFETCH(QByteArray, merged);

    const Merge merge = mergeThreeWay(base, theirs, ours, defaultDiffWork, own, -1, after);
    QCOMPARE(merge.bytes, merged);
    QCOMPARE(applied(ours, merge.intoOurs), merged);
    // A caret inside the user's line stays with it.
    const QByteArray line = ours.sliced(ours.size() - after - own, own);
    if (merged.contains(line))
        QCOMPARE(merge.caretAt(ours.size() - after - own + 1) - 1, merged.lastIndexOf(line));
}

// The same with the user's keys: the box knows which text is the user's,
// and mends the file at the next key or tick.
void tst_Merge::usersLastLineInTheBox_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("byOther");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("typedThen");
    QTest::addColumn<QByteArray>("expected");
    // Whether `byOther` is another file renamed over the path: the key
    // waits for the tick after it, which shows that file.
    QTest::addColumn<bool>("byRename");

    const QByteArray log("LOG 1\n");
    const QByteArray lines("one\ntwo\nthree\n");
    for (const bool tick : {false, true}) {
        const char *then = tick ? ", a tick" : "";
        QTest::addRow("a line logged after the first key%s", then)
                << log << QStringLiteral("a") << log + "aLOG 2\n"
                << tick << QStringLiteral("b") << QByteArray("LOG 1\nLOG 2\nab") << false;
        QTest::addRow("typed after the file's own unfinished line%s", then)
                << QByteArray("LOG 1\nLOG") << QStringLiteral("a") << QByteArray("LOG 1\nLOGa 2\n") << tick
                << QStringLiteral("b") << QByteArray("LOG 1\nLOG 2\nab") << false;
        QTest::addRow("a line logged, then the user's line ended%s", then)
                << log << QStringLiteral("a") << log + "aLOG 2\n"
                << tick << QStringLiteral("\nb") << QByteArray("LOG 1\nLOG 2\na\nb") << false;
        QTest::addRow("emptied%s", then) << lines << QStringLiteral("newline") << QByteArray() << tick
                                         << QStringLiteral("M") << QByteArray("newlineM") << false;
    }
    for (const bool tick : {false, true}) {
        const char *then = tick ? ", a tick" : "";
        // Another file put at the path, which no longer starts with the
        // text before the line: the line goes on in it, at a key (which
        // waits for the tick that shows that file) or at a tick.
        QTest::addRow("replaced by rename%s", then)
                << lines << QStringLiteral("newline") << QByteArray("new log\n") << tick
                << QStringLiteral("M") << QByteArray("new log\nnewlineM") << true;
        // The line removed or changed by another program that kept the text
        // before it, in place or by a rename: shown so, never written back.
        for (const bool byRename : {false, true}) {
            const char *how = byRename ? " by a rename" : "";
            QTest::addRow("the line removed%s%s", how, then)
                    << lines << QStringLiteral("note") << lines << tick << QStringLiteral("!") << lines + "!"
                    << byRename;
            QTest::addRow("the line changed%s%s", how, then)
                    << lines << QStringLiteral("note") << lines + "done" << tick << QStringLiteral("!")
                    << lines + "done!" << byRename;
        }
    }
    QTest::newRow("a line the user ended, a line logged, a tick, a new line")
            << log << QStringLiteral("a\n") << log + "a\nLOG 2\n"
            << true << QStringLiteral("b") << QByteArray("LOG 1\na\nLOG 2\nb") << false;
    QTest::newRow("a line the user ended stays where it is")
            << log << QStringLiteral("a\nb") << log + "a\nbLOG 2\n"
            << false << QStringLiteral("c") << QByteArray("LOG 1\na\nLOG 2\nbc") << false;
}

void tst_Merge::usersLastLineInTheBox()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, typed);
    QFETCH(QByteArray, byOther);
    QFETCH(bool, tick);
    QFETCH(QString, typedThen);
    QFETCH(QByteArray, expected);
    QFETCH(bool, byRename);

    QVERIFY(writeFile(path("f.txt"), original));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    type(mirror.box, typed);
    QVERIFY(writeFile(path(byRename ? "new.txt" : "f.txt"), byOther));
    if (byRename)
        QVERIFY(::rename(QFile::encodeName(path("new.txt")).constData(),
                         QFile::encodeName(path("f.txt")).constData())
                == 0);
    if (tick)
        mirror.tick();
    type(mirror.box, typedThen);
    if (byRename)
        mirror.tick();
    QCOMPARE(readFile(path("f.txt")), expected);
    QCOMPARE(mirror.box.toPlainText(), QString::fromUtf8(expected));
    QCOMPARE(mirror.box.textCursor().position(), expected.size());
}

// Another program's appends without a line end stay after the user's line,
// at each tick, until one ends their line: then the user's line moves past
// it, and only past whole lines.
void tst_Merge::unendedTextAfterUsersLine_data()
{
    QTest::addColumn<QByteArrayList>("appends");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("without a line end") << QByteArrayList{"LOG 2"} << QByteArray("LOG 1\naLOG 2");
    QTest::newRow("twice without a line end")
            << QByteArrayList{"LOG 2", " and"} << QByteArray("LOG 1\naLOG 2 and");
    QTest::newRow("without a line end, then its line end")
            << QByteArrayList{"LOG 2", " done\n"} << QByteArray("LOG 1\nLOG 2 done\na");
    QTest::newRow("without a line end, then its line end and the next begun")
            << QByteArrayList{"LOG 2", " done\nLOG"} << QByteArray("LOG 1\nLOG 2 done\naLOG");
    QTest::newRow("a whole line and the next begun")
            << QByteArrayList{"LOG 2\nLOG"} << QByteArray("LOG 1\nLOG 2\naLOG");
}

void tst_Merge::unendedTextAfterUsersLine()
{
    QFETCH(QByteArrayList, appends);
    QFETCH(QByteArray, expected);

    QVERIFY(writeFile(path("f.txt"), "LOG 1\n"));
    MirrorHarness mirror(path("f.txt"), "UTF-8");
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    type(mirror.box, QStringLiteral("a"));
    for (const QByteArray &more : appends) {
        QVERIFY(appendFile(path("f.txt"), more));
        mirror.tick();
        // The writer's move, if any, is shown at the tick after it.
        mirror.tick();
    }
    QCOMPARE(readFile(path("f.txt")), expected);
    QCOMPARE(mirror.box.toPlainText(), QString::fromUtf8(expected));
    QCOMPARE(mirror.mirror.loadedLength(), expected.size());
}

// The same through the box: the user's keys after another program's write.
void tst_Merge::bothSidesChanged_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("byOther");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("append, typing at the end")
            << QByteArray("UTF-8") << QByteArray("log 1\n") << QByteArray("log 1\nlog 2\n") << 6 << 6
            << QStringLiteral("note") << QByteArray("log 1\nlog 2\nnote");
    QTest::newRow("append, typing at the start")
            << QByteArray("UTF-8") << QByteArray("log 1\n") << QByteArray("log 1\nlog 2\n") << 0 << 0
            << QStringLiteral(">> ") << QByteArray(">> log 1\nlog 2\n");
    QTest::newRow("rotated to empty, typing at the end")
            << QByteArray("UTF-8") << QByteArray("log 1\nlog 2\n") << QByteArray() << 12 << 12
            << QStringLiteral("new") << QByteArray("new");
    QTest::newRow("insertion in the middle, typing elsewhere")
            << QByteArray("UTF-8") << QByteArray("one\ntwo\nthree\n") << QByteArray("one\n1.5\ntwo\nthree\n")
            << 13 << 13 << QStringLiteral("!") << QByteArray("one\n1.5\ntwo\nthree!\n");
    QTest::newRow("same bytes changed: the box wins")
            << QByteArray("UTF-8") << QByteArray("colour: red\n") << QByteArray("colour: blue\n") << 8 << 11
            << QStringLiteral("green") << QByteArray("colour: green\n");
    // The box keeps its text until the size changes; the save takes no
    // change back.
    QTest::newRow("same-size rewrite, typing at the end")
            << QByteArray("UTF-8") << QByteArray("aaaa") << QByteArray("bbbb") << 4 << 4
            << QStringLiteral("!") << QByteArray("bbbb!");
    QTest::newRow("GBK append, typing at the start, CRLF")
            << QByteArray("GBK") << QByteArray("\xC4\xE3\xBA\xC3\r\n")
            << QByteArray("\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7\r\n") << 0 << 0 << QStringLiteral("ab")
            << QByteArray("ab\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7\r\n");
}

void tst_Merge::bothSidesChanged()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, byOther);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);

    QVERIFY(writeFile(path("f.txt"), original));
    MirrorHarness mirror(path("f.txt"), codePage);
    // The box must hold the original text before the cursor is placed, or the positions would lie
    // outside the document.
    mirror.tick();
    QTextCursor cursor = mirror.box.textCursor();
    // The first call sets both ends of the selection and the second moves one of them, leaving the
    // anchor at selectFrom.
    cursor.setPosition(selectFrom);
    cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
    mirror.box.setTextCursor(cursor);

    QVERIFY(writeFile(path("f.txt"), byOther));
    // No tick comes between the other program's write and the keys, so saving the first key has to
    // notice the write. The later keys are typed into text that is already merged.
    QTest::keyClicks(&mirror.box, typed);
    QCOMPARE(readFile(path("f.txt")), expected);
    // The box has a single "\n" for a line end whatever the file uses, so the expected bytes are
    // decoded and their CRLFs shortened before comparing.
    const QString shown =
            CodePage(codePage).decode(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(mirror.box.toPlainText(), shown);
    // The caret stays behind what the user typed.
    QCOMPARE(mirror.box.textCursor().position(), shown.indexOf(typed) + typed.size());
    // A further tick must find nothing new: the box's own save is not another program's change,
    // and merging it again could double text.
    mirror.tick();
    QCOMPARE(mirror.box.toPlainText(), shown);
    QCOMPARE(readFile(path("f.txt")), expected);
}

void tst_Merge::replacedByRenameIsMergedAndUndoKept()
{
    // Editors and configuration tools save by writing a new file and
    // renaming it over the old one: a new inode, the same document.
    QVERIFY(writeFile(path("notes.txt"), "one\n"));
    MirrorHarness mirror(path("notes.txt"), "UTF-8");
    mirror.tick();
    mirror.box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&mirror.box, QStringLiteral("A"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\nA"));

    QVERIFY(writeFile(path("new.tmp"), "zero\none\nA"));
    QVERIFY(std::rename(QFile::encodeName(path("new.tmp")).constData(),
                        QFile::encodeName(path("notes.txt")).constData())
            == 0);
    // Another file now, whatever it holds: the key waits until the tick
    // shows its text, and joins it then.
    QTest::keyClicks(&mirror.box, QStringLiteral("B"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("zero\none\nA"));
    mirror.tick();
    QCOMPARE(readFile(path("notes.txt")), QByteArray("zero\none\nAB"));
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("zero\none\nAB"));

    // The other program's change is one step of its own, and undoing it
    // is an edit like any other.
    mirror.box.undo();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one\nAB"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\nAB"));
    mirror.box.undo();
    QCOMPARE(mirror.box.toPlainText(), QStringLiteral("one\n"));
    QCOMPARE(readFile(path("notes.txt")), QByteArray("one\n"));
}

void tst_Merge::unwrittenEditSurvivesTheReload()
{
    // The user's edit could not be written; meanwhile another program
    // appends. The tick shows both, and the file still lacks the edit.
    QVERIFY(writeFile(path("log.txt"), "start\n"));
    MirrorHarness mirror(path("log.txt"), "UTF-8");
    mirror.tick();
    {
        // In force until the end of this block, so both the keys and the tick below run while no
        // room can be reserved.
        CallSwap noRoom(systemCalls().fallocate, &failingFallocate);
        mirror.box.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&mirror.box, QStringLiteral("# "));
        // The failed save must leave the old bytes as they were, neither cut short nor partly
        // overwritten.
        QCOMPARE(readFile(path("log.txt")), QByteArray("start\n"));
        QVERIFY(mirror.content.hasUnwrittenEdit());

        QVERIFY(writeFile(path("log.txt"), "start\nmore\n"));
        mirror.tick();
        QCOMPARE(mirror.box.toPlainText(), QStringLiteral("# start\nmore\n"));
        // The tick merges into the box and leaves the file to the other program's bytes, which is
        // why the edit still counts as unwritten afterwards.
        QCOMPARE(readFile(path("log.txt")), QByteArray("start\nmore\n"));
        QVERIFY(mirror.content.hasUnwrittenEdit());
    }
    // Once there is room, the next save writes both.
    QTest::keyClicks(&mirror.box, QStringLiteral("!"));
    // "!" follows "# ", so the caret also kept its place through the reload. This one key brings
    // the earlier edit to the file along with itself.
    QCOMPARE(readFile(path("log.txt")), QByteArray("# !start\nmore\n"));
}

// The box is a widget and needs the application object that this main creates. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_Merge)
#include "tst_merge.moc"
