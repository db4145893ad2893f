#ifndef TIMINGSETTINGSSTORE_H
#define TIMINGSETTINGSSTORE_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

class QSettings;

// One remote-controller binding: press kind ("green", "longRed", ...) and its command text.
using RemoteBinding = QPair<QString, QString>;
using RemoteBindings = QList<RemoteBinding>;

// The timing plug-in's settings store "timing_plugin": its keys, defaults and readers, shared by
// the settings page and the plug-in object so both read the store the same way.
namespace TimingSettingsStore {

extern const char *const organisation;   // "ru.marvot42"
extern const char *const application;    // "timing_plugin"

extern const char *const minimalLapTimeKey;
extern const char *const autostartTimeoutKey;
extern const char *const makeAutoStartKey;
extern const char *const closeRunAfterFinishAllKey;
extern const char *const closeRunByTimeoutKey;
extern const char *const closeRunTimeoutKey;
extern const char *const dayBeginTimeKey;
extern const char *const autoStartLaneKey;
extern const char *const smsTimingSocketUrlKey;
extern const char *const smsTimingResourceIdKey;
extern const char *const remoteDbMinimalRunDurationKey;
extern const char *const remoteControllerGroup;

// Accepted ranges of the numeric settings; the page refuses anything outside them.
struct Range
{
    int bottom;
    int top;
    bool contains(int v) const { return v >= bottom && v <= top; }
};
extern const Range minimalLapTimeRange;      // seconds
extern const Range autostartTimeoutRange;    // seconds
extern const Range closeRunTimeoutRange;     // seconds
extern const Range minimalRunDurationRange;  // minutes
extern const Range autoStartLaneRange;       // lane mode index
extern const Range trackMinimalTimeRange;    // seconds, per track configuration

} // namespace TimingSettingsStore

// The eleven plain settings of the timing service, with their defaults.
struct TimingSettingsValues
{
    int minimalLapTime = 3;
    int autostartTimeout = 30;
    int makeAutostart = 0;
    int closeRunAfterFinishAll = 0;
    int closeRunTimeout = 300;
    int closeRunByTimeout = 0;
    int remoteDbMinimalRunDuration = 0;
    int autoStartLane = 0;
    QString smsTimingSocketUrl = QStringLiteral("ws://localhost:10001");
    QString smsTimingResourceID;
    QTime dayBeginTime;   // null: the shift starts at 00:00

    static TimingSettingsValues readFrom(QSettings &store);

    // The payload of SettingsPage::settingsUpdated (twelve keys, "trackConfigs" last).
    QJsonObject toPayload(const QJsonArray &trackConfigs) const;

    // Takes the values of an accepted page payload and writes each one taken to the store:
    // numeric keys only when they hold a number, the others whenever present (a wrong type
    // reads as 0 or ""). "trackConfigs" is not stored here.
    void applyPayload(const QJsonObject &vals, QSettings &store);

    bool operator==(const TimingSettingsValues &o) const;
    bool operator!=(const TimingSettingsValues &o) const { return !(*this == o); }
};

namespace TimingSettingsStore {

// The bindings a fresh installation starts with: green, red, longGreen, longRed, both, longBoth.
RemoteBindings defaultBindings();

// Reads the group "remoteController": keys "<kind>:<index>", ordered by index. A group without
// such keys gives the defaults. Keys without a colon are not ours and are skipped.
RemoteBindings readBindings(QSettings &store);

// Writes each binding as "<kind>:<row>" in the group "remoteController".
void writeBindings(QSettings &store, const RemoteBindings &bindings);

} // namespace TimingSettingsStore

#endif // TIMINGSETTINGSSTORE_H
