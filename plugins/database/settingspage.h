#ifndef SETTINGSPAGE_H
#define SETTINGSPAGE_H

#include "caritem.h"
#include "clubcarstablemodel.h"
#include "personaltablemodel.h"

#include <griddelegate.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <memory>

namespace Ui {
class SettingsPage;
}
class SettingsPrompts;

// The database plug-in's page of the settings dialog: club cars, staff, track-record
// settings and the administrator password. It lives in the GUI thread; the plug-in
// (in its own thread) fills it with fillPage by queued invocation and gets the record
// settings back inside the "settings_accepted" payload, so no thread touches the
// other's widgets.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    SettingsPage();
    ~SettingsPage() override;

    static const QString moduleName;          // "settings_page"
    static const QString keyRecordsStart;     // in the "settings_accepted" payload (ISO, UTC)
    static const QString keyRecordsMinimalTime;

    // Both models call the plug-in's slots by name with this object.
    void setDbPlugin(QObject *plugin);
    // Replaces the dialogs; null restores the real ones. Not owned.
    void setPrompts(SettingsPrompts *prompts);

    ClubCarsTableModel *carsModel() { return &clubCarsModel; }
    PersonalTableModel *staffModel() { return &personalModel; }

    int recordsMinimalLapTime() const;
    void setRecordsMinimalLapTime(int seconds);
    QDateTime recordsStartDate() const;
    void setRecordsStartDate(const QDateTime &start);

    // The record settings carried by a "settings_accepted" payload of this page.
    static QDateTime acceptedRecordsStart(const QJsonObject &payload);
    static int acceptedRecordsMinimalTime(const QJsonObject &payload);

    // Fills the page from another thread: posts copies into the page's thread.
    static void fillQueued(SettingsPage *page, const QList<CarItem> &cars,
                           const QList<PersonalTableModel::PersonalItem> &staff,
                           int minimalLapTime, const QDateTime &recordsStart);

Q_SIGNALS:
    void pluginSignal(QString moduleName, QString event, QJsonObject jsonData);

public Q_SLOTS:
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);
    void requestAnswer(QJsonObject jsonData);
    void fillPage(QList<CarItem> cars, QList<PersonalTableModel::PersonalItem> staff,
                  int minimalLapTime, QDateTime recordsStart);

private Q_SLOTS:
    void on_bDeleteClubCar_clicked();
    void on_bAddClubCar_clicked();
    void on_actionCreateQR_triggered();
    void on_bSendToServer_clicked();
    void on_bAddClubCar_2_clicked();
    void on_bDeleteClubCar_2_clicked();
    void on_pbChangePassword_clicked();

private:
    SettingsPrompts *prompts() const;

    ClubCarsTableModel clubCarsModel;
    PersonalTableModel personalModel;
    GridDelegate gridDelegate;
    std::unique_ptr<SettingsPrompts> ownPrompts;
    SettingsPrompts *testPrompts = nullptr;
    Ui::SettingsPage *ui;
};

Q_DECLARE_METATYPE(QList<CarItem>)
Q_DECLARE_METATYPE(QList<PersonalTableModel::PersonalItem>)

#endif // SETTINGSPAGE_H
