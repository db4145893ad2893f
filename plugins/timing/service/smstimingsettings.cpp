/*
 * Reads the link's address, resource ids and client key from a settings store and supplies
 * defaults for missing entries. read() fetches the ids as text and leaves splitting them to
 * parseResourceIds().
 */
#include "smstimingsettings.h"

#include <QSettings>
#include <QStringList>

const char *const SmsTimingSettings::UrlKey = "rTiming/smsTimingSocketUrl";
const char *const SmsTimingSettings::ResourceIdKey = "rTiming/smsTimingResourceID";
const char *const SmsTimingSettings::ClientKeyKey = "rTiming/smsTimingClientKey";
const char *const SmsTimingSettings::DefaultUrl = "ws://localhost:10001";
const char *const SmsTimingSettings::DefaultClientKey = "lapvanet";

SmsTimingSettings SmsTimingSettings::read(const QSettings &store)
{
    SmsTimingSettings s;
    // The default stands in only for a missing key; a stored value is taken as it is, even an
    // empty one.
    s.url = store.value(QLatin1String(UrlKey), QString::fromLatin1(DefaultUrl)).toString();
    s.resourceIds = parseResourceIds(store.value(QLatin1String(ResourceIdKey), QString()).toString());
    s.clientKey = store.value(QLatin1String(ClientKeyKey), QString::fromLatin1(DefaultClientKey)).toString();
    return s;
}

QList<int> SmsTimingSettings::parseResourceIds(const QString &text)
{
    QList<int> ids;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        bool ok = false;
        const int id = part.toInt(&ok, 10);
        // Order and duplicates are kept: "12,x,,7,12" gives 12, 7, 12.
        if (ok)
            ids.append(id);
    }
    return ids;
}
