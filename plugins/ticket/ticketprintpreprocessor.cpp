/*
 * Sends one print job from a worker thread: startProcessing() starts it, and run() emits the
 * payload built from the fields once and returns, which ends the thread.
 */
#include "ticketprintpreprocessor.h"

namespace TicketDesk {

PrintPreprocessor::PrintPreprocessor(QObject *parent)
    : QThread(parent)
{
}

bool PrintPreprocessor::startProcessing()
{
    if (isRunning())
        return false;
    start(QThread::InheritPriority);
    return true;
}

QJsonObject PrintPreprocessor::payload() const
{
    return {{"printParams", printParams},
            {"printCount", printCount},
            {"preview", preview},
            {"sortType", sortType},
            {"templateName", templateName}};
}

void PrintPreprocessor::run()
{
    // Emitted on the worker thread, so a receiver living in the GUI thread gets it queued under
    // the default connection type.
    emit printRun(QLatin1String(moduleName), QStringLiteral("print_results"), payload());
}

} // namespace TicketDesk
