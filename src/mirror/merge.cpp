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

Merge mergeThreeWay(QByteArrayView base, QByteArrayView theirs, QByteArrayView ours)
{
    Merge merge;
    ByteChange theirChange = changeBetween(base, theirs);
    const ByteChange ourChange = changeBetween(base, ours);
    merge.bytes = mergeChanges(base, theirChange, ourChange);
    const bool nothing = theirChange.from == theirChange.to && theirChange.replacement.isEmpty();
    if (!nothing && theirChange.to <= ourChange.from) {
        merge.intoOurs.push_back(std::move(theirChange));
    } else if (!nothing && ourChange.to <= theirChange.from) {
        const qsizetype shift = ourChange.replacement.size() - (ourChange.to - ourChange.from);
        theirChange.from += shift;
        theirChange.to += shift;
        merge.intoOurs.push_back(std::move(theirChange));
    }
    return merge;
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
