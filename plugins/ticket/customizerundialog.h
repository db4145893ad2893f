#ifndef CUSTOMIZERUNDIALOG_H
#define CUSTOMIZERUNDIALOG_H

#include <QColor>
#include <QDialog>
#include <QJsonObject>

namespace Ui {
class CustomizeRunDialog;
}

// Name, automatic finish, result sorting and colour of one queued run.
class CustomizeRunDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CustomizeRunDialog(QWidget *parent = nullptr);
    ~CustomizeRunDialog() override;

    // {"runName", "finishMode", "runParam" (seconds or laps), "sortMode", "runColor"}
    void setParams(const QJsonObject &params);
    QJsonObject params() const;
    QColor chosenColor() const { return color; }

public slots:
    void on_rbFinishByTime_clicked();
    void on_rbFinishByLaps_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showColor();

    QColor color = QColor(Qt::white);
    Ui::CustomizeRunDialog *ui;
};

#endif // CUSTOMIZERUNDIALOG_H
