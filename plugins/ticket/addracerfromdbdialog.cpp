/*
 * Looks up racers on the online service and returns the chosen record in racerData. Each edit of
 * the search text, or a scanned code, goes through post; networkReplyReceived fills the result
 * table from the latest answer, and accept takes the record from it. m_latest ties these together
 * by marking the request whose answer still counts. With no service address set, nothing is sent.
 */
#include "addracerfromdbdialog.h"
#include "ui_addracerfromdbdialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The second pass encodes the percent signs of the first: a plus becomes %2B and then %252B. After
// one round of form decoding the text is still percent-encoded.
QByteArray encodedTwice(const QString &text)
{
    return text.toUtf8().toPercentEncoding().toPercentEncoding();
}

} // namespace

AddRacerFromDbDialog::AddRacerFromDbDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddRacerFromDbDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // One manager serves all requests, so this single connection receives every reply, including
    // those that a later request has overtaken.
    connect(&m_network, &QNetworkAccessManager::finished, this, &AddRacerFromDbDialog::networkReplyReceived);
    ui->tvSearchResult->setItemDelegate(&m_delegate);
    ui->tvSearchResult->setModel(&m_model);
    m_model.setColumnsWidth(ui->tvSearchResult);
    // Runs after setupUi because it touches a label; the empty address starts the dialog in the
    // not-set state.
    setServiceUrl(QString());
}

AddRacerFromDbDialog::~AddRacerFromDbDialog()
{
    // Detaches the member model before it is destroyed, since the child view outlives it.
    ui->tvSearchResult->setModel(nullptr);
    delete ui;
}

void AddRacerFromDbDialog::setServiceUrl(const QString &url)
{
    m_appUrl = url.isEmpty() ? QString() : url + QStringLiteral("/app");
    // Clients are looked up only on the online service: without it the cashier is told here.
    ui->lServiceNotSet->setVisible(m_appUrl.isEmpty());
}

bool AddRacerFromDbDialog::tellsServiceNotSet() const
{
    // isHidden reports the label's own setting, so the answer is right even while the dialog is
    // not on screen; isVisible would be false then.
    return !ui->lServiceNotSet->isHidden();
}

void AddRacerFromDbDialog::post(const QByteArray &body)
{
    if (m_appUrl.isEmpty()) {
        qWarning("ticket desk: no online service address; the racer lookup is not sent");
        return;
    }
    QNetworkRequest request(QUrl(m_appUrl + QStringLiteral("/findracer.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Replaces the previous reply pointer without aborting that request; its answer will simply
    // not match any more.
    m_latest = m_network.post(request, body);
}

void AddRacerFromDbDialog::on_leSearchString_textEdited(const QString &text)
{
    // Encoding the values keeps special characters from splitting the form body: a search for a&b
    // is sent as a%26b.
    QByteArray body = "apiKey=" + apiKey.toUtf8().toPercentEncoding();
    body += "&fullData=true";
    body += "&searchString=" + text.toUtf8().toPercentEncoding();
    post(body);
}

void AddRacerFromDbDialog::lookupQrCode(const QJsonObject &code)
{
    const QJsonObject sent{{"data", QString::fromLatin1(encodedTwice(code.value(QStringLiteral("data")).toString()))},
                           {"fullData", true},
                           {"iv", QString::fromLatin1(encodedTwice(code.value(QStringLiteral("iv")).toString()))}};
    // The JSON text goes into the form field as it is; its two free text values were already
    // encoded twice, so they bring in no separators.
    post("qrcode=" + QJsonDocument(sent).toJson(QJsonDocument::Compact));
}

void AddRacerFromDbDialog::networkReplyReceived(QNetworkReply *reply)
{
    // Qt leaves deleting a reply to its receiver, and deletion during its own signal must be put
    // off. Doing this first covers the early returns as well.
    reply->deleteLater();
    // Answers can arrive out of order while the user types, so a slow reply for an earlier text
    // must not replace newer results.
    if (reply != m_latest)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        // A failed lookup empties the table, so the rows of an earlier search cannot be picked by
        // mistake.
        m_model.setSearchResults(QJsonArray());
        return;
    }
    const QByteArray body = reply->readAll();
    ui->racerPhoto->clear();
    // A body that is not a JSON object yields an empty object and so an empty result list, with no
    // separate error path.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonArray results = object.value(QStringLiteral("results")).toArray();
    m_model.setSearchResults(results);
    ui->tvSearchResult->viewport()->update();
    // The photo is shown for a single match only; with several matches the label stays cleared.
    // Escaping keeps quotes in the address from ending the src attribute.
    if (m_model.items().size() == 1) {
        const QString photo = results.first().toObject().value(QStringLiteral("photo")).toString();
        ui->racerPhoto->setText(QStringLiteral("<img src=\"%1\" style=\"width:100%;height:100%;\"/>").arg(photo.toHtmlEscaped()));
    }
}

void AddRacerFromDbDialog::on_tvSearchResult_doubleClicked(const QModelIndex &index)
{
    Q_UNUSED(index)
    const QModelIndex current = ui->tvSearchResult->currentIndex();
    // Checks the row against the present items, since the results may have been replaced since the
    // row was picked.
    if (current.isValid() && current.row() < m_model.items().size())
        accept();
}

void AddRacerFromDbDialog::accept()
{
    int row = -1;
    // A single match is taken without being selected, so pressing OK right after a search is
    // enough. With several, the current row decides.
    if (m_model.items().size() == 1) {
        row = 0;
    } else {
        const QModelIndex current = ui->tvSearchResult->currentIndex();
        if (current.isValid() && current.row() < m_model.items().size())
            row = current.row();
    }
    // With nothing to choose the dialog stays open and racerData keeps its value, so an accepted
    // dialog has always had a record assigned.
    if (row < 0)
        return;
    racerData = m_model.items().at(row).record;
    QDialog::accept();
}
