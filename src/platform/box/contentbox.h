#pragma once

#include "platform/box/boxtext.h"

#include <QPlainTextEdit>

#include <functional>

class QMenu;

// The content box. Every way text enters it (typing, an input method, a
// paste, a middle click, a drop) and every way it leaves (a copy, the
// selection, a drag) passes through the box mapping here, so that what the
// user enters is what the file gets and what the user copies is the file's
// text.
class ContentBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ContentBox(QWidget *parent = nullptr);

    // The file's line end, which a copy gives the box's paragraph breaks;
    // asked at each copy, since a reload may change it. LF until set.
    void setLineEndSource(std::function<LineEnd()> lineEnd);

    // The text as toPlainText() gives it, but with each line one line,
    // however the box holds it.
    QString plainText() const;

    // Replaces the document's positions [from, to) by text entered from
    // outside the box's own input (a screen reader's edit), through the box
    // mapping as a paste is, as one edit the user can undo. The caret stays
    // with the text around it. Refused while the box takes no input.
    void enterText(int from, int to, const QString &text);

    // The toolkit's context menu at `position`, with Cut and Delete taking
    // the selection away as the keys do. The caller owns it.
    QMenu *createContextMenu(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void insertEntered(const QString &boxText);
    void removeSelected(bool copyFirst);
    void placeCaret(const QTextCursor &cursor);

    std::function<LineEnd()> m_lineEnd;
};
