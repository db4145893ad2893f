#ifndef KIOSKPINCHECKS_H
#define KIOSKPINCHECKS_H

#include <QHash>
#include <QPair>
#include <QString>

// Which racers each kiosk address has just shown a ticket for. A kiosk seats a racer only after
// scanning that racer's PIN: the racers' uuids are no secret (every client of the local link sees
// them in the queue), the PIN printed on the ticket is.
class KioskPinChecks
{
public:
    static constexpr qint64 validMs = 5 * 60 * 1000;
    // Far more than the kiosks of a track check in five minutes; past it the oldest check goes.
    static constexpr int maxChecks = 4096;

    // The kiosk at address checked the PIN of the racer with this uuid.
    void checked(const QString &address, const QString &uuid, qint64 nowMs);
    // Whether it did so within the last validMs (a clock set back counts as no check).
    bool recentlyChecked(const QString &address, const QString &uuid, qint64 nowMs) const;

private:
    using Key = QPair<QString, QString>;
    QHash<Key, qint64> m_checks;
};

#endif // KIOSKPINCHECKS_H
