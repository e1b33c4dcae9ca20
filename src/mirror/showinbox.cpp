#include "mirror/showinbox.h"

#include "mirror/boxcontent.h"
#include "mirror/merge.h"
#include "platform/boxtext.h"

#include <QPlainTextEdit>

namespace {

// Where the user stands, as byte offsets of the box's bytes.
struct ByteView
{
    qsizetype anchor;
    qsizetype position;
};

} // namespace

void showInBox(QPlainTextEdit &box, BoxContent &content, const QByteArray &fileBytes, bool keepUndo,
               ShownBy shownBy, const Merge *merge)
{
    // In the same document the caret stays with the user's text: where
    // another program's change leaves it, or right after the user's last
    // key, never inside text the other program wrote. The box's own guess
    // from the stretch that changed would move it by what the other
    // program wrote before it inside that stretch.
    std::optional<ByteView> before;
    std::optional<Merge> theirsAlone;
    if (keepUndo && !content.isLoading()) {
        const BoxView view = viewOf(box);
        before = ByteView{content.byteOffset(view.anchor), content.byteOffset(view.position)};
        if (!merge)
            merge = &theirsAlone.emplace(mergeThreeWay(content.bytes(), fileBytes, content.bytes()));
    }

    // Text added at the end, as another program's append and its merge
    // with the user's edits most often are, is decoded alone.
    if (!(keepUndo && content.showNewEnd(fileBytes, shownBy))) {
        const std::optional<BoxContent::Edit> edit = content.editToShow(fileBytes);
        if (!edit)
            return;
        changeQuietly(box, shownBy, [&] { content.apply(*edit, keepUndo); });
    }
    if (!before || content.isLoading() || content.bytes() != fileBytes)
        return;

    BoxView view = viewOf(box);
    view.anchor = int(content.positionAt(merge->caretAt(before->anchor)));
    view.position = int(content.positionAt(merge->caretAt(before->position)));
    restoreView(box, view);
}

Merge mergedWithBox(const BoxContent &content, const QByteArray &fileBytes)
{
    return mergeThreeWay(content.base(), fileBytes, content.bytes());
}
