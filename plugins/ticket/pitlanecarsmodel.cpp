/*
 * Follows which cars are in the pit lane and keeps that list in a JSON file so it outlives a
 * restart. The constructor reads the file; after that, passings from processHits are turned into
 * carPitIn or carPitOut calls. An entry or exit that alters the list rebuilds the cached
 * m_pitlaneJson and writes the file before pitLaneChanged goes out. The car data given to setCars
 * is looked up only at the moment of entry.
 */
#include "pitlanecarsmodel.h"

#include "damagedfile.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "safefile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// Leaves out selected and tileRect, so neither survives a restart.
QJsonObject PitLaneCar::toJson() const
{
    return {{"color", color}, {"isBusy", isBusy}, {"isUnknown", isUnknown}, {"model", model},
            {"num", num}, {"order", order}, {"transponderId", transponderId}};
}

void PitLaneCar::fromJson(const QJsonObject &json)
{
    transponderId = json.value(QStringLiteral("transponderId")).toInt(-1);
    order = json.value(QStringLiteral("order")).toInt(-1);
    num = json.value(QStringLiteral("num")).toString();
    model = json.value(QStringLiteral("model")).toString();
    color = json.value(QStringLiteral("color")).toString();
    isBusy = json.value(QStringLiteral("isBusy")).toBool(false);
    isUnknown = json.value(QStringLiteral("isUnknown")).toBool(false);
}

PitLaneCarsModel::PitLaneCarsModel(QObject *parent)
    : QObject(parent)
{
    loadState();
}

PitLaneCarsModel::~PitLaneCarsModel() = default;

QString PitLaneCarsModel::stateFile() const
{
    return LapvanePaths::journalsDir() + QStringLiteral("/pitlanestate.json");
}

void PitLaneCarsModel::setCars(const QJsonObject &cars)
{
    // Cars already in the lane keep the number, model and colour copied when they entered.
    m_cars = cars;
}

void PitLaneCarsModel::processHits(const QJsonObject &payload)
{
    // Hits are applied in array order, so an entry followed by an exit in one payload leaves the
    // car out. A hit without lineId reads as -1 and matches neither line.
    for (const QJsonValue &v : payload.value(QStringLiteral("hits")).toArray()) {
        const QJsonObject hit = v.toObject();
        const int line = hit.value(QStringLiteral("lineId")).toInt(-1);
        const int transponder = hit.value(QStringLiteral("transponderId")).toInt(-1);
        if (line == pitEntryLine)
            carPitIn(transponder);
        else if (line == pitExitLine)
            carPitOut(transponder);
    }
}

void PitLaneCarsModel::carPitIn(int transponderId)
{
    // A repeated entry passing changes nothing: no second tile, no signal, no write.
    for (const PitLaneCar &car : qAsConst(m_carsInPitlane)) {
        if (car.transponderId == transponderId)
            return;
    }
    PitLaneCar car;
    car.transponderId = transponderId;
    const QJsonObject known = m_cars.value(QString::number(transponderId)).toObject();
    if (!known.isEmpty()) {
        // Going through QVariant accepts numbers as well as text: a JSON number 7 gives "7", where
        // toString() on the JSON value would give an empty string.
        car.model = known.value(QStringLiteral("carModel")).toVariant().toString();
        car.num = known.value(QStringLiteral("carNum")).toVariant().toString();
        car.color = known.value(QStringLiteral("color")).toVariant().toString();
        // Taken before the append, so it equals the car's index: with two cars inside, the third
        // gets 2.
        car.order = m_carsInPitlane.size();
    } else {
        car.isUnknown = true;
    }
    m_carsInPitlane.append(car);
    emit carPitInSignal(car.toJson());
    m_pitlaneJson = toJson();
    saveState();
    emit pitLaneChanged(m_pitlaneJson);
}

void PitLaneCarsModel::carPitOut(int transponderId)
{
    int first = -1;
    for (int i = 0; i < m_carsInPitlane.size(); ++i) {
        if (m_carsInPitlane.at(i).transponderId == transponderId) {
            first = i;
            break;
        }
    }
    if (first >= 0) {
        // Sent before the removal, so the car still carries the order it had in the lane.
        emit carPitOutSignal(m_carsInPitlane.at(first).toJson());
        // Runs backwards because removeAt shifts the later items down; going forward would skip
        // the one after each removal.
        for (int i = m_carsInPitlane.size() - 1; i >= 0; --i) {
            if (m_carsInPitlane.at(i).transponderId == transponderId)
                m_carsInPitlane.removeAt(i);
        }
        // Closes the gap: when the first of 0, 1, 2 leaves, the others become 0 and 1. An unknown
        // car, which entered with order -1, gets its index here too.
        for (int i = 0; i < m_carsInPitlane.size(); ++i)
            m_carsInPitlane[i].order = i;
        m_pitlaneJson = toJson();
        saveState();
    }
    // Also sent when the transponder was not in the lane, with the cached state unchanged.
    emit pitLaneChanged(m_pitlaneJson);
}

void PitLaneCarsModel::clear()
{
    m_carsInPitlane.clear();
    m_pitlaneJson = toJson();
    emit pitLaneChanged(m_pitlaneJson);
}

void PitLaneCarsModel::removeSelectedCars()
{
    // Ids are collected first because carPitOut removes from the list being walked. Each car then
    // leaves separately, with its own signals and file write.
    QList<int> selected;
    for (const PitLaneCar &car : qAsConst(m_carsInPitlane)) {
        if (car.selected)
            selected.append(car.transponderId);
    }
    for (int t : qAsConst(selected))
        carPitOut(t);
}

QJsonObject PitLaneCarsModel::toJson() const
{
    QJsonArray cars;
    for (const PitLaneCar &car : m_carsInPitlane)
        cars.append(car.toJson());
    return {{"carsInPitlane", cars}};
}

void PitLaneCarsModel::loadState()
{
    m_pitlaneJson = QJsonObject();
    QFile file(stateFile());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        file.close();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        // A missing or empty file is no damage and gives an empty lane. Text that parses to an
        // array, such as [1], is set aside as well as text that does not parse.
        if (doc.isObject()) {
            m_pitlaneJson = doc.object();
        } else if (!text.isEmpty()) {
            // Nothing of a half object can be trusted; the pit lane starts empty.
            m_loadReport = DamagedFile::setAside(stateFile(), doc.isNull() ? error.errorString() : QStringLiteral("not an object"),
                                                 0, LapvaneClock::currentDateTime());
            // Taking the report empties it, so it is taken here only if someone is connected to
            // receive it; otherwise it waits in m_loadReport.
            if (receivers(SIGNAL(fileTrouble(QString, QJsonObject))) > 0)
                emit fileTrouble(DamagedFile::event, takeLoadReport());
        }
        // Cars are appended to the list as it stands, so it must be empty beforehand, as it is in
        // the constructor.
        for (const QJsonValue &v : m_pitlaneJson.value(QStringLiteral("carsInPitlane")).toArray()) {
            PitLaneCar car;
            car.fromJson(v.toObject());
            m_carsInPitlane.append(car);
        }
    }
    emit pitLaneChanged(m_pitlaneJson);
}

bool PitLaneCarsModel::saveState()
{
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    // Written aside and renamed: a crash or a full disk leaves the old or the new state whole.
    QJsonObject report;
    QString error;
    if (FileWriteReport::write(stateFile(), QJsonDocument(toJson()).toJson(QJsonDocument::Indented), &report, &error))
        return true;
    // A failed write does not undo the change in memory; carPitIn and carPitOut carry on and still
    // announce it.
    if (!report.isEmpty())
        emit fileTrouble(FileWriteReport::event, report);
    return false;
}
