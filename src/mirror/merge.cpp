#include "mirror/merge.h"

#include "mirror/commonends.h"

#include <algorithm>

ByteChange changeBetween(QByteArrayView base, QByteArrayView changed)
{
    const qsizetype shorter = std::min(base.size(), changed.size());
    const qsizetype prefix = sameFromStart<QByteArrayView>(base, changed, shorter);
    const qsizetype suffix = sameFromEnd<QByteArrayView>(base, changed, shorter - prefix);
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
