#include "printjobrunner.h"

#include "printengine.h"
#include "printtemplatestore.h"

#include <QThread>

namespace PrintJobRunner {

void start(const QJsonObject &job, std::function<void()> finished)
{
    auto *thread = new QThread;
    auto *engine = new PrintEngine;
    engine->moveToThread(thread);
    // Both function objects have the thread object (a GUI-thread object) as context.
    QObject::connect(thread, &QThread::started, thread, [engine, job, thread]() {
        engine->makePrint(job, QString::fromLatin1(PrintTemplateStore::organization()),
                          QString::fromLatin1(PrintTemplateStore::application()));
        thread->quit();
    });
    QObject::connect(thread, &QThread::finished, thread, [engine, thread, finished]() {
        delete engine;
        thread->deleteLater();
        if (finished)
            finished();
    });
    thread->start(QThread::InheritPriority);
}

} // namespace PrintJobRunner
