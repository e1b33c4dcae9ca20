#include "window/savewarning.h"

#include "window/boxlook.h"

#include <QPlainTextEdit>
#include <QStyle>
#include <QVariant>

namespace {

// The box's style sheet draws the frame in the warning colour while this
// property is set.
constexpr char unsavedProperty[] = "unsaved";

} // namespace

void showSaveState(QPlainTextEdit &contentBox, const std::optional<QString> &failure)
{
    const bool unsaved = failure.has_value();
    if (contentBox.property(unsavedProperty).toBool() != unsaved) {
        contentBox.setProperty(unsavedProperty, unsaved);
        // Style sheets read dynamic properties only when polished again.
        contentBox.style()->unpolish(&contentBox);
        contentBox.style()->polish(&contentBox);
    }
    // Set only when it changes: the tick calls this every second, and a
    // new tooltip or description is news for a screen reader.
    const QString description = unsaved
            ? QPlainTextEdit::tr("Not saved: %1. The last edit is only in this box; "
                                 "Sablewick tries again every second.").arg(*failure)
            : contentBoxDescription();
    const QString toolTip = unsaved ? description : QString();
    if (contentBox.toolTip() != toolTip)
        contentBox.setToolTip(toolTip);
    if (contentBox.accessibleDescription() != description)
        contentBox.setAccessibleDescription(description);
}
