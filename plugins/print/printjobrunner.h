#ifndef PRINTJOBRUNNER_H
#define PRINTJOBRUNNER_H

#include <QJsonObject>
#include <QString>

#include <functional>

class QObject;

// Runs print jobs: each gets a thread and an engine of its own; the engine renders on the GUI
// thread (fonts and pixmaps live there) once the thread has started, the thread only runs an
// empty event loop meanwhile. Sheets are rendered in short slices with the event loop served
// between them, so the window answers while a long run prints. Jobs print one after another in
// the order they were started: a second print waits for the first. finished runs on the GUI
// thread after the clean-up, with why the job failed (empty when it printed).
namespace PrintJobRunner {
void start(const QJsonObject &job, std::function<void(const QString &failure)> finished = nullptr);
// Jobs started and not yet cleaned up.
int pending();
// The program is closing: every job still waiting or printing is printed to its end at once,
// their threads are stopped and nobody is told (their owners are going).
void finishAll();
}

#endif // PRINTJOBRUNNER_H
