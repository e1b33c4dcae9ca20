#pragma once

#include "mirror/preparedtext.h"

#include <QStringView>

#include <optional>

// How many units two texts in box form share at their start and at their
// end, never counting half of a surrogate pair: a pair split between what
// stays and what is replaced would encode each half on its own. The end is
// counted in what is left after the start.
struct SameEnds
{
    qsizetype start = 0;
    qsizetype end = 0;
};
SameEnds sameEnds(QStringView wanted, QStringView current);

// What to change in the box so that it shows a new text: only the part that
// differs from what it holds. Box form [from, to) of the box becomes the new
// text's box form from `from` for `replacementLength` units.
struct BoxEdit
{
    int from = 0;
    int to = 0;
    qsizetype replacementLength = 0;
    PreparedText text;

    // Units of the new text that the box already holds.
    qsizetype kept() const { return text.boxText.size() - replacementLength; }
};

// The edit that makes a box holding `current` (box form) show `text`; empty
// when it shows that text already.
std::optional<BoxEdit> editBetween(QStringView current, const PreparedText &text);
