#ifndef WEBFIXTURE_H
#define WEBFIXTURE_H

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

// Small helpers shared by the web scoreboard tests.
namespace WebFixture {

// Starts recording warnings of every thread; read them with warnings().
void captureWarnings();
QStringList warnings();
bool waitForWarning(const QString &part, int timeoutMs = 10000);

// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs = 10000);

QJsonObject parse(const QString &text);
QString compact(const QJsonObject &object);

} // namespace WebFixture

// Collects JSON objects handed over by signals, on the test's thread.
class Collector : public QObject
{
    Q_OBJECT
public:
    QList<QJsonObject> objects;
    QList<QPair<QString, QJsonObject>> bus;

public Q_SLOTS:
    void take(QJsonObject object) { objects.append(object); }
    void takeEvent(QString module, QString event, QJsonObject payload)
    {
        Q_UNUSED(module)
        bus.append({event, payload});
    }
};

#endif // WEBFIXTURE_H
