#include "window/savewarning.h"

#include "window/boxlook.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QStyle>
#include <QVariant>

namespace {

// The box's style sheet draws the frame in the warning colour while this
// property is set.
constexpr char unwrittenProperty[] = "unwritten";

} // namespace

void showSaveState(QPlainTextEdit &contentBox, const std::vector<UnwrittenEdits::Failure> &unwritten,
                   const std::optional<UnwrittenEdits::Failure> &notShown)
{
    const bool warn = !unwritten.empty() || notShown;
    if (contentBox.property(unwrittenProperty).toBool() != warn) {
        contentBox.setProperty(unwrittenProperty, warn);
        // Style sheets read dynamic properties only when polished again.
        contentBox.style()->unpolish(&contentBox);
        contentBox.style()->polish(&contentBox);
    }
    // Set only when it changes: the tick calls this every second, and a
    // new tooltip or description is news for a screen reader.
    QStringList sentences;
    if (notShown) {
        sentences.append(QPlainTextEdit::tr("Cannot show \u201c%1\u201d: %2. The file is left as it is.")
                                 .arg(notShown->path, notShown->reason));
    }
    for (const UnwrittenEdits::Failure &edit : unwritten) {
        sentences.append(QPlainTextEdit::tr("Not saved to \u201c%1\u201d: %2. Sablewick keeps the edit and "
                                            "tries again every second.")
                                 .arg(edit.path, edit.reason));
    }
    const QString description = warn ? sentences.join(u' ') : contentBoxDescription();
    const QString toolTip = warn ? description : QString();
    if (contentBox.toolTip() != toolTip)
        contentBox.setToolTip(toolTip);
    if (contentBox.accessibleDescription() != description)
        contentBox.setAccessibleDescription(description);
}
