#ifndef DESKRACERLOOKUP_H
#define DESKRACERLOOKUP_H

#include "deskbus.h"
#include "racerlookup.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QSerialPort>

class QNetworkReply;
class QWidget;

// What the racer lookup needs of the desk that owns it.
class DeskRacerLookupOwner
{
public:
    virtual ~DeskRacerLookupOwner() = default;
    // A racer chosen or found to be registered at the desk.
    virtual void lookupCheckIn(const QJsonObject &racer) = 0;
    // Read when a lookup is made: the online service's key, and whether the race tab (which takes
    // a picked racer itself) is the current one.
    virtual QString lookupApiKey() const = 0;
    virtual bool raceTabCurrent() const = 0;
};

// Where registrations come from besides the operator's typing: the online service's racer
// lookups (by phone or QR code for the cash-desk clients, by client id for the online control),
// the database pick dialog, and the QR scanner on its serial port. It owns the scanner, its frame
// buffer, the lookup requests and the racers the service returned (kept until they are
// registered, their personal data staying at the desk), so a change to how a lookup is asked or
// answered stays here; the desk form is told only what to register or send.
class DeskRacerLookup : public QObject
{
    Q_OBJECT
public:
    DeskRacerLookup(DeskBus *bus, DeskRacerLookupOwner *owner, QWidget *dialogParent);

    // The online service's base URL; its lookups go to it followed by "/app/findracer.php". Empty:
    // the build's address.
    QString serviceUrl;
    // Opens the online lookup dialog for a database pick or a scanned code; none set: nothing.
    RacerLookupFactory racerLookupFactory;

    QSerialPort *scanner() { return &m_scanner; }
    // Reopens the scanner on the port named (none: closed).
    void openScanner(const QString &portName);

    const QMap<int, QJsonObject> &knownClients() const { return m_knownClients; }
    // A registration of a known racer with "updateData" changes the names kept for it.
    void renameKnownClient(int clientId, const QJsonObject &names);
    QJsonObject takeKnownClient(int clientId);

    // "find_racer_by_num" of a cash-desk client: by phone or by a scanned QR code.
    void findRacerByNum(const QJsonObject &data, const QString &linkGuid);
    void lookupRacerById(int clientId);
    static QByteArray formBody(const QList<QPair<QString, QString>> &pairs);
    // One lookup reply body of the online service. askerLinkGuid: the cash-desk connection whose
    // lookup it answers; the answer goes to it alone, whatever link id the reply names, and a
    // cash-desk answer with nobody who asked is dropped.
    void replyReceived(const QByteArray &body, const QString &askerLinkGuid);
    // The operator's database pick.
    void pickFromDatabase();
    // Scanner characters: every "{"..."}" frame is one scanned code.
    void scannerText(const QString &text);

private:
    void networkRequestFinished(QNetworkReply *reply);
    QNetworkReply *post(const QByteArray &body);
    void racerPicked(const QJsonObject &racer);
    void runDialog(const QJsonObject *code);

    DeskBus *m_bus;
    DeskRacerLookupOwner *m_owner;
    // Collects scanner characters since the last "{"; a frame may arrive over several reads.
    QString m_scannerBuffer;
    RacerLookup *m_openDialog = nullptr;
    QMap<int, QJsonObject> m_knownClients;
    // The link id of the cash-desk connection behind each lookup under way.
    QHash<QNetworkReply *, QString> m_askers;
    QNetworkAccessManager m_network;
    QSerialPort m_scanner;
};

#endif // DESKRACERLOOKUP_H
