#include "window/closequestion.h"

#include <QMessageBox>
#include <QPushButton>

bool askToDropUnsavedEdit(QWidget *window, const QString &path, const QString &reason)
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Sablewick"),
                         QMessageBox::tr("The last edit could not be saved to \u201c%1\u201d: %2.")
                                 .arg(path, reason),
                         QMessageBox::NoButton, window);
    question.setInformativeText(QMessageBox::tr("If you close the window now, the edit is lost."));
    QPushButton *keep = question.addButton(QMessageBox::tr("&Keep Window Open"), QMessageBox::RejectRole);
    QPushButton *drop = question.addButton(QMessageBox::tr("&Close and Drop the Edit"),
                                           QMessageBox::DestructiveRole);
    question.setDefaultButton(keep);
    question.setEscapeButton(keep);
    question.exec();
    return question.clickedButton() == drop;
}
