#ifndef REMOTESERVICE_SETTINGSPAGE_H
#define REMOTESERVICE_SETTINGSPAGE_H

#include "servicepersonalmodel.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSslConfiguration>
#include <QWidget>

class GridDelegate;
class ServiceRequest;

namespace Ui {
class SettingsPage;
}

// The online service page of the settings dialog: the track's key, the scanner code, the
// staff access codes and the mailing settings. Lives in the GUI thread and talks to the
// service itself; the key and the mailing settings go to the plug-in by signals.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    static const QString connectionName;
    static QString defaultMailSubject();

    // Where the page's requests go; an empty appUrl means no service is configured.
    void setServiceAccess(const QString &appUrl, const QSslConfiguration &ssl, int timeoutMs);
    void setMailingSettings(const QJsonObject &ms);
    QJsonObject mailingSettings() const;

    ServicePersonalModel *personalModel() { return personalModelObject; }
    // Fills the staff list from the main database.
    void reloadPersonal();

Q_SIGNALS:
    void updateApiKey(QString val);
    void mailingSettingsAccepted(QJsonObject ms);

public Q_SLOTS:
    void on_pushButton_clicked();
    void setApiKey(QString val);
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();
    void on_actionCreateCode_triggered();
    void on_actionRemoveCode_triggered();
    void pluginSlot(QString module, QString event, QJsonObject json);
    void setModuleName(QString name);
    void setScannerCode(QString code);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void handleAnswer(const QJsonObject &answer);
    void selectTrack(const QJsonArray &tracks);
    void storeServiceCode(const QJsonObject &answer);
    void storeScannerCode(const QString &code);
    void post(const QString &path, const QList<QPair<QByteArray, QString>> &fields);
    void showError(const QString &text);
    int currentPersonRow() const;
    bool databaseOpen();

    QString moduleName;
    GridDelegate *delegate = nullptr;
    ServicePersonalModel *personalModelObject = nullptr;
    QSqlDatabase db;
    // Of the last login dialog; memory only, for the track-selection request.
    QString userName;
    QString password;
    QString appUrl;
    // The mailing settings in effect, shown again when the dialog is left without OK.
    QJsonObject shownMailing;
    ServiceRequest *requests = nullptr;
    Ui::SettingsPage *ui;
};

#endif // REMOTESERVICE_SETTINGSPAGE_H
