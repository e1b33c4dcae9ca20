/*
 * Builds a modal warning that lists each failed save with its reason, and turns the button pressed
 * into a yes or no. The wording follows the number of failures, one or several.
 */
#include "window/closequestion.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

bool askToDropUnwrittenEdits(QWidget *window, const std::vector<UnwrittenEdits::Failure> &unwritten)
{
    QString text;
    if (unwritten.size() == 1) {
        // Both values go in through one arg() call: in chained calls, a "%2" inside the path would
        // be taken for the place of the reason.
        text = QMessageBox::tr("The last edit could not be saved to \u201c%1\u201d: %2.")
                       .arg(unwritten.front().path, unwritten.front().reason);
    } else {
        QStringList files;
        for (const UnwrittenEdits::Failure &edit : unwritten)
            files.append(QMessageBox::tr("\u201c%1\u201d: %2").arg(edit.path, edit.reason));
        text = QMessageBox::tr("Edits could not be saved to these files:") + u'\n' + files.join(u'\n');
    }
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Sablewick"), text, QMessageBox::NoButton,
                         window);
    question.setInformativeText(
            unwritten.size() == 1 ? QMessageBox::tr("If you close the window now, the edit is lost.")
                                  : QMessageBox::tr("If you close the window now, the edits are lost."));
    QPushButton *keep = question.addButton(QMessageBox::tr("&Keep Window Open"), QMessageBox::RejectRole);
    QPushButton *drop =
            question.addButton(unwritten.size() == 1 ? QMessageBox::tr("&Close and Drop the Edit")
                                                     : QMessageBox::tr("&Close and Drop the Edits"),
                               QMessageBox::DestructiveRole);
    question.setDefaultButton(keep);
    // Escape, or closing the question itself, counts as keeping the window: only a press on the
    // drop button makes the comparison below true.
    question.setEscapeButton(keep);
    question.exec();
    return question.clickedButton() == drop;
}
