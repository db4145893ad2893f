#ifndef TESTREQUESTER_H
#define TESTREQUESTER_H

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// A requester as the race form is one: registered, answered through its pluginSlot.
class TestRequester : public QObject
{
    Q_OBJECT
public:
    explicit TestRequester(bool registered);
    ~TestRequester() override;
    qint64 sender() const;
    QList<QPair<QString, QJsonObject>> received;

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData);

private:
    bool m_registered;
};

#endif // TESTREQUESTER_H
