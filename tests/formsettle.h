#pragma once

#include "mirror/filemirror.h"
#include "window/formmain.h"

#include <QPlainTextEdit>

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
