#pragma once

#include "mirror/filemirror.h"
#include "window/formmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

// The window's writes happen on the writer's thread. A test that reads the
// file right after a key or a tick waits for the writer first, as a user
// who looks a moment later does.

// Each edit in the window's box is in its file (or refused) when the key
// returns.
inline void settleEachEdit(FormMain &form)
{
    QObject::connect(form.Text2, &QPlainTextEdit::textChanged, form.Text2,
                     [&form] { form.mirror().settle(); });
}

// One tick, and every write it starts.
inline void tickAndSettle(FormMain &form)
{
    form.timer1Timer();
    form.mirror().settle();
}

// Answers the question the window is about to ask with the button whose
// text starts with `answer`; records what it asked.
inline void answerQuestion(const QString &answer, QString *asked)
{
    QTimer::singleShot(0, [answer, asked] {
        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!question)
            return;
        *asked = question->text();
        for (QAbstractButton *button : question->buttons()) {
            if (button->text().remove(u'&').startsWith(answer))
                button->click();
        }
    });
}
