#include "mirror/linediff.h"

#include "platform/bytes/commonends.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool stopped(const std::atomic_bool *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// How many items are cut between two looks at the stop: a few milliseconds'
// work.
constexpr int itemsBetweenLooks = 1 << 16;

bool endsItem(DiffBy kind, char c)
{
    return kind == DiffBy::Lines ? c == '\n' : uchar(c) < 0x30;
}

struct Item
{
    qsizetype offset;
    qsizetype size;
    size_t hash;
};

// The items of text[from, to), which starts and ends at item edges.
struct Items
{
    Items(QByteArrayView whole, qsizetype from, qsizetype to, DiffBy kind, const std::atomic_bool *giveUp)
        : text(whole), end(to)
    {
        for (qsizetype start = from; start < to;) {
            if (list.size() % itemsBetweenLooks == 0 && stopped(giveUp))
                return;
            qsizetype stop = start + 1;
            if (kind == DiffBy::Lines) {
                const void *lineEnd = std::memchr(text.data() + start, '\n', size_t(to - start));
                stop = lineEnd ? static_cast<const char *>(lineEnd) - text.data() + 1 : to;
            } else if (!endsItem(kind, text[start])) {
                while (stop < to && !endsItem(kind, text[stop]))
                    ++stop;
            }
            const QByteArrayView item = text.sliced(start, stop - start);
            list.push_back({start, item.size(), qHash(item)});
            start = stop;
        }
    }

    int count() const { return int(list.size()); }
    qsizetype offsetOf(int i) const { return i < count() ? list[size_t(i)].offset : end; }
    size_t hash(int i) const { return list[size_t(i)].hash; }
    QByteArrayView bytes(int i) const { return text.sliced(list[size_t(i)].offset, list[size_t(i)].size); }

    QByteArrayView text;
    qsizetype end;
    std::vector<Item> list;
};

bool same(const Items &a, int i, const Items &b, int j)
{
    return a.hash(i) == b.hash(j) && a.bytes(i) == b.bytes(j);
}

struct Span
{
    int aFrom, aTo, bFrom, bTo;
};

struct IndexHunk
{
    Span span;
    bool exact;
};

// Myers' greedy O(ND) diff of a[aFrom, aTo) and b[bFrom, bTo), which differ
// at both ends. The furthest x on each diagonal is kept for every step d,
// d + 1 entries a step, so that the path can be followed back.
bool myers(const Items &a, const Items &b, Span s, qint64 &work, std::vector<IndexHunk> &out)
{
    const int n = s.aTo - s.aFrom;
    const int m = s.bTo - s.bFrom;
    // The trace of D steps holds about D * D / 2 entries, each paid from work.
    const int maxD =
            int(std::min<qint64>(n + m, qint64(std::sqrt(2.0 * double(std::max<qint64>(work, 0)))) + 1));
    const int mid = maxD + 1;
    std::vector<int> v(size_t(2 * maxD + 3), 0);
    std::vector<int> trace;
    const auto traced = [&trace](int d, int k) {
        return trace[size_t(qsizetype(d) * (d + 1) / 2 + (k + d) / 2)];
    };
    for (int d = 0; d <= maxD; ++d) {
        work -= d + 1;
        if (work < 0)
            return false;
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[mid + k - 1] < v[mid + k + 1])) ? v[mid + k + 1]
                                                                             : v[mid + k - 1] + 1;
            int y = x - k;
            const int snakeFrom = x;
            while (x < n && y < m && same(a, s.aFrom + x, b, s.bFrom + y)) {
                ++x;
                ++y;
            }
            work -= x - snakeFrom;
            v[mid + k] = x;
            trace.push_back(x);
            if (x < n || y < m)
                continue;

            // Back along the path: the snakes it took, last first.
            struct Snake
            {
                int x, y, length;
            };
            std::vector<Snake> snakes;
            for (int step = d; step > 0; --step) {
                const int kk = x - y;
                const bool down =
                        kk == -step || (kk != step && traced(step - 1, kk - 1) < traced(step - 1, kk + 1));
                const int prevK = down ? kk + 1 : kk - 1;
                const int prevX = traced(step - 1, prevK);
                const int prevY = prevX - prevK;
                const int startX = down ? prevX : prevX + 1;
                const int startY = down ? prevY + 1 : prevY;
                if (x > startX)
                    snakes.push_back({startX, startY, x - startX});
                x = prevX;
                y = prevY;
            }
            if (x > 0)
                snakes.push_back({0, 0, x});
            int doneX = 0;
            int doneY = 0;
            for (auto it = snakes.rbegin(); it != snakes.rend(); ++it) {
                if (it->x > doneX || it->y > doneY)
                    out.push_back(
                            {{s.aFrom + doneX, s.aFrom + it->x, s.bFrom + doneY, s.bFrom + it->y}, true});
                doneX = it->x + it->length;
                doneY = it->y + it->length;
            }
            if (doneX < n || doneY < m)
                out.push_back({{s.aFrom + doneX, s.aTo, s.bFrom + doneY, s.bTo}, true});
            return true;
        }
    }
    return false;
}

// Items that occur exactly once in each of a and b, the same bytes, paired
// in an order both keep (the longest such run, as patience diff finds it).
std::vector<std::pair<int, int>> uniqueAnchors(const Items &a, const Items &b, Span s,
                                               const std::atomic_bool *stop)
{
    // Sorted by hash rather than in a hash table: a few sequential passes
    // over a large text's items beat a table's scattered reads.
    const auto byHash = [](const Items &p, int from, int to) {
        std::vector<std::pair<size_t, int>> sorted;
        sorted.reserve(size_t(to - from));
        for (int i = from; i < to; ++i)
            sorted.emplace_back(p.hash(i), i);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    const auto onceFrom = [](const std::vector<std::pair<size_t, int>> &sorted, size_t at) {
        return (at == 0 || sorted[at - 1].first != sorted[at].first)
                && (at + 1 == sorted.size() || sorted[at + 1].first != sorted[at].first);
    };
    const std::vector<std::pair<size_t, int>> inA = byHash(a, s.aFrom, s.aTo);
    if (stopped(stop))
        return {};
    const std::vector<std::pair<size_t, int>> inB = byHash(b, s.bFrom, s.bTo);
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0, j = 0; i < inA.size() && j < inB.size();) {
        if (inA[i].first < inB[j].first) {
            ++i;
        } else if (inB[j].first < inA[i].first) {
            ++j;
        } else {
            if (onceFrom(inA, i) && onceFrom(inB, j) && same(a, inA[i].second, b, inB[j].second))
                pairs.emplace_back(inA[i].second, inB[j].second);
            ++i;
            ++j;
        }
    }
    std::sort(pairs.begin(), pairs.end());

    // Longest increasing run of b's positions, by patience sorting.
    std::vector<int> tails;
    std::vector<int> before(pairs.size(), -1);
    for (int p = 0; p < int(pairs.size()); ++p) {
        const auto pile = std::lower_bound(tails.begin(), tails.end(), pairs[size_t(p)].second,
                                           [&](int t, int bPos) { return pairs[size_t(t)].second < bPos; });
        if (pile != tails.begin())
            before[size_t(p)] = *(pile - 1);
        if (pile == tails.end())
            tails.push_back(p);
        else
            *pile = p;
    }
    std::vector<std::pair<int, int>> anchors;
    for (int p = tails.empty() ? -1 : tails.back(); p >= 0; p = before[size_t(p)])
        anchors.push_back(pairs[size_t(p)]);
    std::reverse(anchors.begin(), anchors.end());
    return anchors;
}

constexpr int anchorsAbove = 2048;

void diffSpan(const Items &a, const Items &b, Span s, qint64 &work, bool mayAnchor,
              std::vector<IndexHunk> &out, const std::atomic_bool *stop)
{
    if (stopped(stop))
        return;
    while (s.aFrom < s.aTo && s.bFrom < s.bTo && same(a, s.aFrom, b, s.bFrom)) {
        ++s.aFrom;
        ++s.bFrom;
    }
    while (s.aFrom < s.aTo && s.bFrom < s.bTo && same(a, s.aTo - 1, b, s.bTo - 1)) {
        --s.aTo;
        --s.bTo;
    }
    if (s.aFrom == s.aTo && s.bFrom == s.bTo)
        return;
    if (s.aFrom == s.aTo || s.bFrom == s.bTo) {
        out.push_back({s, true});
        return;
    }
    // A long stretch is first cut at the items that occur once on each
    // side, which are most of a log's or a program's lines: Myers then has
    // only the short stretches between them to do.
    const std::vector<std::pair<int, int>> anchors =
            mayAnchor && (s.aTo - s.aFrom) + (s.bTo - s.bFrom) > anchorsAbove
            ? uniqueAnchors(a, b, s, stop)
            : std::vector<std::pair<int, int>>{};
    if (stopped(stop))
        return;
    if (anchors.empty()) {
        if (!myers(a, b, s, work, out))
            out.push_back({s, false});
        return;
    }
    int aDone = s.aFrom;
    int bDone = s.bFrom;
    for (const auto &[i, j] : anchors) {
        diffSpan(a, b, {aDone, i, bDone, j}, work, false, out, stop);
        aDone = i + 1;
        bDone = j + 1;
    }
    diffSpan(a, b, {aDone, s.aTo, bDone, s.bTo}, work, false, out, stop);
}

} // namespace

bool isCharacterEdge(QByteArrayView text, qsizetype at)
{
    if (at == 0 || at == text.size())
        return true;
    const uchar before = uchar(text[at - 1]);
    return (before < 0x80 && (before < '0' || before > '9')) || uchar(text[at]) < 0x30;
}

std::vector<Hunk> lineDiff(QByteArrayView base, QByteArrayView other, DiffBy kind, qint64 &work,
                           const std::atomic_bool *stop)
{
    const qsizetype shorter = std::min(base.size(), other.size());
    qsizetype from = sameFromStart(base, other, shorter);
    if (from == base.size() && from == other.size())
        return {};
    if (from == base.size() && isCharacterEdge(other, from))
        return {{from, from, from, other.size(), true}};
    const qsizetype suffix = sameFromEnd(base, other, shorter - from);
    // The middle starts and ends at item edges in both texts: right after a
    // byte that ends a item and that both share.
    while (from > 0 && !endsItem(kind, base[from - 1]))
        --from;
    qsizetype baseTo = base.size() - suffix;
    while (baseTo < base.size() && !endsItem(kind, base[baseTo]))
        ++baseTo;
    baseTo = std::min(baseTo + 1, base.size());
    const qsizetype otherTo = other.size() - (base.size() - baseTo);

    const Items a(base, from, baseTo, kind, stop);
    const Items b(other, from, otherTo, kind, stop);
    std::vector<IndexHunk> found;
    diffSpan(a, b, {0, a.count(), 0, b.count()}, work, true, found, stop);
    std::vector<Hunk> hunks;
    hunks.reserve(found.size());
    for (const IndexHunk &h : found)
        hunks.push_back({a.offsetOf(h.span.aFrom), a.offsetOf(h.span.aTo), b.offsetOf(h.span.bFrom),
                         b.offsetOf(h.span.bTo), h.exact});
    return hunks;
}
