#include "mirror/merge.h"

#include <algorithm>
#include <cstring>

namespace {

// How many bytes two texts share from their starts (or ends), looking at
// no more than `limit`; a block at a time, so that a large file compares
// at memory speed.
constexpr qsizetype block = 4096;

qsizetype sameFromStart(QByteArrayView a, QByteArrayView b, qsizetype limit)
{
    qsizetype done = 0;
    while (done + block <= limit && std::memcmp(a.data() + done, b.data() + done, block) == 0)
        done += block;
    while (done < limit && a[done] == b[done])
        ++done;
    return done;
}

qsizetype sameFromEnd(QByteArrayView a, QByteArrayView b, qsizetype limit)
{
    const char *aEnd = a.data() + a.size();
    const char *bEnd = b.data() + b.size();
    qsizetype done = 0;
    while (done + block <= limit
           && std::memcmp(aEnd - done - block, bEnd - done - block, block) == 0) {
        done += block;
    }
    while (done < limit && *(aEnd - done - 1) == *(bEnd - done - 1))
        ++done;
    return done;
}

} // namespace

ByteChange changeBetween(QByteArrayView base, QByteArrayView changed)
{
    const qsizetype shorter = std::min(base.size(), changed.size());
    const qsizetype prefix = sameFromStart(base, changed, shorter);
    const qsizetype suffix = sameFromEnd(base, changed, shorter - prefix);
    return {prefix, base.size() - suffix,
            changed.sliced(prefix, changed.size() - suffix - prefix).toByteArray()};
}

QByteArray mergeChanges(QByteArrayView base, const ByteChange &theirs, const ByteChange &ours)
{
    // A change that ends where the other starts touches no byte of it.
    // Theirs goes first where both could: two insertions at one place.
    const bool theirsFirst = theirs.to <= ours.from;
    const bool disjoint = theirsFirst || ours.to <= theirs.from;
    const ByteChange none{base.size(), base.size(), {}};
    const ByteChange &first = !disjoint ? ours : theirsFirst ? theirs : ours;
    const ByteChange &second = !disjoint ? none : theirsFirst ? ours : theirs;

    QByteArray result;
    result.reserve(base.size() - (first.to - first.from) - (second.to - second.from)
                   + first.replacement.size() + second.replacement.size());
    result.append(base.first(first.from));
    result.append(first.replacement);
    result.append(base.sliced(first.to, second.from - first.to));
    result.append(second.replacement);
    result.append(base.sliced(second.to));
    return result;
}
