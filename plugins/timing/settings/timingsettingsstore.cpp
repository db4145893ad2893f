/*
 * Moves the timing settings between three forms: the fields of a TimingSettingsValues, the keys of
 * a QSettings store, and a JSON payload. readFrom() fills the fields from the store, toPayload()
 * turns them into JSON, and applyPayload() takes such JSON back into the fields and writes the
 * store along with them. The remote bindings travel separately, as a group of keys that carry
 * their row number so that their order survives. The ranges are only declared here; the code that
 * takes input has to apply them.
 */
#include "timingsettingsstore.h"

#include <QDebug>
#include <QJsonValue>
#include <QSettings>

#include <algorithm>

namespace TimingSettingsStore {

// These two names choose the store that SettingsPage opens, and the keys below address its
// entries. Changing one makes the values already saved under it unreachable, and the defaults
// appear instead.
const char *const organisation = "ru.marvot42";
const char *const application = "timing_plugin";

const char *const minimalLapTimeKey = "rTiming/minimalLapTime";
const char *const autostartTimeoutKey = "rTiming/autostartTimeout";
const char *const makeAutoStartKey = "rTiming/makeAutoStart";
const char *const closeRunAfterFinishAllKey = "rTiming/closeRunAfterFinishAll";
const char *const closeRunByTimeoutKey = "rTiming/closeRunByTimeout";
const char *const closeRunTimeoutKey = "rTiming/closeRunTimeout";
const char *const dayBeginTimeKey = "rTiming/dayBeginTime";
const char *const autoStartLaneKey = "rTiming/autoStartLane";
const char *const smsTimingSocketUrlKey = "rTiming/smsTimingSocketUrl";
const char *const smsTimingResourceIdKey = "rTiming/smsTimingResourceID";
const char *const remoteDbMinimalRunDurationKey = "rTiming/remoteDbMinimalRunDuration";
const char *const remoteControllerGroup = "remoteController";

// A lap under an hour and time-outs up to a day cover every track we know of; anything
// larger is a typing slip that would silently disable the rule.
const Range minimalLapTimeRange{0, 3600};
const Range autostartTimeoutRange{0, 86400};
const Range closeRunTimeoutRange{0, 86400};
const Range minimalRunDurationRange{0, 1440};
// Also the range of indexes in the page's combo box: 0 to 4 makes five choices.
const Range autoStartLaneRange{0, 4};
const Range trackMinimalTimeRange{0, 3600};

// Used when the store holds no usable binding. The order here is the order of the table's rows,
// and the press kinds must be spelled as in RemoteControllerModel, or their names show up empty.
// An empty text is a press without a command.
RemoteBindings defaultBindings()
{
    return {
        {QStringLiteral("green"), QStringLiteral("{\"cmd\":\"start_new_run\"}")},
        {QStringLiteral("red"), QStringLiteral("{\"cmd\":\"finish_run\"}")},
        {QStringLiteral("longGreen"),
         QStringLiteral("{\"cmd\":\"start_new_run\",\"finishType\":\"TIME\",\"finishParam\":900}")},
        {QStringLiteral("longRed"), QString()},
        {QStringLiteral("both"), QString()},
        {QStringLiteral("longBoth"), QString()},
    };
}

// Reads keys of the form "kind:index" and sorts them by index, because childKeys() does not
// promise the order in which they were written. "red:1" and "green:0" come back as green, red.
RemoteBindings readBindings(QSettings &store)
{
    store.beginGroup(QLatin1String(remoteControllerGroup));
    const QStringList keys = store.childKeys();
    struct Entry
    {
        int index;
        RemoteBinding binding;
    };
    QList<Entry> entries;
    for (const QString &key : keys) {
        const int colon = key.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            qWarning() << "timing settings: remote controller key without an index skipped:" << key;
            continue;
        }
        const int nextColon = key.indexOf(QLatin1Char(':'), colon + 1);
        // The index ends at a second colon if there is one: "green:3" and "green:3:x" both give
        // "3". The length -1 means up to the end.
        const QString indexText = key.mid(colon + 1, nextColon < 0 ? -1 : nextColon - colon - 1);
        bool ok = false;
        int index = indexText.toInt(&ok);
        // An index that is not a number counts as 0, so the binding is kept and moves to the
        // front.
        if (!ok)
            index = 0;
        entries.append({index, {key.left(colon), store.value(key).toString()}});
    }
    // The store belongs to the caller, so the group is closed before the first return; otherwise
    // the caller's next keys would be looked up inside it.
    store.endGroup();

    // A group in which every key was skipped counts as empty too.
    if (entries.isEmpty())
        return defaultBindings();
    // Stable, so bindings with the same index keep the order in which childKeys() gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.index < b.index; });
    RemoteBindings bindings;
    for (const Entry &e : qAsConst(entries))
        bindings.append(e.binding);
    return bindings;
}

// Row i is stored under its press kind and i, for example "red:1" for the second row, which is the
// form readBindings() takes apart.
void writeBindings(QSettings &store, const RemoteBindings &bindings)
{
    store.beginGroup(QLatin1String(remoteControllerGroup));
    for (int i = 0; i < bindings.size(); ++i)
        store.setValue(bindings.at(i).first + QLatin1Char(':') + QString::number(i), bindings.at(i).second);
    store.endGroup();
}

} // namespace TimingSettingsStore

TimingSettingsValues TimingSettingsValues::readFrom(QSettings &store)
{
    using namespace TimingSettingsStore;
    // Starts from the defaults of the type and passes them as fallbacks, so a missing key leaves
    // most fields at their default.
    TimingSettingsValues v;
    v.minimalLapTime = store.value(QLatin1String(minimalLapTimeKey), v.minimalLapTime).toInt();
    v.autostartTimeout = store.value(QLatin1String(autostartTimeoutKey), v.autostartTimeout).toInt();
    v.makeAutostart = store.value(QLatin1String(makeAutoStartKey), v.makeAutostart).toInt();
    v.closeRunAfterFinishAll = store.value(QLatin1String(closeRunAfterFinishAllKey), v.closeRunAfterFinishAll).toInt();
    v.closeRunByTimeout = store.value(QLatin1String(closeRunByTimeoutKey), v.closeRunByTimeout).toInt();
    v.closeRunTimeout = store.value(QLatin1String(closeRunTimeoutKey), v.closeRunTimeout).toInt();
    // No fallback: a missing key gives an invalid time, which toPayload() and the settings page
    // treat as midnight.
    v.dayBeginTime = store.value(QLatin1String(dayBeginTimeKey)).toTime();
    v.autoStartLane = store.value(QLatin1String(autoStartLaneKey), v.autoStartLane).toInt();
    v.smsTimingSocketUrl = store.value(QLatin1String(smsTimingSocketUrlKey), v.smsTimingSocketUrl).toString();
    v.smsTimingResourceID = store.value(QLatin1String(smsTimingResourceIdKey)).toString();
    v.remoteDbMinimalRunDuration = store.value(QLatin1String(remoteDbMinimalRunDurationKey)).toInt();
    return v;
}

QJsonObject TimingSettingsValues::toPayload(const QJsonArray &trackConfigs) const
{
    QJsonObject vals;
    vals.insert(QStringLiteral("minimalLapTime"), minimalLapTime);
    vals.insert(QStringLiteral("autostartTimeout"), autostartTimeout);
    // Lower-case "s" here, unlike the store key: the plug-in reads this spelling.
    vals.insert(QStringLiteral("makeAutostart"), makeAutostart);
    vals.insert(QStringLiteral("closeRunAfterFinishAll"), closeRunAfterFinishAll);
    vals.insert(QStringLiteral("closeRunTimeout"), closeRunTimeout);
    vals.insert(QStringLiteral("closeRunByTimeout"), closeRunByTimeout);
    // Sent as milliseconds since midnight, because JSON has no time type: 06:30 becomes 23400000.
    vals.insert(QStringLiteral("dayBeginTime"), dayBeginTime.isValid() ? dayBeginTime.msecsSinceStartOfDay() : 0);
    vals.insert(QStringLiteral("remoteDbMinimalRunDuration"), remoteDbMinimalRunDuration);
    vals.insert(QStringLiteral("autoStartLane"), autoStartLane);
    vals.insert(QStringLiteral("smsTimingSocketUrl"), smsTimingSocketUrl);
    vals.insert(QStringLiteral("smsTimingResourceID"), smsTimingResourceID);
    vals.insert(QStringLiteral("trackConfigs"), trackConfigs);
    return vals;
}

// Takes a payload that may be partial: a key that is absent leaves its field and its store entry
// alone. "trackConfigs", which toPayload() adds, is not read here.
void TimingSettingsValues::applyPayload(const QJsonObject &vals, QSettings &store)
{
    using namespace TimingSettingsStore;
    // Ties a payload key to its store key and field, so the loop below treats the numbers alike.
    // The pointers lead into this object and serve for this call.
    const struct
    {
        const char *payloadKey;
        const char *storeKey;
        int *field;
    } numbers[] = {
        {"minimalLapTime", minimalLapTimeKey, &minimalLapTime},
        {"autostartTimeout", autostartTimeoutKey, &autostartTimeout},
        {"makeAutostart", makeAutoStartKey, &makeAutostart},
        {"closeRunAfterFinishAll", closeRunAfterFinishAllKey, &closeRunAfterFinishAll},
        {"closeRunTimeout", closeRunTimeoutKey, &closeRunTimeout},
        {"closeRunByTimeout", closeRunByTimeoutKey, &closeRunByTimeout},
        {"remoteDbMinimalRunDuration", remoteDbMinimalRunDurationKey, &remoteDbMinimalRunDuration},
    };
    for (const auto &n : numbers) {
        const QJsonValue value = vals.value(QLatin1String(n.payloadKey));
        // Null, text and a missing key are skipped, while a real 0 is taken. A fraction passes
        // this test, but toInt() then gives 0 for it.
        if (!value.isDouble())
            continue;
        *n.field = value.toInt();
        store.setValue(QLatin1String(n.storeKey), *n.field);
    }
    // From here on the presence of the key decides, not its type. A day begin that is not a number
    // becomes 0 and so midnight; 23400000 becomes 06:30 again.
    if (vals.contains(QLatin1String("dayBeginTime"))) {
        dayBeginTime = QTime::fromMSecsSinceStartOfDay(vals.value(QLatin1String("dayBeginTime")).toInt());
        store.setValue(QLatin1String(dayBeginTimeKey), dayBeginTime);
    }
    // A number too, but outside the table above: a value of the wrong type is taken as 0 here
    // instead of being skipped.
    if (vals.contains(QLatin1String("autoStartLane"))) {
        autoStartLane = vals.value(QLatin1String("autoStartLane")).toInt();
        store.setValue(QLatin1String(autoStartLaneKey), autoStartLane);
    }
    // An empty text is a valid value and clears the entry, which is why the key is tested and not
    // the content.
    if (vals.contains(QLatin1String("smsTimingSocketUrl"))) {
        smsTimingSocketUrl = vals.value(QLatin1String("smsTimingSocketUrl")).toString();
        store.setValue(QLatin1String(smsTimingSocketUrlKey), smsTimingSocketUrl);
    }
    if (vals.contains(QLatin1String("smsTimingResourceID"))) {
        smsTimingResourceID = vals.value(QLatin1String("smsTimingResourceID")).toString();
        store.setValue(QLatin1String(smsTimingResourceIdKey), smsTimingResourceID);
    }
}

bool TimingSettingsValues::operator==(const TimingSettingsValues &o) const
{
    // A new setting has to be added here as well as in readFrom(), toPayload() and applyPayload();
    // left out here, two objects that differ in it would compare equal.
    return minimalLapTime == o.minimalLapTime && autostartTimeout == o.autostartTimeout
        && makeAutostart == o.makeAutostart && closeRunAfterFinishAll == o.closeRunAfterFinishAll
        && closeRunTimeout == o.closeRunTimeout && closeRunByTimeout == o.closeRunByTimeout
        && remoteDbMinimalRunDuration == o.remoteDbMinimalRunDuration && autoStartLane == o.autoStartLane
        && smsTimingSocketUrl == o.smsTimingSocketUrl && smsTimingResourceID == o.smsTimingResourceID
        && dayBeginTime == o.dayBeginTime;
}
