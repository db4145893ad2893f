#ifndef SMSTIMINGSETTINGS_H
#define SMSTIMINGSETTINGS_H

#include <QList>
#include <QString>

class QSettings;

// The SMS-Timing link's part of the "timing_plugin" settings store.
struct SmsTimingSettings
{
    static const char *const UrlKey;          // "rTiming/smsTimingSocketUrl"
    static const char *const ResourceIdKey;   // "rTiming/smsTimingResourceID"
    static const char *const ClientKeyKey;    // "rTiming/smsTimingClientKey"
    static const char *const DefaultUrl;      // "ws://localhost:10001"
    static const char *const DefaultClientKey;

    QString url;
    QList<int> resourceIds;
    QString clientKey; // secret of the subscription: never logged

    static SmsTimingSettings read(const QSettings &store);

    // Comma-separated decimal ids; parts that are no number, empty ones included, are skipped.
    static QList<int> parseResourceIds(const QString &text);
};

#endif // SMSTIMINGSETTINGS_H
