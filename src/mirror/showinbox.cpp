#include "mirror/showinbox.h"

#include "mirror/mirroredbox.h"
#include "mirror/merge.h"
#include "platform/box/boxtext.h"

#include <QPlainTextEdit>

namespace {

// Makes the change `show` in the box, then puts the user's caret and
// selection where `caretAt` takes their byte offsets.
//
// In the same document the caret stays with the user's text: where another
// program's change leaves it, or right after the user's last key, never
// inside text the other program wrote. The box's own guess from the stretch
// that changed would move it by what the other program wrote before it
// inside that stretch.
template<typename Show, typename CaretAt>
void showKeepingCaret(QPlainTextEdit &box, MirroredBox &content, bool keepUndo, Show &&show,
                      CaretAt &&caretAt)
{
    qsizetype anchor = -1;
    qsizetype position = -1;
    const BoxView before = viewOf(box);
    // While a load shows the text's end ahead of the rest, only a caret in
    // that end has offsets to follow.
    const bool follow =
            keepUndo && content.mapsPosition(before.anchor) && content.mapsPosition(before.position);
    if (follow) {
        anchor = content.byteOffset(before.anchor);
        position = content.byteOffset(before.position);
    }
    // A show that starts a load of its own leaves the caret to it.
    if (!show() || !follow || (content.isLoading() && !content.takesKeysWhileLoading()))
        return;
    BoxView view = viewOf(box);
    view.anchor = int(content.positionAt(caretAt(anchor)));
    view.position = int(content.positionAt(caretAt(position)));
    restoreView(box, view);
}

bool showWhole(QPlainTextEdit &box, MirroredBox &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy)
{
    // Text added at the end, as another program's append and its merge
    // with the user's edits most often are, is decoded alone.
    if (keepUndo && content.showNewEnd(fileBytes, shownBy))
        return true;
    const std::optional<MirroredBox::Edit> edit = content.editToShow(fileBytes);
    if (!edit)
        return false;
    changeQuietly(box, shownBy, [&] { content.apply(*edit, keepUndo); });
    return true;
}

// Shows a merge with `show`, of the box's bytes from `start` on: the
// user's unfinished last line, which the merge keeps whole, is still the
// user's in the box after it, before whatever unended text of another
// program's follows it. `show` tells whether it showed the merge.
template<typename Show>
void keepingOwnLastLine(MirroredBox &content, const Merge &merge, qsizetype start, Show &&show)
{
    const qsizetype own = content.ownLastLine();
    const QByteArray ownLine = content.ownLastLineBytes();
    const qsizetype oursAt = content.bytes().size() - start - content.othersAfterOwnLine() - own;
    if (!show() || own <= 0 || oursAt < 0)
        return;
    // Where a byte inside the line went: the merge moves it only whole.
    const qsizetype at = merge.caretAt(oursAt + 1) - 1;
    if (at >= 0 && merge.bytes.sliced(std::min(at, merge.bytes.size())).startsWith(ownLine)
        && !merge.bytes.sliced(at + own).contains('\n'))
        content.keepOwnLastLine(own, merge.bytes.size() - at - own);
}

} // namespace

void showInBox(QPlainTextEdit &box, MirroredBox &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy, const Merge *merge)
{
    // Without a merge the other program's change is the whole of it: the
    // same diff tells where it leaves the caret.
    std::optional<Merge> theirsAlone;
    if (!merge && keepUndo && !content.isLoading()) {
        const QByteArray ours = content.bytes().toByteArray();
        merge = &theirsAlone.emplace(mergeThreeWay(ours, fileBytes, ours));
    }
    showKeepingCaret(
            box, content, keepUndo, [&] { return showWhole(box, content, fileBytes, keepUndo, shownBy); },
            [&](qsizetype offset) { return merge->caretAt(offset); });
}

bool showMergedTail(QPlainTextEdit &box, MirroredBox &content, qsizetype start, const Merge &merge,
                    ShownBy shownBy)
{
    bool shown = true;
    keepingOwnLastLine(content, merge, start, [&] {
        showKeepingCaret(
                box, content, true,
                [&] {
                    if (content.showTail(start, merge.bytes, shownBy))
                        return true;
                    // While a load shows the text's end ahead of the rest,
                    // the box takes no change but there.
                    shown = !content.isLoading();
                    return shown
                            && showWhole(box, content, content.bytes().mid(0, start) + merge.bytes, true,
                                         shownBy);
                },
                [&](qsizetype offset) {
                    return offset < start ? offset : start + merge.caretAt(offset - start);
                });
        return shown;
    });
    return shown;
}

void showMergedWithBox(QPlainTextEdit &box, MirroredBox &content, const QByteArray &fileBytes, bool keepUndo)
{
    const Merge merge =
            mergeThreeWay(content.base(), fileBytes, content.bytes().toByteArray(), defaultDiffWork,
                          content.ownLastLine(), -1, content.othersAfterOwnLine());
    keepingOwnLastLine(content, merge, 0, [&] {
        showInBox(box, content, merge.bytes, keepUndo, ShownBy::Reload, &merge);
        return true;
    });
}
