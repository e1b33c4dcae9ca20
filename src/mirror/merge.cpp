#include "mirror/merge.h"

#include "platform/bytes/commonends.h"
#include "mirror/linediff.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

ByteChange changeBetween(QByteArrayView base, QByteArrayView changed)
{
    const qsizetype shorter = std::min(base.size(), changed.size());
    const qsizetype prefix = sameFromStart<QByteArrayView>(base, changed, shorter);
    const qsizetype suffix = sameFromEnd<QByteArrayView>(base, changed, shorter - prefix);
    return {prefix, base.size() - suffix,
            changed.sliced(prefix, changed.size() - suffix - prefix).toByteArray()};
}

qsizetype Merge::caretAt(qsizetype oursOffset) const
{
    qsizetype shift = 0;
    for (const ByteChange &change : intoOurs) {
        if (oursOffset <= change.from)
            break;
        if (oursOffset < change.to)
            return change.from + shift;
        shift += change.replacement.size() - (change.to - change.from);
    }
    return oursOffset + shift;
}

namespace {

// How much of a large text is copied between two looks at the stop: a few
// milliseconds' work.
constexpr qsizetype copyPiece = qsizetype(4) << 20;

// The merge as it is written out: stretches of ours, in order, and the
// other program's bytes between them, which are noted on the way as
// changes to ours.
class MergeOutput
{
public:
    MergeOutput(QByteArrayView ours, qsizetype sizeHint, const std::atomic_bool *stop)
        : m_ours(ours), m_stop(stop)
    {
        m_merge.bytes.reserve(sizeHint);
    }

    // Whether the merge is no longer wanted: what is written out from then
    // on is no merge.
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    const std::atomic_bool *stop() const { return m_stop; }

    // Once stopped, the hunks a diff gave up on may point anywhere: nothing
    // more is written out.
    void keepOurs(qsizetype from, qsizetype to)
    {
        if (from == to || stopped())
            return;
        closeChange(from);
        appendInPieces(m_merge.bytes, m_ours.sliced(from, to - from));
        m_oursDone = to;
    }

    void put(QByteArrayView theirs)
    {
        if (stopped())
            return;
        appendInPieces(m_merge.bytes, theirs);
        appendInPieces(m_theirs, theirs);
    }

    Merge finish()
    {
        if (stopped())
            return {};
        closeChange(m_ours.size());
        // Their changes may also cancel out across kept bytes of ours: a
        // token taken out here and written again a little further on.
        if (m_merge.bytes == m_ours)
            m_merge.intoOurs.clear();
        return std::move(m_merge);
    }

private:
    // A large file's bytes are copied a piece at a time, so that a stop
    // is seen between the pieces.
    void appendInPieces(QByteArray &to, QByteArrayView bytes) const
    {
        for (qsizetype at = 0; at < bytes.size() && !stopped(); at += copyPiece)
            to.append(bytes.sliced(at, std::min(copyPiece, bytes.size() - at)));
    }

    void closeChange(qsizetype oursFrom)
    {
        if (oursFrom == m_oursDone && m_theirs.isEmpty())
            return;
        // Their bytes may put back just what they took out of ours: one
        // hunk of theirs deleted a token that the next one wrote again.
        // That is no change, and must not move a caret standing inside it.
        if (m_ours.sliced(m_oursDone, oursFrom - m_oursDone) != m_theirs)
            m_merge.intoOurs.push_back({m_oursDone, oursFrom, m_theirs});
        m_theirs.clear();
    }

    QByteArrayView m_ours;
    const std::atomic_bool *m_stop;
    qsizetype m_oursDone = 0;
    QByteArray m_theirs;
    Merge m_merge;
};

// What a merge of some stretch reads: the three texts, and where `ours`
// starts in the whole of ours.
struct Texts
{
    QByteArrayView base;
    QByteArrayView theirs;
    QByteArrayView ours;
    qsizetype oursOrigin = 0;

    QByteArrayView theirsOf(const Hunk &h) const
    {
        return theirs.sliced(h.otherFrom, h.otherTo - h.otherFrom);
    }
    QByteArrayView oursOf(const Hunk &h) const { return ours.sliced(h.otherFrom, h.otherTo - h.otherFrom); }
    void keepOurs(MergeOutput &out, qsizetype from, qsizetype to) const
    {
        out.keepOurs(oursOrigin + from, oursOrigin + to);
    }
};

qsizetype sizeChange(std::span<const Hunk> hunks)
{
    qsizetype change = 0;
    for (const Hunk &h : hunks)
        change += (h.otherTo - h.otherFrom) - (h.to - h.from);
    return change;
}

// A hunk of theirs where ours is the base: what it keeps of the base at
// both ends stays ours, so that the box changes no more than the file did.
// Cut where a character surely starts, so that a caret moved to an edge of
// their text stands between two characters.
void putTheirs(MergeOutput &out, const Texts &t, const Hunk &h, qsizetype oursShift)
{
    const QByteArrayView was = t.base.sliced(h.from, h.to - h.from);
    const QByteArrayView now = t.theirsOf(h);
    const qsizetype shorter = std::min(was.size(), now.size());
    qsizetype head = sameFromStart(was, now, shorter);
    while (head > 0 && !(isCharacterEdge(was, head) && isCharacterEdge(now, head)))
        --head;
    qsizetype tail = sameFromEnd(was, now, shorter - head);
    while (tail > 0 && !(isCharacterEdge(was, was.size() - tail) && isCharacterEdge(now, now.size() - tail)))
        --tail;
    const qsizetype at = h.from + oursShift;
    t.keepOurs(out, at, at + head);
    out.put(now.sliced(head, now.size() - tail - head));
    t.keepOurs(out, at + was.size() - tail, at + was.size());
}

// Base bytes [from, to), in which hunks of both sides overlap, as they
// come out; `oursShift` is where ours is ahead of the base at `from`.
using Clash = void (*)(MergeOutput &out, const Texts &t, std::span<const Hunk> theirs,
                       std::span<const Hunk> ours, qsizetype from, qsizetype to, qsizetype oursShift,
                       qint64 &tokenWork);

// Both sides' hunks over the whole of t.base: each on its own where it
// overlaps none of the other side's, the clashes to `clash`.
void mergeHunks(MergeOutput &out, const Texts &t, const std::vector<Hunk> &theirs,
                const std::vector<Hunk> &ours, Clash clash, qint64 &tokenWork)
{
    size_t i = 0;
    size_t j = 0;
    // Insertions before whatever starts at the same place; theirs first.
    const auto theirsNext = [&] {
        if (i == theirs.size())
            return false;
        if (j == ours.size())
            return true;
        const Hunk &a = theirs[i];
        const Hunk &b = ours[j];
        return a.from < b.from || (a.from == b.from && (a.isInsertion() || !b.isInsertion()));
    };
    qsizetype done = 0;
    qsizetype oursShift = 0;
    while ((i < theirs.size() || j < ours.size()) && !out.stopped()) {
        const size_t i0 = i;
        const size_t j0 = j;
        const Hunk &first = theirsNext() ? theirs[i++] : ours[j++];
        const qsizetype from = first.from;
        qsizetype to = first.to;
        while (i < theirs.size() || j < ours.size()) {
            const bool nextIsTheirs = theirsNext();
            const Hunk &next = nextIsTheirs ? theirs[i] : ours[j];
            const bool insertedHereToo = from == to && next.from == from && next.isInsertion();
            if (next.from >= to && !insertedHereToo)
                break;
            to = std::max(to, next.to);
            ++(nextIsTheirs ? i : j);
        }
        const std::span<const Hunk> theirPart(theirs.data() + i0, i - i0);
        const std::span<const Hunk> ourPart(ours.data() + j0, j - j0);

        t.keepOurs(out, done + oursShift, from + oursShift);
        if (ourPart.empty()) {
            for (const Hunk &h : theirPart)
                putTheirs(out, t, h, oursShift);
        } else if (from == to) {
            for (const Hunk &h : theirPart)
                out.put(t.theirsOf(h));
        }
        if (theirPart.empty() || from == to) {
            for (const Hunk &h : ourPart)
                t.keepOurs(out, h.otherFrom, h.otherTo);
        }
        if (!theirPart.empty() && !ourPart.empty() && from != to) {
            // The same change made on both sides is made once.
            const bool same = theirPart.size() == 1 && ourPart.size() == 1
                    && theirPart[0].from == ourPart[0].from && theirPart[0].to == ourPart[0].to
                    && t.theirsOf(theirPart[0]) == t.oursOf(ourPart[0]);
            if (same)
                t.keepOurs(out, ourPart[0].otherFrom, ourPart[0].otherTo);
            else
                clash(out, t, theirPart, ourPart, from, to, oursShift, tokenWork);
        }
        oursShift += sizeChange(ourPart);
        done = to;
    }
    t.keepOurs(out, done + oursShift, t.base.size() + oursShift);
}

// Inside one line both sides changed, changes that touch one token: ours,
// unless both only inserted at one byte where a character surely ends.
void oursWins(MergeOutput &out, const Texts &t, std::span<const Hunk> theirs, std::span<const Hunk> ours,
              qsizetype from, qsizetype to, qsizetype oursShift, qint64 &)
{
    const qsizetype oursFrom = from + oursShift;
    const qsizetype oursTo = to + oursShift + sizeChange(ours);
    const qsizetype theirsFrom = theirs.front().otherFrom - (theirs.front().from - from);
    const qsizetype theirsTo = theirs.back().otherTo + (to - theirs.back().to);
    const QByteArrayView base = t.base.sliced(from, to - from);
    const ByteChange their = changeBetween(base, t.theirs.sliced(theirsFrom, theirsTo - theirsFrom));
    const ByteChange our = changeBetween(base, t.ours.sliced(oursFrom, oursTo - oursFrom));
    const bool insertedHere = their.from == their.to && our.from == our.to && their.from == our.from;
    if (insertedHere && isCharacterEdge(t.base, from + our.from)
        && isCharacterEdge(t.theirs, theirsFrom + their.from + their.replacement.size())) {
        t.keepOurs(out, oursFrom, oursFrom + our.from);
        out.put(their.replacement);
        t.keepOurs(out, oursFrom + our.from, oursTo);
        return;
    }
    t.keepOurs(out, oursFrom, oursTo);
}

qsizetype lineEnd(QByteArrayView text, qsizetype from)
{
    const void *end = std::memchr(text.data() + from, '\n', size_t(text.size() - from));
    return end ? static_cast<const char *>(end) - text.data() + 1 : text.size();
}

qsizetype lineStartBefore(QByteArrayView text, qsizetype at)
{
    while (at > 0 && text[at - 1] != '\n')
        --at;
    return at;
}

qsizetype lineCount(QByteArrayView text, qsizetype from, qsizetype to)
{
    const qsizetype ends = std::count(text.begin() + from, text.begin() + to, '\n');
    return ends + (to > from && text[to - 1] != '\n' ? 1 : 0);
}

// One side's hunks within a clash, followed a base line at a time. A hunk
// that changes lines one for one, as a full diff found it, is paired line
// by line with the base; any other is taken whole where it starts.
struct SideWalk
{
    std::span<const Hunk> hunks;
    QByteArrayView text;
    size_t next = 0;
    bool paired = false;
    qsizetype at = 0; // in a paired hunk: where the side's next line starts

    // The hunk starting at base byte `line`, if any: an insertion is done
    // with at once.
    const Hunk *startAt(qsizetype line, QByteArrayView base)
    {
        if (next == hunks.size() || hunks[next].from != line)
            return nullptr;
        const Hunk &h = hunks[next];
        paired = h.exact && !h.isInsertion()
                && lineCount(base, h.from, h.to) == lineCount(text, h.otherFrom, h.otherTo);
        at = h.otherFrom;
        if (h.isInsertion())
            ++next;
        return &h;
    }
    // This side's version of the base line at `line`, when it changed it
    // one for one.
    std::optional<std::pair<qsizetype, qsizetype>> pairedLine(qsizetype line) const
    {
        if (!inHunk(line) || !paired)
            return std::nullopt;
        return std::pair(at, lineEnd(text.first(hunks[next].otherTo), at));
    }
    bool inHunk(qsizetype line) const
    {
        return next < hunks.size() && hunks[next].from <= line && line < hunks[next].to;
    }
    // Past the base line [line, end).
    void advance(qsizetype line, qsizetype end)
    {
        if (!inHunk(line))
            return;
        if (paired)
            at = lineEnd(text.first(hunks[next].otherTo), at);
        if (end == hunks[next].to)
            ++next;
    }
};

void mergeLine(MergeOutput &out, const Texts &t, std::pair<qsizetype, qsizetype> base,
               std::pair<qsizetype, qsizetype> theirs, std::pair<qsizetype, qsizetype> ours,
               qint64 &tokenWork)
{
    const auto slice = [](QByteArrayView text, std::pair<qsizetype, qsizetype> range) {
        return text.sliced(range.first, range.second - range.first);
    };
    const Texts line{slice(t.base, base), slice(t.theirs, theirs), slice(t.ours, ours),
                     t.oursOrigin + ours.first};
    const std::vector<Hunk> theirHunks =
            lineDiff(line.base, line.theirs, DiffBy::Tokens, tokenWork, out.stop());
    const std::vector<Hunk> ourHunks = lineDiff(line.base, line.ours, DiffBy::Tokens, tokenWork, out.stop());
    mergeHunks(out, line, theirHunks, ourHunks, &oursWins, tokenWork);
}

// Lines both sides changed: the user's changed lines as the box has them,
// every other line as the other program has it.
void userLinesWin(MergeOutput &out, const Texts &t, std::span<const Hunk> theirs, std::span<const Hunk> ours,
                  qsizetype from, qsizetype to, qsizetype oursShift, qint64 &tokenWork)
{
    SideWalk their{theirs, t.theirs};
    SideWalk our{ours, t.ours};
    for (qsizetype line = from; !out.stopped();) {
        if (const Hunk *h = their.startAt(line, t.base); h && !their.paired)
            out.put(t.theirsOf(*h));
        if (const Hunk *h = our.startAt(line, t.base); h && !our.paired) {
            t.keepOurs(out, h->otherFrom, h->otherTo);
            if (h->isInsertion())
                oursShift += h->otherTo - h->otherFrom;
        }
        if (line == to)
            break;
        const qsizetype end = lineEnd(t.base, line);
        const auto theirLine = their.pairedLine(line);
        const auto ourLine = our.pairedLine(line);
        if (theirLine && ourLine) {
            mergeLine(out, t, {line, end}, *theirLine, *ourLine, tokenWork);
        } else if (ourLine) {
            t.keepOurs(out, ourLine->first, ourLine->second);
        } else if (theirLine) {
            // Their change to a line the user took out whole is kept too:
            // nothing of theirs is lost to a guess at which line it was.
            out.put(t.theirs.sliced(theirLine->first, theirLine->second - theirLine->first));
        } else if (!their.inHunk(line) && !our.inHunk(line)) {
            t.keepOurs(out, line + oursShift, end + oursShift);
        }
        // A line in a hunk taken whole is in its text already.
        their.advance(line, end);
        if (our.inHunk(line) && end == ours[our.next].to)
            oursShift += sizeChange(ours.subspan(our.next, 1));
        our.advance(line, end);
        line = end;
    }
}

// Ours only added to a last line without its end, which theirs changed or
// deleted: that is a change of the line, so that it clashes with theirs
// and stays as the user has it, rather than an insertion after a line
// that is gone.
void takeAddedToLastLineAsChanged(QByteArrayView base, const std::vector<Hunk> &theirs,
                                  std::vector<Hunk> &ours)
{
    if (base.isEmpty() || base.back() == '\n' || ours.empty() || theirs.empty())
        return;
    Hunk &added = ours.back();
    const Hunk &their = theirs.back();
    if (!added.isInsertion() || added.from != base.size() || their.isInsertion() || their.to != base.size())
        return;
    const qsizetype lineStart = lineStartBefore(base, base.size());
    if (ours.size() > 1 && ours[ours.size() - 2].to >= lineStart)
        return;
    added.otherFrom -= added.from - lineStart;
    added.from = lineStart;
}

// With `addedToLastLineIsChanged`, a last line without its end that ours
// only added to clashes with theirs (takeAddedToLastLineAsChanged). Gives
// up between its steps once `stop` is set.
Merge mergeLines(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours, qint64 diffWork,
                 const std::atomic_bool *stop, bool addedToLastLineIsChanged = true)
{
    qint64 theirWork = diffWork;
    qint64 ourWork = diffWork;
    qint64 tokenWork = diffWork;
    const std::vector<Hunk> theirHunks = lineDiff(base, theirs, DiffBy::Lines, theirWork, stop);
    std::vector<Hunk> ourHunks = lineDiff(base, ours, DiffBy::Lines, ourWork, stop);
    if (addedToLastLineIsChanged)
        takeAddedToLastLineAsChanged(base, theirHunks, ourHunks);
    MergeOutput out(ours, std::max<qsizetype>(0, theirs.size() + ours.size() - base.size()), stop);
    mergeHunks(out, {base, theirs, ours}, theirHunks, ourHunks, &userLinesWin, tokenWork);
    return out.finish();
}

// Theirs without the part of the user's last line the base held, bytes
// [at, at + held) of the base: `before`, what goes before the line, and
// `after`, what stays after it. Where an append left the part, before what
// was appended; at `written`, where the program wrote it, before lines
// appended since; or at the end of a file changed otherwise. The line
// moves only past whole lines: text appended without a line end right
// after the part stays after it, where the kernel put it, until its line
// is ended. A file that
// lacks the part is taken as it is. Nothing when theirs kept every byte
// before the line and changed or removed the line itself: that change is
// theirs to make. The base may end in another program's unended text
// after the part, past `held`, when theirs only appended to it.
struct AroundOwnLine
{
    QByteArray before;
    QByteArray after;
};

AroundOwnLine splitAtLastLineEnd(QByteArrayView head, QByteArrayView appended)
{
    const qsizetype cut = appended.lastIndexOf('\n') + 1;
    return {head.toByteArray().append(appended.first(cut)), appended.sliced(cut).toByteArray()};
}

std::optional<AroundOwnLine> theirsAroundOwnLine(QByteArrayView base, QByteArrayView theirs, qsizetype at,
                                                 qsizetype held, qsizetype written)
{
    const QByteArrayView line = base.sliced(at, held);
    // Text the file never held was never glued to: the user's line follows
    // all of theirs.
    if (theirs.startsWith(base) && held == 0)
        return AroundOwnLine{theirs.toByteArray(), {}};
    if (theirs.startsWith(base))
        return splitAtLastLineEnd(theirs.first(at), theirs.sliced(at + held));
    if (written >= 0 && written <= theirs.size() - held && (written == 0 || theirs[written - 1] == '\n')
        && theirs.sliced(written).startsWith(line))
        return splitAtLastLineEnd(theirs.first(written), theirs.sliced(written + held));
    if (theirs.startsWith(base.first(at)))
        return std::nullopt;
    if (held > 0 && theirs.endsWith(line))
        return AroundOwnLine{theirs.chopped(held).toByteArray(), {}};
    return AroundOwnLine{theirs.toByteArray(), {}};
}

Merge merge(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours, qint64 diffWork,
            qsizetype ownLastLine, qsizetype othersAfter, qsizetype ownLineInTheirs,
            const std::atomic_bool *stop)
{
    const qsizetype at = ours.size() - othersAfter - ownLastLine;
    const QByteArrayView othersText = ours.last(std::max<qsizetype>(0, std::min(othersAfter, ours.size())));
    if (ownLastLine <= 0 || at < 0 || othersAfter < 0 || !base.endsWith(othersText))
        return mergeLines(base, theirs, ours, diffWork, stop);
    // Another program's unended text after the line stays after it as long
    // as the file grows after it. A file changed otherwise goes on without
    // it, as the other program made it, and the line is merged as the last
    // one.
    if (othersAfter > 0 && !theirs.startsWith(base)) {
        Merge without = merge(base.chopped(othersAfter), theirs, ours.chopped(othersAfter), diffWork,
                              ownLastLine, 0, -1, stop);
        without.intoOurs.push_back({ours.size() - othersAfter, ours.size(), {}});
        return without;
    }
    // Where the part of the line the base holds starts: after the same
    // text of the base's last line as ours has before the line (the file's
    // own unfinished text, when the user typed after it). Edits on earlier
    // lines move it; after an edit on that line itself the line is merged as
    // any other.
    const qsizetype oursLineStart = ours.first(at).lastIndexOf('\n') + 1;
    const QByteArrayView baseLine = base.chopped(othersAfter);
    const qsizetype baseLineStart = baseLine.lastIndexOf('\n') + 1;
    const qsizetype before = at - oursLineStart;
    const qsizetype baseAt = baseLineStart + before;
    if (baseAt > baseLine.size() || base.sliced(baseLineStart, before) != ours.sliced(oursLineStart, before))
        return mergeLines(base, theirs, ours, diffWork, stop);
    const std::optional<AroundOwnLine> around =
            theirsAroundOwnLine(base, theirs, baseAt, baseLine.size() - baseAt, ownLineInTheirs);
    // Their change to the line stands, and only what the user typed since
    // the base goes with it: the bytes they removed are not written back.
    if (!around)
        return mergeLines(base, theirs, ours, diffWork, stop, false);
    const QByteArrayView oursBefore = ours.first(at);
    Merge merge;
    if (base.first(baseAt) == oursBefore) {
        // Ours is the base before the line: the rest is theirs, with no diff
        // to run (past its cap, a diff would take stretches from both sides).
        merge.bytes = around->before;
        ByteChange change = changeBetween(oursBefore, around->before);
        if (change.from != change.to || !change.replacement.isEmpty())
            merge.intoOurs.push_back(std::move(change));
    } else {
        merge = mergeLines(base.first(baseAt), around->before, oursBefore, diffWork, stop);
    }
    merge.bytes.append(ours.sliced(at, ownLastLine));
    merge.bytes.append(around->after);
    ByteChange after = changeBetween(othersText, around->after);
    if (after.from != after.to || !after.replacement.isEmpty()) {
        after.from += ours.size() - othersAfter;
        after.to += ours.size() - othersAfter;
        merge.intoOurs.push_back(std::move(after));
    }
    return merge;
}

} // namespace

OwnLineInTail ownLineInTail(qsizetype ownLastLine, qsizetype othersAfter, qsizetype tail)
{
    if (ownLastLine + othersAfter <= tail)
        return {ownLastLine, othersAfter};
    return {othersAfter == 0 ? tail : 0, 0};
}

Merge mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours, qint64 diffWork,
                    qsizetype ownLastLine, qsizetype ownLineInTheirs, qsizetype othersAfter)
{
    return merge(base, theirs, ours, diffWork, ownLastLine, othersAfter, ownLineInTheirs, nullptr);
}

std::optional<Merge> mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours,
                                   const std::atomic_bool &stop, qint64 diffWork, qsizetype ownLastLine)
{
    Merge merged = merge(base, theirs, ours, diffWork, ownLastLine, 0, -1, &stop);
    if (stop)
        return std::nullopt;
    return merged;
}
