#include "printjobrunner.h"

#include "printengine.h"
#include "printtemplatestore.h"

#include <QList>
#include <QThread>
#include <QTimer>

namespace PrintJobRunner {

namespace {

// A slice keeps the GUI thread for about this long before the event loop is served again.
constexpr int sliceMs = 10;

struct Job
{
    QThread *thread = nullptr;
    PrintEngine *engine = nullptr;
    QJsonObject data;
    std::function<void(const QString &)> finished;
    QString failure;
    bool threadStarted = false;
    bool begun = false;
    bool printed = false;
};

// Every job from start to clean-up, in the order they were started.
QList<Job *> &jobs()
{
    static QList<Job *> list;
    return list;
}

QString org()
{
    return QString::fromLatin1(PrintTemplateStore::organization());
}

QString app()
{
    return QString::fromLatin1(PrintTemplateStore::application());
}

void pump();

void donePrinting(Job *job)
{
    job->printed = true;
    job->thread->quit();
    pump();
}

void renderSlice(Job *job)
{
    if (!job->engine->renderSlice(sliceMs)) {
        // The thread object belongs to the GUI thread: the next slice runs there, after the
        // events that came meanwhile.
        QTimer::singleShot(0, job->thread, [job]() { renderSlice(job); });
        return;
    }
    job->failure = job->engine->endPrint();
    donePrinting(job);
}

// Begins the oldest job that has not printed, once its thread runs and nothing else prints.
void pump()
{
    for (Job *job : jobs()) {
        if (job->printed)
            continue;
        if (job->begun || !job->threadStarted)
            return;
        job->begun = true;
        job->failure = job->engine->beginPrint(job->data, org(), app());
        if (!job->failure.isEmpty()) {
            donePrinting(job);
            return;
        }
        renderSlice(job);
        return;
    }
}

} // namespace

void start(const QJsonObject &data, std::function<void(const QString &failure)> finished)
{
    auto *job = new Job;
    job->thread = new QThread;
    job->engine = new PrintEngine;
    job->engine->moveToThread(job->thread);
    job->data = data;
    job->finished = std::move(finished);
    jobs().append(job);
    // Both function objects have the thread object (a GUI-thread object) as context.
    QObject::connect(job->thread, &QThread::started, job->thread, [job]() {
        job->threadStarted = true;
        pump();
    });
    QObject::connect(job->thread, &QThread::finished, job->thread, [job]() {
        jobs().removeOne(job);
        delete job->engine;
        job->thread->deleteLater();
        if (job->finished)
            job->finished(job->failure);
        delete job;
    });
    job->thread->start(QThread::InheritPriority);
}

int pending()
{
    return jobs().size();
}

void finishAll()
{
    const QList<Job *> all = jobs();
    jobs().clear();
    for (Job *job : all) {
        if (!job->printed) {
            if (!job->begun)
                job->failure = job->engine->beginPrint(job->data, org(), app());
            if (job->failure.isEmpty()) {
                job->engine->renderSlice(-1);
                job->engine->endPrint();
            }
        }
        QObject::disconnect(job->thread, nullptr, job->thread, nullptr);
        job->thread->quit();
        job->thread->wait();
        delete job->engine;
        delete job->thread;
        delete job;
    }
}

} // namespace PrintJobRunner
