#ifndef ADDRACERFROMDBDIALOG_H
#define ADDRACERFROMDBDIALOG_H

#include "racersfromdbdelegate.h"
#include "racersfromdbmodel.h"

#include <QDialog>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>

namespace Ui {
class AddRacerFromDbDialog;
}
class QNetworkReply;

// "Поиск клиента": looks racers up on the online service by phone, name or a scanned QR code and
// hands the chosen one's record to the caller.
class AddRacerFromDbDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddRacerFromDbDialog(QWidget *parent = nullptr);
    ~AddRacerFromDbDialog() override;

    QJsonObject racerData;
    QString apiKey;

    // The service's base URL; the lookups go to it followed by "/app/findracer.php".
    void setServiceUrl(const QString &url);
    QString appUrl() const { return m_appUrl; }
    // The window says so when no online service is set up.
    bool tellsServiceNotSet() const;
    void lookupQrCode(const QJsonObject &code);
    RacersFromDbModel *resultsModel() { return &m_model; }
    QNetworkAccessManager *network() { return &m_network; }

public slots:
    void accept() override;
    void on_leSearchString_textEdited(const QString &text);
    void networkReplyReceived(QNetworkReply *reply);
    void on_tvSearchResult_doubleClicked(const QModelIndex &index);

private:
    void post(const QByteArray &body);

    QNetworkAccessManager m_network;
    RacersFromDbModel m_model;
    RacersFromDbDelegate m_delegate;
    QString m_appUrl;
    // Only the reply to the latest lookup is listed: an older one may arrive after it.
    QPointer<QNetworkReply> m_latest;
    Ui::AddRacerFromDbDialog *ui;
};

#endif // ADDRACERFROMDBDIALOG_H
