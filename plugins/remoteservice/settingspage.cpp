/*
 * Runs the service's settings page: it shows the key, mail texts and scanner code, lists the staff
 * from the database and asks the service for keys and codes. Buttons and actions go through
 * post(), and handleAnswer() picks the next step from the answer's "status", not from the request
 * that was sent. New keys and accepted mail settings leave by signal, while scanner and staff
 * codes are stored here. setServiceAccess() must come before any request, and setModuleName()
 * before a scanner code can be stored.
 */
#include "settingspage.h"

#include "columnfit.h"
#include "dbwrite.h"
#include "griddelegate.h"
#include "lapvanepaths.h"
#include "lapvaneremoteserviceplugin.h"
#include "logindialog.h"
#include "selecttrackdialog.h"
#include "servicerequest.h"
#include "ui_settingspage.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

const QString SettingsPage::connectionName = QStringLiteral("remoteServiceSettingsDB");

namespace {

// The first four name fields of the mail settings JSON, both read and written here; the last is
// the scanner code's key in the settings store.
const QString keySendResults = QStringLiteral("sendResultsEmail");
const QString keySubject = QStringLiteral("subj");
const QString keyText = QStringLiteral("text");
const QString keyFooter = QStringLiteral("footer");
const QString keyScannerCode = QStringLiteral("scannercode");

void report(const QString &message)
{
    qWarning().noquote() << "remote service page:" << message;
}

// "personId" comes as a JSON number or as decimal text.
bool personIdOf(const QJsonValue &value, int *id)
{
    // A number must be whole: 7.0 gives 7, but 7.5 is refused because int(7.5) is 7.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d != double(int(d)))
            return false;
        *id = int(d);
        return true;
    }
    if (!value.isString())
        return false;
    // The entire text must be a number: "12" gives 12, "12a" fails. A failed conversion writes 0
    // to *id, so callers must check the result first.
    bool ok = false;
    *id = value.toString().toInt(&ok, 10);
    return ok;
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , delegate(new GridDelegate(this))
    , personalModelObject(new ServicePersonalModel(this))
    , ui(new Ui::SettingsPage)
{
    // May fail to open at this point; databaseOpen() tries again before each use.
    db = DbWrite::openConnection(connectionName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"), report);
    requests = new ServiceRequest("remote service page", this);

    ui->setupUi(this);
    ui->tvServicePersonal->setItemDelegate(delegate);
    ui->tvServicePersonal->setModel(personalModelObject);
    personalModelObject->setColumnsWidth(ui->tvServicePersonal);
    // A staff member's whole name (surname, first name and patronymic) is longer than a racer's.
    ColumnFit::fitToModelTexts(ui->tvServicePersonal, personalModelObject->columnOf(QStringLiteral("NAME")));
    ui->tvServicePersonal->addAction(ui->actionCreateCode);
    ui->tvServicePersonal->addAction(ui->actionRemoveCode);
    // An empty object puts the form in its starting state: sending off, the default subject, no
    // text and no footer.
    setMailingSettings(QJsonObject());
}

SettingsPage::~SettingsPage()
{
    delete ui;
    // removeDatabase() needs every handle to the connection gone, so the member is replaced by an
    // empty QSqlDatabase first; otherwise Qt warns that the connection is still in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QString SettingsPage::defaultMailSubject()
{
    return tr("Результаты заезда на трассе %TRACK_NAME%");
}

void SettingsPage::setServiceAccess(const QString &url, const QSslConfiguration &ssl, int timeout)
{
    appUrl = url;
    requests->setAccess(ssl, timeout);
}

void SettingsPage::setMailingSettings(const QJsonObject &ms)
{
    // Kept as received, so an empty subject stays empty here even though the form shows the
    // default one.
    shownMailing = ms;
    ui->cbSendResultsByEmail->setChecked(ms.value(keySendResults).toBool(false));
    const QString subject = ms.value(keySubject).toString();
    ui->leMailSubj->setText(subject.isEmpty() ? defaultMailSubject() : subject);
    ui->teMailText->setPlainText(ms.value(keyText).toString());
    ui->teMailFooter->setPlainText(ms.value(keyFooter).toString());
}

QJsonObject SettingsPage::mailingSettings() const
{
    return {{keySendResults, ui->cbSendResultsByEmail->isChecked()},
            {keySubject, ui->leMailSubj->text()},
            {keyText, ui->teMailText->toPlainText()},
            {keyFooter, ui->teMailFooter->toPlainText()}};
}

void SettingsPage::setModuleName(QString name)
{
    moduleName = name;
}

void SettingsPage::setScannerCode(QString code)
{
    // Shown even when storeScannerCode() has no module name yet and stores nothing.
    ui->leScannerCode->setText(code);
    storeScannerCode(code);
}

void SettingsPage::storeScannerCode(const QString &code)
{
    if (moduleName.isEmpty())
        return;
    QSettings store(QStringLiteral("ru.marvot42"), moduleName);
    store.setValue(keyScannerCode, code);
    // Writes the value out now, so the permissions below are set on a file that already exists.
    store.sync();
    // The store also holds the account key: its owner alone may read it.
    QFile::setPermissions(store.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void SettingsPage::setApiKey(QString val)
{
    // Only shows the key. updateApiKey is not emitted, unlike when the service issues a key or the
    // operator deletes it.
    ui->leApiKey->setText(val);
}

void SettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The staff is read again at each showing, so changes made elsewhere in the database appear
    // without a restart.
    reloadPersonal();
}

bool SettingsPage::databaseOpen()
{
    // The database folder may appear only after this page was made (first start).
    if (!db.isOpen())
        db = DbWrite::openConnection(connectionName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"), report);
    return db.isOpen();
}

void SettingsPage::reloadPersonal()
{
    // Cleared before anything can fail: with a closed database or a failed query the table is
    // empty instead of showing old rows.
    personalModelObject->clear();
    if (!databaseOpen())
        return;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT * FROM personal"))) {
        report(QStringLiteral("staff not read: %1").arg(query.lastError().text()));
        return;
    }
    while (query.next()) {
        ServicePersonalModel::Person person;
        person.id = query.value(QStringLiteral("id")).toInt();
        // The three parts are always joined by two spaces, so an empty mid_name leaves a space at
        // the end. This same text is sent as personName when a code is created.
        person.name = query.value(QStringLiteral("last_name")).toString() + QLatin1Char(' ')
                      + query.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ')
                      + query.value(QStringLiteral("mid_name")).toString();
        person.title = query.value(QStringLiteral("title")).toString();
        person.code = query.value(QStringLiteral("access_code")).toString();
        personalModelObject->addPerson(person);
    }
}

void SettingsPage::pluginSlot(QString module, QString event, QJsonObject json)
{
    Q_UNUSED(module)
    Q_UNUSED(json)
    if (event == QLatin1String("settings_accepted")) {
        // Updated before the signal, so a "settings_closed" that follows puts back the accepted
        // values and not the earlier ones.
        shownMailing = mailingSettings();
        emit mailingSettingsAccepted(shownMailing);
    } else if (event == QLatin1String("settings_closed")) {
        // After "Отмена" the next opening shows the settings in effect, not the typing dropped.
        setMailingSettings(shownMailing);
    }
}

// ---- Buttons and actions ----

void SettingsPage::on_pushButton_clicked()
{
    LoginDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept in members because an account with several tracks needs a second request with the same
    // credentials, sent from selectTrack().
    userName = dialog.userName();
    password = dialog.password();
    post(QStringLiteral("/getapikey.php"), {{"u", userName}, {"p", password}});
}

void SettingsPage::on_pushButton_2_clicked()
{
    // "No" is the default button, so pressing Enter by habit keeps the key.
    if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно удалить API ключ?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    ui->leApiKey->clear();
    // An empty key tells the receiver that the key was removed. The service itself is not
    // contacted.
    emit updateApiKey(QString());
}

void SettingsPage::on_pushButton_3_clicked()
{
    // The new code comes back with status "scannercode", which handleAnswer() passes to
    // setScannerCode() for display and storage.
    post(QStringLiteral("/setscannercode.php"), {{"apiKey", ui->leApiKey->text()}});
}

void SettingsPage::on_pushButton_4_clicked()
{
    post(QStringLiteral("/sendresultsemail.php"), {{"apiKey", ui->leApiKey->text()}});
}

int SettingsPage::currentPersonRow() const
{
    const QModelIndex current = ui->tvServicePersonal->currentIndex();
    // The -1 lets both staff actions stop early when no row is current.
    return current.isValid() ? current.row() : -1;
}

void SettingsPage::on_actionCreateCode_triggered()
{
    const int row = currentPersonRow();
    if (row < 0)
        return;
    const ServicePersonalModel::Person person = personalModelObject->person(row);
    // The table does not change yet; the code appears once the answer has been stored by
    // storeServiceCode().
    post(QStringLiteral("/setservicecode.php"), {{"apiKey", ui->leApiKey->text()},
                                                 {"personId", QString::number(person.id)},
                                                 {"personName", person.name}});
}

void SettingsPage::on_actionRemoveCode_triggered()
{
    const int row = currentPersonRow();
    if (row < 0)
        return;
    const ServicePersonalModel::Person person = personalModelObject->person(row);
    // Same address as for creating a code, but an empty serviceCode is sent in place of the name.
    post(QStringLiteral("/setservicecode.php"), {{"apiKey", ui->leApiKey->text()},
                                                 {"personId", QString::number(person.id)},
                                                 {"serviceCode", QString()}});
}

// ---- Requests and answers ----

void SettingsPage::post(const QString &path, const QList<QPair<QByteArray, QString>> &fields)
{
    // appUrl is empty until setServiceAccess() supplies it, and a path alone is no address to post
    // to.
    if (appUrl.isEmpty()) {
        showError(tr("Адрес онлайн сервиса не задан"));
        return;
    }
    ServiceRequest::Fields form;
    // Only values are encoded here; the names are plain ASCII literals such as "apiKey" that need
    // no escaping.
    for (const auto &field : fields)
        form.append({field.first, ServiceRequest::formValue(field.second)});
    requests->post(appUrl + path, form, [this](const ServiceRequest::Answer &answer) {
        if (!answer.delivered) {
            showError(answer.error);
            return;
        }
        // A body that is not a JSON object arrives as an empty object. Its status is then empty
        // text, which matches no branch of handleAnswer().
        handleAnswer(answer.object);
    });
}

void SettingsPage::handleAnswer(const QJsonObject &answer)
{
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("error")) {
        showError(answer.value(QStringLiteral("msg")).toString());
    } else if (status == QLatin1String("select")) {
        // The account has several tracks and no key was issued yet; selectTrack() repeats the
        // request with the chosen one.
        selectTrack(answer.value(QStringLiteral("list")).toArray());
    } else if (status == QLatin1String("ok")) {
        const QString key = answer.value(QStringLiteral("api_key")).toString();
        ui->leApiKey->setText(key);
        // The field above only displays the key; this signal hands it on for use.
        emit updateApiKey(key);
    } else if (status == QLatin1String("scannercode")) {
        setScannerCode(answer.value(QStringLiteral("scannercode")).toString());
    } else if (status == QLatin1String("servicecode")) {
        storeServiceCode(answer);
    }
}

void SettingsPage::selectTrack(const QJsonArray &tracks)
{
    SelectTrackDialog dialog;
    for (const QJsonValue &track : tracks) {
        const QJsonObject t = track.toObject();
        // An id that is not text is offered without one, so it cannot be chosen.
        dialog.addTrack(t.value(QStringLiteral("name")).toString(), t.value(QStringLiteral("id")).toString());
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString trackId = dialog.selectedTrackId();
    if (trackId.isEmpty())
        return;
    // The first request again plus trackId. Its answer returns through handleAnswer(), where "ok"
    // delivers the key.
    post(QStringLiteral("/getapikey.php"), {{"u", userName}, {"p", password}, {"trackId", trackId}});
}

void SettingsPage::storeServiceCode(const QJsonObject &answer)
{
    int id = -1;
    if (!personIdOf(answer.value(QStringLiteral("personId")), &id)) {
        report(QStringLiteral("staff code answer without a usable person id"));
        return;
    }
    // Empty text is a valid value here: it clears the stored code.
    const QString code = answer.value(QStringLiteral("serviceCode")).toString();
    if (!databaseOpen())
        return;
    // Database first, table second: a return before commit() leaves both with the old code.
    DbWrite::Transaction transaction(db, report, QStringLiteral("staff code of person %1").arg(id));
    if (!transaction.begin())
        return;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE personal SET access_code=:code WHERE id=:id"));
    query.bindValue(QStringLiteral(":code"), code);
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        report(QStringLiteral("staff code of person %1 not stored: %2").arg(id).arg(query.lastError().text()));
        return; // rolled back: nothing changed
    }
    // The row is found by id, not by a remembered position, because the staff may have been
    // reloaded while the request was under way.
    if (transaction.commit())
        personalModelObject->setCode(id, code);
}

void SettingsPage::showError(const QString &text)
{
    // The text comes from the service or the network layer: shown as it is, never as markup.
    QMessageBox box(QMessageBox::Warning, tr("Ошибка"), text, QMessageBox::Ok, this);
    // The default, Qt::AutoText, would render text that looks like HTML.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
