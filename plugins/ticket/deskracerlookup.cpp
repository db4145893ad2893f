/*
 * Looks racers up in the online service and passes them on, either by posting a form or through a
 * modal dialog. A posted lookup runs through formBody, post, networkRequestFinished and
 * replyReceived, where the reply's code decides whether it goes back to the cash-desk connection
 * that asked or to the owner for check-in. A database pick or a scanned code goes through
 * runDialog to racerPicked instead. Both paths keep the racer in m_knownClients by clientId until
 * takeKnownClient removes it. m_openDialog ties the scanner to the dialog: while it is set, no
 * second dialog opens.
 */
#include "deskracerlookup.h"

#include "addracerfromdbdialog.h"
#include "desktr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef LAPVANE_REMOTE_SERVICE_URL
#define LAPVANE_REMOTE_SERVICE_URL ""
#endif

namespace {

const QString keyLinkGuid = QStringLiteral("linkGuid");

// Every byte but the unreserved characters as "%XX".
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// The online lookup dialog behind the desk's database pick and scanned codes.
class DialogRacerLookup : public RacerLookup
{
public:
    DialogRacerLookup(QWidget *parent, const QString &serviceUrl) : dialog(parent)
    {
        dialog.setServiceUrl(serviceUrl);
    }
    void lookupQrCode(const QJsonObject &code) override { dialog.lookupQrCode(code); }
    // Blocks in the dialog's own event loop until it is closed. *racer is written on acceptance
    // alone, so a cancelled dialog leaves the caller's object as it was.
    bool run(const QString &apiKey, QJsonObject *racer) override
    {
        dialog.apiKey = apiKey;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *racer = dialog.racerData;
        return true;
    }

private:
    AddRacerFromDbDialog dialog;
};

} // namespace

DeskRacerLookup::DeskRacerLookup(DeskBus *bus, DeskRacerLookupOwner *owner, QWidget *dialogParent)
    : m_bus(bus)
    , m_owner(owner)
{
    racerLookupFactory = [this, dialogParent]() -> std::unique_ptr<RacerLookup> {
        // Read at each opening, not at construction, so a serviceUrl set later still takes effect.
        const QString base = serviceUrl.isEmpty() ? QStringLiteral(LAPVANE_REMOTE_SERVICE_URL) : serviceUrl;
        return std::make_unique<DialogRacerLookup>(dialogParent, base);
    };
    connect(&m_network, &QNetworkAccessManager::finished, this, &DeskRacerLookup::networkRequestFinished);
    connect(&m_scanner, &QSerialPort::readyRead, this, [this] { scannerText(QString::fromUtf8(m_scanner.readAll())); });
}

void DeskRacerLookup::openScanner(const QString &portName)
{
    m_scanner.close();
    m_scanner.setPortName(portName);
    m_scanner.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    if (!m_scanner.portName().isEmpty())
        m_scanner.open(QIODevice::ReadOnly);
}

// A name absent from names is removed from the kept record, not left at its old value: names
// holding just "firstName" clear lastName and midName. Other fields stay, and an unknown clientId
// gets a new record with the names given.
void DeskRacerLookup::renameKnownClient(int clientId, const QJsonObject &names)
{
    QJsonObject kept = m_knownClients.value(clientId);
    for (const char *name : {"firstName", "lastName", "midName"}) {
        const QString key = QLatin1String(name);
        if (names.contains(key))
            kept.insert(key, names.value(key));
        else
            kept.remove(key);
    }
    m_knownClients.insert(clientId, kept);
}

QJsonObject DeskRacerLookup::takeKnownClient(int clientId)
{
    const QJsonObject client = m_knownClients.value(clientId);
    m_knownClients.remove(clientId);
    return client;
}

void DeskRacerLookup::findRacerByNum(const QJsonObject &data, const QString &linkGuid)
{
    const QString type = data.value(QStringLiteral("type")).toString();
    QList<QPair<QString, QString>> form{{QStringLiteral("apiKey"), m_owner->lookupApiKey()},
                                        {QStringLiteral("fullData"), QStringLiteral("true")}};
    if (type == QLatin1String("phone")) {
        form.append({QStringLiteral("searchString"), data.value(QStringLiteral("value")).toString()});
    } else if (type == QLatin1String("qrCode")) {
        // The service decodes "data" and "iv" twice.
        const QJsonObject value = data.value(QStringLiteral("value")).toObject();
        // With the form's own encoding each value is escaped three times: "+" becomes "%2B", then
        // "%252B" here, and formBody turns that into "%25252B". Decoding the form takes off one
        // layer and leaves the two the service expects.
        const QJsonObject code{{"action", value.value(QStringLiteral("action"))},
                               {"data", percentEncoded(percentEncoded(value.value(QStringLiteral("data")).toString()))},
                               {"iv", percentEncoded(percentEncoded(value.value(QStringLiteral("iv")).toString()))}};
        form.append({QStringLiteral("qrcode"), QString::fromUtf8(QJsonDocument(code).toJson(QJsonDocument::Compact))});
    } else {
        return;
    }
    form.append({keyLinkGuid, linkGuid});
    if (QNetworkReply *reply = post(formBody(form)))
        m_askers.insert(reply, linkGuid);
}

// The code sent is the one replyReceived tests for to pass the racer to the owner. No asker is
// recorded, so a racer_db_data reply to this lookup would be dropped.
void DeskRacerLookup::lookupRacerById(int clientId)
{
    post(formBody({{QStringLiteral("apiKey"), m_owner->lookupApiKey()},
                   {QStringLiteral("fullData"), QStringLiteral("true")},
                   {QStringLiteral("clientId"), QString::number(clientId)},
                   {QStringLiteral("code"), QStringLiteral("add_to_checkin")}}));
}

// Keys and values are escaped separately, so "&" and "=" in the data cannot be taken for
// separators: the pair "a" and "1&2" gives "a=1%262".
QByteArray DeskRacerLookup::formBody(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray body;
    for (const auto &pair : pairs) {
        if (!body.isEmpty())
            body.append('&');
        body.append(pair.first.toUtf8().toPercentEncoding());
        body.append('=');
        body.append(pair.second.toUtf8().toPercentEncoding());
    }
    return body;
}

QNetworkReply *DeskRacerLookup::post(const QByteArray &body)
{
    const QString base = serviceUrl.isEmpty() ? QStringLiteral(LAPVANE_REMOTE_SERVICE_URL) : serviceUrl;
    if (base.isEmpty()) {
        m_bus->deskError(deskTr("Адрес онлайн-сервиса не задан: поиск участника не отправлен"));
        return nullptr;
    }
    QNetworkRequest request(QUrl(base + QStringLiteral("/app/findracer.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_network.post(request, body);
    // The reply's handler reads it when it finishes; it is freed afterwards in any case.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater, Qt::QueuedConnection);
    return reply;
}

void DeskRacerLookup::networkRequestFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // take also removes the entry, before the error check, so a failed lookup leaves no key to a
    // freed reply. A lookup by id has no entry and yields an empty asker.
    const QString asker = m_askers.take(reply);
    if (reply->error() != QNetworkReply::NoError)
        return;
    replyReceived(reply->readAll(), asker);
}

void DeskRacerLookup::replyReceived(const QByteArray &body, const QString &askerLinkGuid)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return;
    const QJsonObject reply = doc.object();
    if (reply.value(QStringLiteral("status")).toString() != QLatin1String("ok"))
        return;
    const QString code = reply.value(QStringLiteral("code")).toString();
    const QJsonArray results = reply.value(QStringLiteral("results")).toArray();
    // Several matches are dropped just as none is: the code below needs a single racer to keep and
    // register.
    if (results.size() != 1)
        return;
    const QJsonObject racer = results.at(0).toObject();
    if (code == QLatin1String("racer_db_data")) {
        // Addressed by our own record of who asked: a reply without the link id, or with
        // another, must not reach every client of the link.
        if (askerLinkGuid.isEmpty()) {
            m_bus->deskError(QStringLiteral("online racer lookup: a cash-desk reply to no cash-desk request dropped"));
            return;
        }
        // Kept whole, apart from the stripped copy below, so that takeKnownClient can still give
        // the desk the personal data. A missing or non-numeric clientId goes under -1, where the
        // next such racer replaces it.
        m_knownClients.insert(racer.value(QStringLiteral("clientId")).toInt(-1), racer);
        // Personal data stays at the desk; the cash-desk clients get the rest.
        QJsonArray stripped;
        for (const QJsonValue &v : results) {
            QJsonObject o = v.toObject();
            o.remove(QStringLiteral("birthDate"));
            o.remove(QStringLiteral("tel"));
            o.remove(QStringLiteral("email"));
            stripped.append(o);
        }
        QJsonObject answer = reply;
        answer.insert(QStringLiteral("results"), stripped);
        answer.insert(keyLinkGuid, askerLinkGuid);
        answer.remove(QStringLiteral("linkKind"));
        m_bus->deskSend(QStringLiteral("local_request_answer"), answer);
    } else if (code == QLatin1String("add_to_checkin")) {
        m_knownClients.insert(racer.value(QStringLiteral("clientId")).toInt(-1), racer);
        m_owner->lookupCheckIn(racer);
    }
}

void DeskRacerLookup::racerPicked(const QJsonObject &racer)
{
    m_knownClients.insert(racer.value(QStringLiteral("clientId")).toInt(-1), racer);
    if (m_owner->raceTabCurrent())
        m_bus->deskSend(QStringLiteral("database_racer_checkin"), racer);
    else
        m_owner->lookupCheckIn(racer);
}

void DeskRacerLookup::runDialog(const QJsonObject *code)
{
    if (!racerLookupFactory)
        return;
    std::unique_ptr<RacerLookup> dialog = racerLookupFactory();
    if (!dialog)
        return;
    // Set before the code is handed over and the dialog runs, so a code scanned during run goes to
    // this dialog. It is cleared before racerPicked, since the object is freed when this method
    // returns.
    m_openDialog = dialog.get();
    if (code)
        dialog->lookupQrCode(*code);
    QJsonObject racer;
    const bool accepted = dialog->run(m_owner->lookupApiKey(), &racer);
    m_openDialog = nullptr;
    if (accepted)
        racerPicked(racer);
}

void DeskRacerLookup::pickFromDatabase()
{
    // One dialog at a time: a scanned code goes to the open one.
    if (m_openDialog)
        return;
    runDialog(nullptr);
}

// A frame runs from the last "{" to the next "}", so codes have to be flat: {"a":{"b":1}} is read
// as {"b":1}. Text that does not parse to a non-empty object is passed over, and collecting goes
// on.
void DeskRacerLookup::scannerText(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('{')) {
            m_scannerBuffer = QStringLiteral("{");
            continue;
        }
        m_scannerBuffer.append(c);
        if (c != QLatin1Char('}'))
            continue;
        const QJsonObject code = QJsonDocument::fromJson(m_scannerBuffer.toUtf8()).object();
        if (code.isEmpty())
            continue;
        if (m_openDialog) {
            // The open dialog takes the code; the rest of this read is dropped.
            m_openDialog->lookupQrCode(code);
            return;
        }
        runDialog(&code);
    }
}
