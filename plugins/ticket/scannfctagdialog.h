#ifndef SCANNFCTAGDIALOG_H
#define SCANNFCTAGDIALOG_H

#include <QDialog>
#include <QJsonObject>
#include <QTimer>

namespace Ui {
class ScanNFCTagDialog;
}

// Takes the uid of an NFC card reported to it and closes itself shortly after, so the operator
// sees which card was read.
class ScanNFCTagDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 300;

    explicit ScanNFCTagDialog(QWidget *parent = nullptr);
    ~ScanNFCTagDialog() override;

    QString uid() const;

public slots:
    void cardStatus(bool cardPresent, QJsonObject cardData);
    void accept() override;

private:
    Ui::ScanNFCTagDialog *ui;
    QTimer closeTimer;
};

#endif // SCANNFCTAGDIALOG_H
