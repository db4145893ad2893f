#ifndef PITLANECARSMODEL_H
#define PITLANECARSMODEL_H

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRect>

#include <utility>

// One car standing in the pit lane.
struct PitLaneCar
{
    qint32 transponderId = -1;
    QString num;
    QString model;
    QString color = QStringLiteral("#ffffff");
    qint32 order = -1;
    QRect tileRect;
    bool selected = false;
    bool isBusy = false;
    bool isUnknown = false;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);
};

// The cars in the pit lane, following passings on the pit-entry (3) and pit-exit (4) lines.
class PitLaneCarsModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int pitEntryLine = 3;
    static constexpr int pitExitLine = 4;

    explicit PitLaneCarsModel(QObject *parent = nullptr);
    ~PitLaneCarsModel() override;

    void setCars(const QJsonObject &cars);
    void processHits(const QJsonObject &payload);
    void carPitIn(int transponderId);
    void carPitOut(int transponderId);
    void clear();
    void removeSelectedCars();
    QJsonObject toJson() const;
    void loadState();
    bool saveState();

    QList<PitLaneCar> &carsInPitlane() { return m_carsInPitlane; }
    QString stateFile() const;
    // The report of a state file found damaged by the load in the constructor, when nobody
    // was connected yet; empty once taken.
    QJsonObject takeLoadReport() { return std::exchange(m_loadReport, QJsonObject()); }

signals:
    void carPitInSignal(QJsonObject car);
    void carPitOutSignal(QJsonObject car);
    void pitLaneChanged(QJsonObject pitlaneData);
    // A bus event for the operator and the system log (file_write_failed, state_file_damaged).
    void fileTrouble(QString event, QJsonObject report);

private:
    QJsonObject m_pitlaneJson;
    QJsonObject m_cars;
    QList<PitLaneCar> m_carsInPitlane;
    QJsonObject m_loadReport;
};

#endif // PITLANECARSMODEL_H
