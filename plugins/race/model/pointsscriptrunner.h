#ifndef POINTSSCRIPTRUNNER_H
#define POINTSSCRIPTRUNNER_H

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// One engine for one points calculation. Operator scripts run in the GUI thread, so a
// watchdog interrupts a script that runs longer than the limit; that run ends as an error.
class PointsScriptRunner
{
public:
    static constexpr int defaultLimitMs = 5000;

    PointsScriptRunner();
    ~PointsScriptRunner();

    void setGlobal(const QString &name, const QJsonValue &value);
    // Evaluates the script; false on an error, with "Script Error: ... at line N" in errorMsg.
    bool evaluate(const QString &script, QString *errorMsg);
    QJsonValue global(const QString &name) const;

    static void setLimitMs(int ms);

private:
    QJSEngine m_engine;
};

#endif // POINTSSCRIPTRUNNER_H
