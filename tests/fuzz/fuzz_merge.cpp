// The three-way merge, given texts as another program and the user change a
// file: what it promises of every merge.
//
// Most inputs are built: a base of lines that differ from each other (each
// starts with its number), their change made of whole lines, each of which
// starts with \x01 and so stands in neither the base nor the user's edit,
// and the user's change one edit anywhere: bytes [from, to) of the base
// replaced. The rest are three arbitrary texts. For every input:
//  - the changes the merge returns rebuild its bytes from ours, and are
//    none when the bytes are ours;
//  - no byte the user added is lost: every byte of ours that the base lacks
//    (counted per byte value) is in what the merge keeps of ours;
//  - the merge is theirs when ours is the base, and ours when theirs is;
//  - a line their change added away from the user's edit (more than a line
//    from any line the edit touched, where no diff can make the two meet)
//    is in the result.

#include "mirror/merge.h"

#include <QByteArray>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray shown(QByteArrayView bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    return out;
}

struct Texts
{
    QByteArray base;
    QByteArray theirs;
    QByteArray ours;
    qint64 work = defaultDiffWork;
    // Their lines that must stand in the merge.
    std::vector<QByteArray> theirLinesKept;
};

[[noreturn]] void fail(const Texts &t, const char *what, QByteArrayView detail = {})
{
    std::fprintf(stderr, "merge: %s %s\n  base:   %s\n  theirs: %s\n  ours:   %s\n  work:   %lld\n", what,
                 shown(detail).constData(), shown(t.base).constData(), shown(t.theirs).constData(),
                 shown(t.ours).constData(), static_cast<long long>(t.work));
    std::abort();
}

// Bytes of the input with no LF and no \x01: the rest of a line.
QByteArray linePart(FuzzedDataProvider &in)
{
    QByteArray part = QByteArray::fromStdString(in.ConsumeRandomLengthString(12));
    for (char &c : part) {
        if (c == '\n' || c == '\x01')
            c = ' ';
    }
    return part;
}

qsizetype lineOf(QByteArrayView text, qsizetype at)
{
    return std::count(text.begin(), text.begin() + at, '\n');
}

Texts builtTexts(FuzzedDataProvider &in)
{
    Texts t;
    const QByteArray end = in.ConsumeBool() ? "\r\n" : "\n";
    const int lines = in.ConsumeIntegralInRange(0, 10);
    std::vector<QByteArray> base;
    for (int i = 0; i < lines; ++i)
        base.push_back(QByteArray::number(i) + ':' + linePart(in) + end);
    if (lines > 0 && in.ConsumeBool())
        base.back().chop(end.size());
    for (const QByteArray &line : base)
        t.base += line;

    // Theirs, line by line: each base line kept, deleted or replaced, with
    // lines perhaps inserted before it. A hunk is a stretch between kept
    // lines: base lines [from, to) and the lines put there.
    struct TheirHunk
    {
        int from;
        int to;
        std::vector<QByteArray> lines;
    };
    std::vector<TheirHunk> hunks;
    bool open = false;
    int marked = 0;
    const auto addLine = [&](int at) {
        if (!open)
            hunks.push_back({at, at, {}});
        open = true;
        const QByteArray line = '\x01' + QByteArray::number(marked++) + ':' + linePart(in) + end;
        hunks.back().lines.push_back(line);
        t.theirs += line;
    };
    for (int i = 0; i <= lines; ++i) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        if (op & 4)
            addLine(i);
        if (i == lines)
            break;
        switch (op & 3) {
        case 2: // deleted
            if (!open)
                hunks.push_back({i, i, {}});
            open = true;
            break;
        case 3:
            addLine(i);
            break;
        default:
            if (open)
                hunks.back().to = i;
            open = false;
            t.theirs += base[size_t(i)];
        }
    }
    if (open)
        hunks.back().to = lines;

    const qsizetype from = in.ConsumeIntegralInRange<qsizetype>(0, t.base.size());
    const qsizetype to =
            from + in.ConsumeIntegralInRange<qsizetype>(0, std::min<qsizetype>(16, t.base.size() - from));
    t.ours = t.base.left(from) + QByteArray::fromStdString(in.ConsumeRandomLengthString(16)) + t.base.mid(to);

    // The base lines the edit touches, as line edges, widened by a line
    // each way: a diff may place an insertion at a line's either end.
    const ByteChange edit = changeBetween(t.base, t.ours);
    const qsizetype editFrom = lineOf(t.base, std::min(from, edit.from)) - 1;
    const qsizetype editTo = lineOf(t.base, std::max(to, edit.to)) + 2;
    for (const TheirHunk &h : hunks) {
        if (h.to < editFrom || h.from > editTo)
            t.theirLinesKept.insert(t.theirLinesKept.end(), h.lines.begin(), h.lines.end());
    }
    return t;
}

void checkChanges(const Texts &t, const QByteArray &ours, const Merge &merge)
{
    QByteArray rebuilt;
    qsizetype done = 0;
    for (const ByteChange &c : merge.intoOurs) {
        if (c.from < done || c.to < c.from || c.to > ours.size())
            fail(t, "changes out of order or out of range at", QByteArray::number(c.from));
        rebuilt += ours.mid(done, c.from - done) + c.replacement;
        done = c.to;
    }
    rebuilt += ours.mid(done);
    if (rebuilt != merge.bytes)
        fail(t, "changes do not rebuild the merge:", rebuilt + " vs " + merge.bytes);
    if (merge.bytes == ours && !merge.intoOurs.empty()) {
        QByteArray changes;
        for (const ByteChange &c : merge.intoOurs)
            changes += " [" + QByteArray::number(c.from) + ", " + QByteArray::number(c.to) + ") by "
                    + c.replacement;
        fail(t, "changes returned for a merge that is ours:", changes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Texts t;
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    if (kind % 8 == 0) {
        t.base = QByteArray::fromStdString(in.ConsumeRandomLengthString(64));
        t.theirs = QByteArray::fromStdString(in.ConsumeRandomLengthString(64));
        t.ours = QByteArray::fromStdString(in.ConsumeRandomLengthString(64));
    } else {
        t = builtTexts(in);
    }
    // Now and then a capped diff: coarser, and it must lose nothing either.
    if (kind & 0x10)
        t.work = (kind & 0x20) ? 0 : in.ConsumeIntegralInRange(0, 300);

    const Merge merge = mergeThreeWay(t.base, t.theirs, t.ours, t.work);
    checkChanges(t, t.ours, merge);

    std::array<qsizetype, 256> added{};
    for (const char c : t.ours)
        ++added[uchar(c)];
    for (const char c : t.base)
        --added[uchar(c)];
    qsizetype done = 0;
    const auto keptOfOurs = [&](qsizetype to) {
        for (; done < to; ++done)
            --added[uchar(t.ours[done])];
    };
    for (const ByteChange &c : merge.intoOurs) {
        keptOfOurs(c.from);
        done = c.to;
    }
    keptOfOurs(t.ours.size());
    for (int b = 0; b < 256; ++b) {
        if (added[size_t(b)] > 0)
            fail(t, "a byte the user added is lost:", QByteArray(1, char(b)));
    }

    for (const QByteArray &line : t.theirLinesKept) {
        if (!merge.bytes.contains(line))
            fail(t, "their line away from the user's edit is lost:", line + " from " + merge.bytes);
    }

    const Merge onlyTheirs = mergeThreeWay(t.base, t.theirs, t.base, t.work);
    checkChanges(t, t.base, onlyTheirs);
    if (onlyTheirs.bytes != t.theirs)
        fail(t, "with ours the base, the merge is not theirs:", onlyTheirs.bytes);
    const Merge onlyOurs = mergeThreeWay(t.base, t.base, t.ours, t.work);
    checkChanges(t, t.ours, onlyOurs);
    if (onlyOurs.bytes != t.ours)
        fail(t, "with theirs the base, the merge is not ours:", onlyOurs.bytes);
    return 0;
}
