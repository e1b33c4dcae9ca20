/*
 * Runs PackedBytes beside a plain QByteArray model and compares the two after the same edits. Each
 * Edit goes through applyTo() to both sides, and checkHolds() then compares the content, the chunk
 * sizes and the reads around chunk edges. Fixed rows cover chosen layouts, and a seeded random run
 * mixes edits, copies and preparation. The later tests take up packed size, visit(), a copy read
 * on a second thread, shared starts and ends, and FileSlot's comparison with a file on disk.
 * Content comes from text() and noise(), which give the same bytes for the same size and seed, so
 * a failure can be repeated.
 */
#include "fixtures.h"
#include "fuzzsteps.h"
#include "platform/bytes/packedbytes.h"
#include "platform/system/fileslot.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

// The packed bytes always read as a plain byte array given the same edits
// would, wherever the chunks are cut; a copy reads the same on another
// thread while the original changes; and the file compare finds the first
// difference wherever it falls.
class tst_PackedBytes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void editsReadAsAPlainArray_data();
    void editsReadAsAPlainArray();
    void randomEditsReadAsAPlainArray();
    void packsOnlyWhatGetsSmaller_data();
    void packsOnlyWhatGetsSmaller();
    void visitGoesInOrderAndStops();
    void copyReadsTheSameWhileTheOriginalChanges();
    void sharedEnds_data();
    void sharedEnds();
    void fileCommonPrefix_data();
    void fileCommonPrefix();
};

namespace {

// Rows give their offsets as multiples of this, so they stay at the chunk edges if the chunk size
// changes.
constexpr qsizetype chunk = PackedBytes::chunkSize;

// Lines of words, some of them Chinese in UTF-8: bytes that pack well.
QByteArray text(qsizetype size, quint32 seed)
{
    static const char *const words[] = {"the ", "log ",   "line ", "error ", "\xE6\x96\x87\xE4\xBB\xB6 ",
                                        "at ",  "12:04 ", "ok\n",  "value=", "\xE4\xBD\xA0 "};
    QRandomGenerator random(seed);
    QByteArray bytes;
    // The longest word has 7 bytes, so the loop ends at most 6 bytes past `size`: with size 10 and
    // 9 bytes so far, one more word gives at most 16. The spare 16 bytes cover that without a
    // reallocation.
    bytes.reserve(size + 16);
    while (bytes.size() < size)
        bytes += words[random.bounded(int(std::size(words)))];
    // The cut may fall inside a multi-byte character. That does no harm, as the tests compare
    // bytes and never decode them.
    bytes.truncate(size);
    return bytes;
}

// Bytes that do not pack at all.
QByteArray noise(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Where the chunks start, as visit() hands them over whole.
std::vector<qsizetype> chunkStarts(const PackedBytes &packed)
{
    std::vector<qsizetype> starts;
    // The visit has to begin at 0: a range that began inside a chunk would report its own start as
    // the first offset, not the chunk's.
    packed.visit(0, packed.size(), [&](qsizetype offset, QByteArrayView) {
        starts.push_back(offset);
        return true;
    });
    return starts;
}

// The last `c` before an offset in the model: memrchr, since a plain loop
// back through 10 MB from every chunk's edge takes seconds.
qsizetype lastIndexBefore(const QByteArray &bytes, char c, qsizetype before)
{
    // The byte at `before` itself is left out: in "a\nb\n" with before 3, the first three bytes
    // are searched and the answer is 1. Offsets past the end search everything, and negative ones
    // search nothing and give -1.
    const qsizetype length = std::clamp<qsizetype>(before, 0, bytes.size());
    const void *found = length > 0 ? ::memrchr(bytes.constData(), c, size_t(length)) : nullptr;
    return found ? static_cast<const char *>(found) - bytes.constData() : -1;
}

// The packed bytes hold the model's bytes, read whole and around every
// chunk's edges, and their chunks are sized as edits keep them.
void checkHolds(const PackedBytes &packed, const QByteArray &model)
{
    // A failed check returns from this helper only, so callers that go on to more edits must ask
    // QTest::currentTestFailed() themselves.
    QCOMPARE(packed.size(), model.size());
    QCOMPARE(packed.isEmpty(), model.isEmpty());
    const QByteArray all = packed.toByteArray();
    QVERIFY2(all == model, firstDifference(all, model).constData());
    QVERIFY(packed == QByteArrayView(model));
    if (!model.isEmpty()) {
        // An equal size with one flipped bit in the middle byte: operator== must find it in the
        // content, so one that always said yes would fail here.
        QByteArray other = model;
        other[other.size() / 2] = char(other.at(other.size() / 2) ^ 1);
        QVERIFY(!(packed == QByteArrayView(other)));
    }

    std::vector<qsizetype> starts = chunkStarts(packed);
    QCOMPARE(qsizetype(starts.size()), packed.chunkCount());
    // The total size serves as a last edge. It gives the last chunk a length in the loop below,
    // and has the reads around the end checked with the other edges.
    starts.push_back(packed.size());
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const qsizetype length = starts[i + 1] - starts[i];
        QVERIFY2(length <= 2 * chunk, qPrintable(QStringLiteral("chunk of %1 bytes").arg(length)));
        // More than two entries means at least two chunks. A chunk that stands alone may be of any
        // size up to the limit, since it has no neighbour to join.
        if (starts.size() > 2)
            QVERIFY2(length >= chunk / 4, qPrintable(QStringLiteral("chunk of %1 bytes").arg(length)));
    }

    for (const qsizetype edge : starts) {
        // For the edge at 0 this runs from -2 to 2, and at the end it runs past the size. mid()
        // and lastIndexOf() must take such offsets as the model does; at() is asked only for bytes
        // that exist.
        for (qsizetype at = edge - 2; at <= edge + 2; ++at) {
            if (at >= 0 && at < model.size())
                QCOMPARE(packed.at(at), model.at(at));
            QCOMPARE(packed.mid(at, 5), model.mid(at, 5));
            // Chunks go down to a quarter of chunkSize, so this longer read may have to join
            // several of them.
            QCOMPARE(packed.mid(at, chunk + 3), model.mid(at, chunk + 3));
            QCOMPARE(packed.lastIndexOf('\n', at), lastIndexBefore(model, '\n', at));
            // None of text()'s words holds a '\r', so in such content the right answer is -1
            // unless an edit put one in. The 'l' below is common and is mostly found close by.
            QCOMPARE(packed.lastIndexOf('\r', at), lastIndexBefore(model, '\r', at));
            QCOMPARE(packed.lastIndexOf('l', at), lastIndexBefore(model, 'l', at));
        }
    }
    // A negative start uses up part of the length: mid(-3, 10) gives the first 7 bytes of a long
    // enough array. A start past the end gives nothing.
    QCOMPARE(packed.mid(-3, 10), model.mid(-3, 10));
    QCOMPARE(packed.mid(model.size() + 1, 4), model.mid(model.size() + 1, 4));
    QCOMPARE(packed.lastIndexOf('\n', model.size() + 10), lastIndexBefore(model, '\n', model.size()));
}

struct Edit
{
    enum Kind { Replace, Append, Truncate } kind;
    // An offset for Replace, but the size to keep for Truncate. Append uses neither this nor
    // `removed`.
    qsizetype from = 0;
    qsizetype removed = 0;
    QByteArray inserted;
};

Edit replaceEdit(qsizetype from, qsizetype removed, const QByteArray &inserted)
{
    return {Edit::Replace, from, removed, inserted};
}
Edit appendEdit(const QByteArray &bytes)
{
    return {Edit::Append, 0, 0, bytes};
}
Edit truncateEdit(qsizetype size)
{
    return {Edit::Truncate, size, 0, {}};
}

// Both sides must get each edit with the same arguments, or every later comparison is meaningless.
// Replace expects its range to lie within the current bytes.
void applyTo(const Edit &edit, PackedBytes &packed, QByteArray &model)
{
    switch (edit.kind) {
    case Edit::Replace:
        packed.replace(edit.from, edit.removed, edit.inserted);
        model.replace(edit.from, edit.removed, edit.inserted);
        return;
    case Edit::Append:
        packed.append(edit.inserted);
        model.append(edit.inserted);
        return;
    case Edit::Truncate:
        packed.truncate(edit.from);
        model.truncate(edit.from);
        return;
    }
}

} // namespace

using Edits = QList<Edit>;
// Lets a test column carry the list. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Edits)

void tst_PackedBytes::editsReadAsAPlainArray_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<Edits>("edits");

    QTest::newRow("empty") << QByteArray() << Edits{};
    // The size goes from 0 to 4, to 5, back to 0 by removing all 5 bytes, stays 0 after an empty
    // append, and then jumps to three chunks.
    QTest::newRow("empty, then bytes put in and taken out")
            << QByteArray()
            << Edits{appendEdit("abc\n"), replaceEdit(0, 0, "x"), replaceEdit(0, 5, {}), appendEdit({}),
                     replaceEdit(0, 0, text(3 * chunk, 1))};
    // Ten bytes replaced by two leave 992, so the insert at 992 falls exactly at the end.
    QTest::newRow("one small chunk, at its start, middle and end")
            << text(1000, 2)
            << Edits{replaceEdit(0, 1, "A"), replaceEdit(500, 10, "\n\n"), replaceEdit(992, 0, "end"),
                     appendEdit("\n"), truncateEdit(3)};
    // "at the edge" has 11 bytes, so the last edit removes its final byte, at 2 * chunk + 10,
    // together with the byte after it.
    QTest::newRow("across a chunk's edge")
            << text(4 * chunk, 3)
            << Edits{replaceEdit(chunk - 3, 6, "XYZ"), replaceEdit(2 * chunk, 0, "at the edge"),
                     replaceEdit(2 * chunk + 11 - 1, 2, {})};
    // The first insert makes the size 4 * chunk + 1, which is where "z" then goes as an insert at
    // the very end. Removing two bytes at the start brings the size back to 4 * chunk.
    QTest::newRow("at the very start and end of many chunks")
            << text(4 * chunk, 4)
            << Edits{replaceEdit(0, 0, "a"), replaceEdit(4 * chunk + 1, 0, "z"), replaceEdit(0, 2, {}),
                     replaceEdit(4 * chunk - 2, 2, "\n")};
    // Six chunks become three, then chunk + 6 bytes, then chunk / 2 + 6 that begin with "middle".
    QTest::newRow("whole chunks removed")
            << text(6 * chunk, 5)
            << Edits{replaceEdit(chunk, 3 * chunk, {}), replaceEdit(chunk / 2, 2 * chunk, "middle"),
                     replaceEdit(0, chunk / 2, {})};
    QTest::newRow("everything removed, then bytes again")
            << text(3 * chunk, 6) << Edits{replaceEdit(0, 3 * chunk, {}), appendEdit("again")};
    // A chunk of chunkSize that took all three inserts would reach 2.5 times that size, past the
    // limit checkHolds() sets, so it has to be split.
    QTest::newRow("a chunk grown past twice its size")
            << text(2 * chunk, 7)
            << Edits{replaceEdit(chunk, 0, text(chunk / 2, 8)), replaceEdit(chunk, 0, text(chunk / 2, 9)),
                     replaceEdit(chunk + 5, 0, text(chunk / 2, 10))};
    // Of the second chunk's range only 10 + 1 + 10 = 21 bytes remain, too few for checkHolds() to
    // accept as a chunk among others.
    QTest::newRow("a chunk shrunk small joins the next")
            << text(3 * chunk, 11) << Edits{replaceEdit(chunk + 10, chunk - 20, "x")};
    // The first cut leaves 10 bytes beyond two chunks. The second is to the size already reached
    // and must change nothing.
    QTest::newRow("the last chunk shrunk small joins the one before")
            << text(3 * chunk, 12) << Edits{truncateEdit(2 * chunk + 10), truncateEdit(2 * chunk + 10)};
    // chunk / 8 is under the quarter required of chunks with neighbours, and allowed here because
    // only one chunk is left.
    QTest::newRow("cut to a chunk's edge, and to nothing")
            << text(5 * chunk, 13)
            << Edits{truncateEdit(2 * chunk), truncateEdit(chunk / 8), truncateEdit(0)};
    QTest::newRow("10 MB put into the middle") << text(3 * chunk, 14)
                                               << Edits{replaceEdit(chunk + chunk / 2, 0, text(10 * mib, 15)),
                                                        replaceEdit(5 * mib, 2 * mib, "two megabytes less")};
    // Chunks without a line end, which a search for one passes over, and
    // line ends put into them and taken out.
    QByteArray longLine = text(6 * chunk, 16).replace('\n', ' ');
    // With the newlines replaced by spaces, these are the only line ends at first, so a search
    // from any later chunk has to come back to them.
    longLine[100] = '\n';
    longLine[101] = '\r';
    // The second edit takes out both line ends that the first put in. The removal of bytes 80 to
    // 119 takes the two set above, so at the end only the "\n" inserted at 4 * chunk + 5 is left,
    // by then at 2 * chunk - 35.
    QTest::newRow("one long line") << longLine << Edits{replaceEdit(3 * chunk, 0, "\r\n"),
                                                        replaceEdit(3 * chunk, 2, "x"),
                                                        replaceEdit(4 * chunk + 5, 0, "\n"),
                                                        replaceEdit(chunk, 2 * chunk, "\r"),
                                                        replaceEdit(chunk, 1, {}),
                                                        replaceEdit(80, 40, {})};
    QTest::newRow("bytes that do not pack")
            << noise(4 * chunk, 16)
            << Edits{replaceEdit(chunk - 1, 2, noise(10, 17)), appendEdit(noise(2 * chunk, 18)),
                     replaceEdit(3 * chunk, chunk, text(100, 19))};
}

void tst_PackedBytes::editsReadAsAPlainArray()
{
    QFETCH(QByteArray, initial);
    QFETCH(Edits, edits);
    PackedBytes packed(initial);
    QByteArray model = initial;
    // Checked before any edit too, so that a fault in building the chunks is not put down to the
    // first edit.
    checkHolds(packed, model);
    for (const Edit &edit : edits) {
        applyTo(edit, packed, model);
        checkHolds(packed, model);
        // Without this the remaining edits would run on bytes already known to differ and bury the
        // first failure under later ones.
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_PackedBytes::randomEditsReadAsAPlainArray()
{
    // A fixed seed, so the step number in a failure message leads to the same edit in the next run
    // with as many steps or more.
    QRandomGenerator random(20261214);
    PackedBytes packed(text(5 * chunk, 20));
    QByteArray model = text(5 * chunk, 20);
    const int steps = fuzzSteps();
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = model.size();
        // Offsets near a chunk's edge half the time.
        qsizetype from = random.bounded(size + 1);
        // Empty bytes may have no chunk start to pick from. `from` is then 0 already, the only
        // value bounded(1) gives.
        if (random.bounded(2) && !packed.isEmpty()) {
            const std::vector<qsizetype> starts = chunkStarts(packed);
            // Up to 3 bytes either side of a chunk's start; the clamp is needed at the first
            // chunk, where the offset could be negative.
            from = std::clamp<qsizetype>(starts[random.bounded(int(starts.size()))] + random.bounded(-3, 4),
                                         0, size);
        }
        // One step in eight may span up to three chunks' worth of bytes. The others insert and
        // remove at most 11 bytes, about what typing does.
        const bool large = random.bounded(8) == 0;
        const qsizetype insertedSize = large ? random.bounded(int(3 * chunk)) : random.bounded(12);
        const QByteArray inserted = random.bounded(4) == 0 ? noise(insertedSize, random.generate())
                                                           : text(insertedSize, random.generate());
        // Limited to what follows `from`, so the range never runs past the end; at the end itself
        // nothing is removed.
        const qsizetype removed =
                std::min<qsizetype>(size - from, large ? random.bounded(int(3 * chunk)) : random.bounded(12));
        // The edit for most steps: the switch puts another in its place for cases 0 and 1, and for
        // case 2 only when the bytes have grown large.
        Edit edit = replaceEdit(from, removed, inserted);
        switch (random.bounded(10)) {
        case 0:
            edit = appendEdit(inserted);
            break;
        case 1:
            // Cut rarely, and keep the bytes long enough for many chunks.
            edit = size > 4 * chunk ? truncateEdit(size - random.bounded(int(2 * chunk)))
                                    : appendEdit(text(chunk, 21));
            break;
        case 2:
            // Keeps the bytes from growing without bound over a long run, which would make each
            // full check slower.
            if (size > 3 * mib)
                edit = truncateEdit(mib);
            break;
        default:
            break;
        }

        // A copy edited apart leaves the original as it was.
        if (random.bounded(50) == 0) {
            // Only the copy is looked at here. If its edit reached the original, the comparisons
            // with the model further down would show it.
            PackedBytes copy = packed;
            copy.replace(0, std::min<qsizetype>(copy.size(), 5), "copy");
            QCOMPARE(copy.mid(0, 4), QByteArray("copy"));
        }

        // The bytes made ready for a key, as while the window is idle, at
        // the edit or elsewhere.
        if (random.bounded(3) == 0)
            packed.prepareEditAt(random.bounded(2) ? from : random.bounded(size + 1));

        // The model has no counterpart to prepareEditAt(), so the comparisons that follow also
        // require that preparing changed no byte.
        applyTo(edit, packed, model);
        QCOMPARE(packed.size(), model.size());
        // A cheap look at each step, from 8 bytes before the offset to 16 after it. After a
        // truncation the range may lie past the end, where both sides give nothing.
        const qsizetype around = std::max<qsizetype>(0, from - 8);
        QCOMPARE(packed.mid(around, 24), model.mid(around, 24));
        // Reading everything at each step would be slow, so the full check runs every 64 steps,
        // and after the last one so that no edit goes without it.
        if (step % 64 == 0 || step == steps - 1) {
            checkHolds(packed, model);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
        }
    }
}

void tst_PackedBytes::packsOnlyWhatGetsSmaller_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("atMost"); // of their size, packed

    QTest::newRow("lines of words") << text(mib, 30) << 0.5;
    // A limit of 1.0 allows no growth at all: 100 random bytes may take 100 bytes packed, not 101.
    // Chunks that packing would enlarge must therefore be kept as they are.
    QTest::newRow("random bytes") << noise(mib, 31) << 1.0;
    QTest::newRow("random bytes, one small chunk") << noise(100, 32) << 1.0;
}

void tst_PackedBytes::packsOnlyWhatGetsSmaller()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, atMost);
    const PackedBytes packed(bytes);
    QVERIFY2(packed.packedSize() <= qsizetype(atMost * double(bytes.size())),
             qPrintable(QStringLiteral("%1 bytes packed to %2").arg(bytes.size()).arg(packed.packedSize())));
    QVERIFY(packed == QByteArrayView(bytes));
}

void tst_PackedBytes::visitGoesInOrderAndStops()
{
    const QByteArray bytes = text(5 * chunk, 40);
    const PackedBytes packed(bytes);

    // Runs follow one another from `from` to `to` exactly.
    const qsizetype from = chunk - 7;
    // From 7 bytes before one multiple of chunkSize to 9 bytes past another, 2 * chunk + 16 in
    // all, so the range begins and ends inside chunks.
    const qsizetype to = 3 * chunk + 9;
    QByteArray seen;
    // Offsets count from the start of all the bytes, not from `from`. QCOMPARE cannot be used in a
    // callback that returns a value, so a wrong offset stops the visit, and the comparison below
    // fails on what is missing.
    packed.visit(from, to, [&](qsizetype offset, QByteArrayView run) {
        if (offset != from + seen.size())
            return false;
        seen += run;
        return true;
    });
    QCOMPARE(seen, bytes.mid(from, to - from));

    int calls = 0;
    packed.visit(0, packed.size(), [&](qsizetype, QByteArrayView) {
        ++calls;
        return false;
    });
    QCOMPARE(calls, 1);

    // An empty range must make no call, so the count stays at the 1 left by the visit before.
    packed.visit(10, 10, [&](qsizetype, QByteArrayView) {
        ++calls;
        return true;
    });
    QCOMPARE(calls, 1);
}

void tst_PackedBytes::copyReadsTheSameWhileTheOriginalChanges()
{
    const QByteArray bytes = text(2 * mib, 50);
    PackedBytes original(bytes);
    original.at(mib); // a chunk kept unpacked, which the copy must not share
    const PackedBytes copy = original;

    std::atomic<bool> done = false;
    // A plain int is enough: only the reader writes it, and this thread reads it after wait() has
    // seen the reader end.
    int wrong = 0;
    const std::unique_ptr<QThread> reader(QThread::create([&] {
        QRandomGenerator random(51);
        for (int round = 0; round < 100; ++round) {
            const qsizetype at = random.bounded(int(bytes.size()));
            // Mismatches are counted here and reported from the test's own thread once the reader
            // is done.
            if (!(copy == QByteArrayView(bytes)) || copy.mid(at, 100) != bytes.mid(at, 100)
                || copy.at(at) != bytes.at(at)
                || copy.lastIndexOf('\n', at) != lastIndexBefore(bytes, '\n', at))
                ++wrong;
        }
        // Ends the editing loop below, which would otherwise run for ever. Because that loop waits
        // for this, edits go on through all of the reader's rounds.
        done = true;
    }));
    reader->start();

    QRandomGenerator random(52);
    QByteArray model = bytes;
    int wrongHere = 0;
    while (!done) {
        // Edits around the chunk the copy was made with, and copies of the
        // original made and dropped meanwhile.
        const qsizetype at = mib + random.bounded(int(chunk)) - chunk / 2;
        const QByteArray inserted = text(random.bounded(200), random.generate());
        if (random.bounded(4) == 0)
            original.prepareEditAt(at);
        original.replace(at, 10, inserted);
        model.replace(at, 10, inserted);
        // Dropped at the end of each round, so storage it may share with the original is released
        // while the reader is still at work.
        const PackedBytes another = original;
        if (another.mid(at, inserted.size()) != inserted)
            ++wrongHere;
    }
    // Must come before `wrong` is read. A reader that hangs fails the test here after a minute.
    QVERIFY(reader->wait(60000));
    QCOMPARE(wrong, 0);
    QCOMPARE(wrongHere, 0);
    QVERIFY(original == QByteArrayView(model));
    QVERIFY(copy == QByteArrayView(bytes));
}

// The other bytes: the packed ones with a byte changed at `changed` (none
// when -1), cut or lengthened to `size`.
void tst_PackedBytes::sharedEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("changed");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("limit");

    // The odd 123 bytes keep the size from being a multiple of chunkSize, so counting from the end
    // does not line up with counting from the start.
    const QByteArray many = text(5 * chunk + 123, 60);
    const qsizetype n = many.size();
    QTest::newRow("the same") << many << qsizetype(-1) << n << n;
    QTest::newRow("first byte") << many << qsizetype(0) << n << n;
    QTest::newRow("last byte") << many << n - 1 << n << n;
    QTest::newRow("in the middle of a chunk") << many << 2 * chunk + 77 << n << n;
    QTest::newRow("last byte of a chunk") << many << chunk - 1 << n << n;
    QTest::newRow("first byte of a chunk") << many << chunk << n << n;
    // The difference lies 5 bytes beyond the limit, so the shared start must be reported as the
    // limit itself, 3 * chunk - 5.
    QTest::newRow("past the limit") << many << 3 * chunk << n << 3 * chunk - 5;
    // The starts agree for all of the shorter bytes, while the ends are now compared half a chunk
    // out of step.
    QTest::newRow("other shorter") << many << qsizetype(-1) << n - chunk / 2 << n;
    QTest::newRow("other longer") << many << qsizetype(-1) << n + 1000 << n + 1000;
    QTest::newRow("nothing to compare") << many << qsizetype(-1) << qsizetype(0) << n;
    QTest::newRow("bytes that do not pack") << noise(3 * chunk, 61) << chunk + 9 << 3 * chunk << 3 * chunk;
}

void tst_PackedBytes::sharedEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, changed);
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, limit);
    QByteArray other = bytes;
    // Xor with a value other than zero always gives a different byte, so the change cannot leave
    // things equal by chance.
    if (changed >= 0)
        other[changed] = char(other[changed] ^ 0x5a);
    other = size <= other.size() ? other.first(size) : other + text(size - other.size(), 62);
    const PackedBytes packed(bytes);

    // Both counts have this same bound and are made apart, so they may overlap: for equal bytes
    // with limit n, both are n.
    const qsizetype most = std::min({limit, bytes.size(), other.size()});
    qsizetype start = 0;
    while (start < most && bytes[start] == other[start])
        ++start;
    qsizetype end = 0;
    // Counted back from each array's own last byte, so arrays of different lengths are lined up at
    // their ends. Bytes that happen to match in added text are counted too, as they should be.
    while (end < most && bytes[bytes.size() - 1 - end] == other[other.size() - 1 - end])
        ++end;
    QCOMPARE(packed.sameStartAs(other, limit), start);
    QCOMPARE(packed.sameEndAs(other, limit), end);
}

void tst_PackedBytes::fileCommonPrefix_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("from");
    // Counted from `from`, not from the start of the file.
    QTest::addColumn<qint64>("common");

    const QByteArray bytes = text(5 * chunk, 60);
    // Gives back a copy with one bit flipped at `at`, so `bytes` stays intact for the other rows.
    const auto changedAt = [&](qsizetype at) {
        QByteArray changed = bytes;
        changed[at] = char(changed.at(at) ^ 0x20);
        return changed;
    };
    // The file is read in blocks of 256 KiB.
    const qint64 block = 256 * kib;
    QTest::newRow("same") << bytes << bytes << qint64(0) << qint64(bytes.size());
    QTest::newRow("differs at the first byte") << changedAt(0) << bytes << qint64(0) << qint64(0);
    QTest::newRow("differs at a chunk's last byte")
            << changedAt(chunk - 1) << bytes << qint64(0) << qint64(chunk - 1);
    QTest::newRow("differs at a chunk's first byte")
            << changedAt(chunk) << bytes << qint64(0) << qint64(chunk);
    QTest::newRow("differs at a block's last byte")
            << changedAt(block - 1) << bytes << qint64(0) << block - 1;
    QTest::newRow("differs at a block's first byte") << changedAt(block) << bytes << qint64(0) << block;
    QTest::newRow("differs at the last byte")
            << changedAt(bytes.size() - 1) << bytes << qint64(0) << qint64(bytes.size() - 1);
    QTest::newRow("file longer") << bytes + "more" << bytes << qint64(0) << qint64(bytes.size());
    QTest::newRow("file shorter") << bytes.first(2 * chunk + 3) << bytes << qint64(0)
                                  << qint64(2 * chunk + 3);
    QTest::newRow("from inside, same")
            << bytes << bytes << qint64(chunk + 7) << qint64(bytes.size() - chunk - 7);
    // A first block read from offset 9 ends at block + 8, the byte changed here, which leaves
    // block + 8 - 9 = block - 1 bytes in common.
    QTest::newRow("from inside, differs at the first block's last byte")
            << changedAt(block + 8) << bytes << qint64(9) << block - 1;
    // Starting past the end counts as nothing in common, not as a failure: the test requires a
    // value and expects it to be 0.
    QTest::newRow("from past the end") << bytes << bytes << qint64(bytes.size() + 5) << qint64(0);
    QTest::newRow("both empty") << QByteArray() << QByteArray() << qint64(0) << qint64(0);
}

void tst_PackedBytes::fileCommonPrefix()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, from);
    QFETCH(qint64, common);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compared"));
    QVERIFY(writeFile(path, file));
    FileSlot slot;
    QVERIFY(slot.openForBytes(path));
    const std::optional<qint64> found = slot.commonPrefix(PackedBytes(bytes), from);
    // An empty optional is kept apart from a count of 0, and has to be ruled out before the value
    // is read.
    QVERIFY(found);
    QCOMPARE(*found, common);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_PackedBytes)
#include "tst_packedbytes.moc"
