/*
 * Passes JSON values into a JavaScript engine as globals, runs a script and reads globals back as
 * JSON. Callers use setGlobal, then evaluate, then global; the engine lives as long as the object,
 * so globals carry over from one evaluate to the next. Each evaluate starts its own watchdog
 * thread and joins it before returning, while the time limit is shared by all runners.
 */
#include "pointsscriptrunner.h"

#include <QAtomicInt>
#include <QVariant>

#include <chrono>

namespace {
QAtomicInt gLimitMs(PointsScriptRunner::defaultLimitMs);
}

PointsScriptRunner::PointsScriptRunner() = default;
PointsScriptRunner::~PointsScriptRunner() = default;

void PointsScriptRunner::setLimitMs(int ms)
{
    gLimitMs.storeRelaxed(ms);
}

void PointsScriptRunner::setGlobal(const QString &name, const QJsonValue &value)
{
    m_engine.globalObject().setProperty(name, m_engine.toScriptValue(value.toVariant()));
}

QJsonValue PointsScriptRunner::global(const QString &name) const
{
    return QJsonValue::fromVariant(m_engine.globalObject().property(name).toVariant());
}

bool PointsScriptRunner::evaluate(const QString &script, QString *errorMsg)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool interrupted = false;
    const auto limit = std::chrono::milliseconds(gLimitMs.loadRelaxed());
    // setInterrupted is the one engine call that may come from another thread.
    std::thread watchdog([&]() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, limit, [&done] { return done; })) {
            interrupted = true;
            m_engine.setInterrupted(true);
        }
    });
    const QJSValue value = m_engine.evaluate(script, QString(), 1);
    {
        // Without the lock, done could change between the watchdog's check and its sleep; the
        // notification would be lost and join would wait out the whole limit.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    if (interrupted) {
        // The engine stays interrupted until this is cleared, which would cut short the next
        // evaluate. After the join the watchdog can't set it again.
        m_engine.setInterrupted(false);
        if (errorMsg) {
            *errorMsg = QStringLiteral("Script Error: %1 at line %2")
                            .arg(value.isError() ? value.toString() : QStringLiteral("Error: the script ran longer than %1 ms").arg(limit.count()),
                                 value.isError() ? value.property(QStringLiteral("lineNumber")).toString() : QStringLiteral("0"));
        }
        return false;
    }
    if (value.isError()) {
        if (errorMsg)
            *errorMsg = QStringLiteral("Script Error: ") + value.toString() + QStringLiteral(" at line ")
                + value.property(QStringLiteral("lineNumber")).toString();
        return false;
    }
    return true;
}
