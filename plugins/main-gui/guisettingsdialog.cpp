#include "guisettingsdialog.h"
#include "ui_guisettingsdialog.h"

#include "safefile.h"

#include "lapvanepaths.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

GuiSettingsDialog::GuiSettingsDialog(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::GuiSettingsDialog)
{
    ui->setupUi(this);
    // The language in use, not the one lang.json names for the next start: the host installs the
    // English translation or none, so this form's own texts tell which it is.
    const bool english = ui->cbLanguage->itemText(0) != QStringLiteral("Русский");
    languageInUse = english ? 1 : 0;
    ui->cbLanguage->setCurrentIndex(languageInUse);
}

GuiSettingsDialog::~GuiSettingsDialog()
{
    delete ui;
}

int GuiSettingsDialog::fontSize() const
{
    return ui->seFontSize->value();
}

void GuiSettingsDialog::setFontSize(int size)
{
    ui->seFontSize->setValue(size);
}

QString GuiSettingsDialog::langFile()
{
    return LapvanePaths::dataFile(QStringLiteral("lang.json"));
}

bool GuiSettingsDialog::writeLanguage(const QString &lang, QJsonObject *report)
{
    QJsonObject object;
    QFile old(langFile());
    if (old.open(QIODevice::ReadOnly))
        object = QJsonDocument::fromJson(old.readAll()).object();
    old.close();
    object.insert("lang", lang);
    LapvanePaths::ensureDir(QFileInfo(langFile()).absolutePath());
    // Written beside and renamed over the old file, so a failed write leaves the old one.
    return FileWriteReport::write(langFile(), QJsonDocument(object).toJson(QJsonDocument::Indented), report);
}

void GuiSettingsDialog::on_cbLanguage_activated(int index)
{
    // Written on OK: a notice shown here was modal and stood in front of the dialog's OK.
    chosenLanguage = index;
}

void GuiSettingsDialog::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    Q_UNUSED(jsonData)
    if (event != QLatin1String("settings_accepted") || chosenLanguage < 0)
        return;
    // Written even when the language in use is chosen again: lang.json may name another one
    // for the next start.
    QJsonObject report;
    if (!writeLanguage(chosenLanguage != 0 ? QStringLiteral("en_EN") : QStringLiteral("ru_RU"), &report)) {
        qWarning("settings: lang.json could not be written");
        if (!report.isEmpty())
            emit fileWriteFailed(report);
        return;
    }
    m_restartAsked = chosenLanguage != languageInUse;
}

void GuiSettingsDialog::tellRestart(QWidget *parent)
{
    QMessageBox::information(parent, tr("Сообщение"), tr("Изменения вступят в силу\nпосле перезапуска программы"),
                             QMessageBox::Ok);
}
