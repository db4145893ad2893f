#ifndef QTIMEPENALTYDIALOG_H
#define QTIMEPENALTYDIALOG_H

#include <QDialog>

namespace Ui {
class QTimePenaltyDialog;
}

// Time penalty of one competitor in milliseconds: the operator edits the time with penalty,
// the dialog shows the penalty and pre-fills a comment naming the change on the first visit.
class QTimePenaltyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QTimePenaltyDialog(QWidget *parent = nullptr);
    ~QTimePenaltyDialog() override;

    void setCompetitorNum(const QString &text);
    void setCompetitorName(const QString &text);
    void setResult(qint64 ms);
    void setPenalty(qint64 ms);

    qint64 getPenalty() const { return penalty; }
    qint64 getValue() const;
    QString getComments() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_sbTimeValue_textChanged(QString text);

private:
    void takeSpinValue();

    qint64 resultValue = 0;
    qint64 initialPenalty = 0;
    qint64 penalty = 0;
    bool firstFocus = true;
    Ui::QTimePenaltyDialog *ui;
};

#endif // QTIMEPENALTYDIALOG_H
