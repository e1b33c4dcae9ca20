#include "mirror/newend.h"

#include "mirror/boxdiff.h"
#include "mirror/bytemirror.h"
#include "platform/box/linepieces.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

bool cutsAfterLineEnds(const ByteMirror &mirror)
{
    return mirror.showsItsBytes() && mirror.lineEnd() != LineEnd::Cr && mirror.codePage().cutsAfterNewline();
}

} // namespace

std::optional<NewEndCut> cutBeforeLastLine(ByteMirror &mirror)
{
    if (!cutsAfterLineEnds(mirror))
        return std::nullopt;
    // The last paragraph starts after the last break or join.
    const QTextBlock last = mirror.document().lastBlock();
    if (!last.previous().isValid())
        return std::nullopt;
    const qsizetype position = last.position();
    return NewEndCut{position, mirror.byteOffset(position), continuesLine(last)};
}

std::optional<NewEndCut> cutAtLineStart(ByteMirror &mirror, qsizetype start)
{
    const PackedBytes &bytes = mirror.bytes();
    if (!cutsAfterLineEnds(mirror) || start > bytes.size() || (start > 0 && bytes.at(start - 1) != '\n'))
        return std::nullopt;
    const qsizetype position = mirror.positionAt(start);
    if (position > 0 && mirror.unitAt(position - 1) != paragraphBreak)
        return std::nullopt;
    return NewEndCut{position, start, false};
}

std::optional<TailEdit> tailEdit(const ByteMirror &mirror, const NewEndCut &cut, QByteArrayView tailBytes)
{
    QString tailText = mirror.codePage().decode(tailBytes);
    const QString oldTail = mirror.boxForm(cut.position, mirror.length());
    // Inside a line the cut falls between two characters: the box's text
    // after it, whose bytes the new ones start with, must decode from there
    // as it did from the line's start.
    if (cut.insideLine && !tailText.startsWith(fromBoxForm(oldTail, mirror.lineEnd())))
        return std::nullopt;
    // New line ends of the box's own kind only: then that kind is still the
    // text's commonest, and the text before the last line keeps its form.
    const LineEndCounts added = countLineEnds(tailText);
    if ((mirror.lineEnd() == LineEnd::Lf ? added.crlf : added.lf) + added.cr != 0)
        return std::nullopt;
    const QString tail = toBoxForm(std::move(tailText), mirror.lineEnd());
    // What both end with stays too: a change in the middle of a long tail
    // replaces only itself.
    const SameEnds same = sameEnds(tail, oldTail);
    TailEdit edit;
    edit.start = cut.position + same.start;
    edit.end = mirror.length() - same.end;
    edit.replacement = tail.sliced(same.start, tail.size() - same.end - same.start);
    return edit;
}
