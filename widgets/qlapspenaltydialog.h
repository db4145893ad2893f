#ifndef QLAPSPENALTYDIALOG_H
#define QLAPSPENALTYDIALOG_H

#include <QDialog>

namespace Ui {
class QLapsPenaltyDialog;
}

// Whole-number penalty of one competitor: laps (default), positions (inverted box) or points
// ("pointsPenalty"). The first visit to the comment field pre-fills a comment naming the change.
class QLapsPenaltyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QLapsPenaltyDialog(QWidget *parent = nullptr);
    ~QLapsPenaltyDialog() override;

    void setRange(int minimum, int maximum);
    void setInverted(bool inverted);
    void setPenaltyType(const QString &key);
    void setResultCaption(const QString &text);
    void setCompetitorNum(const QString &text);
    void setCompetitorName(const QString &text);
    void setResult(qint64 value);
    void setPenalty(qint64 value);
    void disableComments();

    qint64 getPenalty() const { return penalty; }
    qint64 getValue() const;
    QString getComments() const;

    // "" for 0, else "+n" or "-n".
    static QString signedText(qint64 n);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_sbLaps_valueChanged(int v);

private:
    void setSpinValue(qint64 value);
    void takeSpinValue(int v);

    qint64 resultValue = 0;
    qint64 penalty = 0;
    bool firstFocus = true;
    qint64 initialValue = 0;
    qint64 change = 0;
    QString penaltyType;
    Ui::QLapsPenaltyDialog *ui;
};

#endif // QLAPSPENALTYDIALOG_H
