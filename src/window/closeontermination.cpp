/*
 * Routes each termination request to closeUnattended(), which sets its no-question flag before
 * closing.
 */
#include "window/closeontermination.h"

#include "platform/system/terminationrequests.h"
#include "window/formmain.h"

void closeOnTermination(FormMain &window)
{
    const auto *requests = new TerminationRequests(&window);
    QObject::connect(requests, &TerminationRequests::requested, &window, &FormMain::closeUnattended);
}
