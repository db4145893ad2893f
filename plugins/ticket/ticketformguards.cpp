// The guards of the desk's secrets against guessing from the track's network: the kiosks' PIN
// checks bounded as cashier codes are, what staff hear of guessing, and the devices the desk
// knows (a cashier's tablet, a kiosk) kept across restarts.
#include "ticketpluginform.h"

#include "damagedfile.h"
#include "kioskanswer.h"
#include "lapvaneclock.h"
#include "operatornotice.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>

namespace {

// Marks in the shared file which throttle a device belongs to. Loading compares these strings
// exactly, so changing one would drop the entries already saved under it.
const QString keyKind = QStringLiteral("kind");
const QString kindCashier = QStringLiteral("cashier");
const QString kindKiosk = QStringLiteral("kiosk");

} // namespace

// Asks the throttle before checkTicket(), because that call does more than look: it can seat a
// paid racer who is not in a run yet. The uuid pointer must not be null.
QString TicketPluginForm::kioskPinCheck(const QString &address, const QString &pin, QString *uuid)
{
    uuid->clear();
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    const qint64 wait = m_pinThrottle.waitMs(address, now);
    LogSummary::Line summary;
    if (wait > 0) {
        // Not looked up: a right PIN then answers as a wrong one would, and the kiosk is asked
        // to wait rather than told the ticket is invalid.
        m_pinThrottle.heldBack(address, now);
        if (m_pinLog.pass(address, now, &summary)) {
            // The wait is rounded up to whole seconds: 2500 ms gives (2500 + 999) / 1000 = 3, and
            // 1 ms gives 1, so nobody is told to return too early or in 0 s.
            const QString line = QStringLiteral("kiosk PIN checks failed or not looked up: %1; the last from %2 not looked up, next in %3 s")
                                     .arg(summary.text(), address)
                                     .arg((wait + 999) / 1000);
            qWarning().noquote() << "ticket desk:" << line;
            someError(line);
        }
        // Outside the log condition, so an alarm is raised even when m_pinLog lets no line
        // through.
        reportGuessing(&m_pinThrottle, true);
        return KioskAnswer::ticketCheck(nullptr, nullptr, tr("Подождите %1 с и отсканируйте билет снова").arg((wait + 999) / 1000));
    }
    const QString answer = checkTicket(pin, uuid);
    // The empty uuid decides what counts as a failure: the PIN named no racer in the queue,
    // whatever the answer's wording.
    if (uuid->isEmpty()) {
        m_pinThrottle.failed(address, now);
        if (m_pinLog.pass(address, now, &summary)) {
            const QString line = QStringLiteral("kiosk PIN checks failed or not looked up: %1; the last from %2 named no racer")
                                     .arg(summary.text(), address);
            qWarning().noquote() << "ticket desk:" << line;
            someError(line);
        }
        reportGuessing(&m_pinThrottle, true);
    } else if (m_pinThrottle.succeeded(address, now)) {
        // A good PIN alone does not save the state; succeeded() has to return true as well.
        saveState(false);
    }
    return answer;
}

QStringList TicketPluginForm::knownKioskAddresses()
{
    return m_pinThrottle.knownAddresses(LapvaneClock::currentMSecsSinceEpoch());
}

QStringList TicketPluginForm::knownCashierAddresses()
{
    return m_loginThrottle.knownAddresses(LapvaneClock::currentMSecsSinceEpoch());
}

void TicketPluginForm::tellKnownCashierDevices()
{
    send(QStringLiteral("local_link_known_devices"), {{"addresses", QJsonArray::fromStringList(knownCashierAddresses())}});
}

// The flag only selects the wording and the payload key, so it has to fit the throttle passed in:
// true for m_pinThrottle, false for the cashiers' one.
void TicketPluginForm::reportGuessing(LoginThrottle *throttle, bool pins)
{
    LoginThrottle::Alarm alarm;
    if (!throttle->takeAlarm(&alarm))
        return;
    QString addresses = alarm.someAddresses.join(QStringLiteral(", "));
    // The alarm may count more addresses than it lists: with 7 counted and 3 listed, the text ends
    // in an ellipsis after the third.
    if (alarm.addresses > alarm.someAddresses.size())
        addresses += QStringLiteral(", …");
    // The addresses are filled in last: an IPv6 address may carry a percent sign, as in fe80::1%3,
    // which a later arg() would take for a placeholder.
    const QString message =
        pins ? tr("Кто-то подбирает PIN-коды билетов на киосках: неверных PIN-кодов — %1, адресов — %2 (%3). PIN-коды "
                  "теперь проверяются медленнее для всех; найдите в сети трассы устройство, которое их отправляет.")
                   .arg(alarm.codes)
                   .arg(alarm.addresses)
                   .arg(addresses)
             : tr("Кто-то подбирает коды входа кассира: неверных кодов — %1, адресов — %2 (%3). Коды теперь "
                  "проверяются медленнее для всех; найдите в сети трассы устройство, которое их отправляет.")
                   .arg(alarm.codes)
                   .arg(alarm.addresses)
                   .arg(addresses);
    // The numbers go along as separate fields too, so a receiver need not pick them out of the
    // translated text.
    tellOperator(QLatin1String(OperatorNotice::event),
                 OperatorNotice::payload(message, QJsonObject{{pins ? "wrongPins" : "wrongAccessCodes", alarm.codes},
                                                              {"addresses", alarm.addresses},
                                                              {"someAddresses", QJsonArray::fromStringList(alarm.someAddresses)}}));
}

// Puts both throttles' devices into one array, each entry tagged with its kind; loadKnownDevices()
// splits them again by that tag.
QByteArray TicketPluginForm::knownDevicesFileContent()
{
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    QJsonArray devices;
    for (const auto &kind : {qMakePair(kindCashier, &m_loginThrottle), qMakePair(kindKiosk, &m_pinThrottle)}) {
        for (const QJsonValue &v : kind.second->known(now)) {
            QJsonObject device = v.toObject();
            device.insert(keyKind, kind.first);
            devices.append(device);
        }
    }
    return QJsonDocument(devices).toJson(QJsonDocument::Indented);
}

void TicketPluginForm::loadKnownDevices()
{
    QFile file(DeskStateFiles::path(QLatin1String(knownDevicesFileName)));
    // A file that cannot be opened, as when none has been saved yet, leaves both throttles as they
    // are and is not reported.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString problem;
    const QJsonArray devices = DamagedFile::readArray(file.readAll(), &problem);
    file.close();
    QJsonArray cashiers;
    QJsonArray kiosks;
    // Entries with another kind, or none, are left out of both lists.
    for (const QJsonValue &v : devices) {
        const QString kind = v.toObject().value(keyKind).toString();
        if (kind == kindCashier)
            cashiers.append(v);
        else if (kind == kindKiosk)
            kiosks.append(v);
    }
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    m_loginThrottle.restoreKnown(cashiers, now);
    m_pinThrottle.restoreKnown(kiosks, now);
    // Damage is reported after restoring, with the number of devices that were still usable: 2
    // cashiers and 1 kiosk give 3.
    if (!problem.isEmpty())
        m_stateFiles.damaged(file.fileName(), problem, cashiers.size() + kiosks.size());
}
