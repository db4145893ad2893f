#include "printjobrunner.h"

#include "printengine.h"
#include "printtemplatestore.h"

#include <QThread>

#include <memory>

namespace PrintJobRunner {

void start(const QJsonObject &job, std::function<void(const QString &failure)> finished)
{
    auto *thread = new QThread;
    auto *engine = new PrintEngine;
    engine->moveToThread(thread);
    auto failure = std::make_shared<QString>();
    // Both function objects have the thread object (a GUI-thread object) as context.
    QObject::connect(thread, &QThread::started, thread, [engine, job, thread, failure]() {
        *failure = engine->makePrint(job, QString::fromLatin1(PrintTemplateStore::organization()),
                                     QString::fromLatin1(PrintTemplateStore::application()));
        thread->quit();
    });
    QObject::connect(thread, &QThread::finished, thread, [engine, thread, finished, failure]() {
        delete engine;
        thread->deleteLater();
        if (finished)
            finished(*failure);
    });
    thread->start(QThread::InheritPriority);
}

} // namespace PrintJobRunner
