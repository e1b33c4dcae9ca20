/*
 * Trims what two texts share at both ends and makes the one stretch left between them an edit.
 */
#include "mirror/boxdiff.h"

#include "platform/bytes/commonends.h"

#include <algorithm>

SameEnds sameEnds(QStringView wanted, QStringView current)
{
    const qsizetype shorter = std::min(wanted.size(), current.size());
    SameEnds same;
    same.start = sameFromStart(wanted, current, shorter);
    if (same.start > 0 && wanted[same.start - 1].isHighSurrogate())
        --same.start;
    // The cap keeps the two ends from overlapping: for "aa" becoming "aaa", start takes 2 and
    // leaves 0 for the end.
    same.end = sameFromEnd(wanted, current, shorter - same.start);
    if (same.end > 0 && wanted[wanted.size() - same.end].isLowSurrogate())
        --same.end;
    return same;
}

std::optional<BoxEdit> editBetween(QStringView current, const PreparedText &text)
{
    const SameEnds same = sameEnds(text.boxText, current);
    BoxEdit edit;
    edit.from = int(same.start);
    edit.to = int(current.size() - same.end);
    edit.replacementLength = text.boxText.size() - same.end - same.start;
    // A pure deletion has replacementLength 0 too, but its from lies before its to.
    if (edit.from == edit.to && edit.replacementLength == 0)
        return std::nullopt;
    edit.text = text;
    return edit;
}
