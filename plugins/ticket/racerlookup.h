#ifndef RACERLOOKUP_H
#define RACERLOOKUP_H

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// What the desk needs of the online racer lookup dialog: it is opened for a database pick or a
// scanned code, and while it runs a further scanned code goes to it.
class RacerLookup
{
public:
    virtual ~RacerLookup() = default;
    virtual void lookupQrCode(const QJsonObject &code) = 0;
    // Runs modally; true and *racer set when a racer was chosen.
    virtual bool run(const QString &apiKey, QJsonObject *racer) = 0;
};

using RacerLookupFactory = std::function<std::unique_ptr<RacerLookup>()>;

#endif // RACERLOOKUP_H
