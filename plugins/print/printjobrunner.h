#ifndef PRINTJOBRUNNER_H
#define PRINTJOBRUNNER_H

#include <QJsonObject>
#include <QString>

#include <functional>

class QObject;

// Runs one print job: a thread and an engine of its own; the engine's makePrint runs on the
// GUI thread once the thread has started (fonts and pixmaps stay there), the thread only runs
// an empty event loop meanwhile. finished runs on the GUI thread after the clean-up, with why
// the job failed (empty when it printed).
namespace PrintJobRunner {
void start(const QJsonObject &job, std::function<void(const QString &failure)> finished = nullptr);
}

#endif // PRINTJOBRUNNER_H
