/*
 * Ties three numbers together: the result, the time in the box and the penalty, which is box minus
 * result. The setters and the reset button write the box, and takeSpinValue() then derives the
 * penalty and its label from it, just as it does when the operator types. The event filter watches
 * the comment field and fills it on the first focus.
 */
#include "qtimepenaltydialog.h"
#include "ui_qtimepenaltydialog.h"

#include "timeformat.h"

#include <QEvent>
#include <QTextCursor>

QTimePenaltyDialog::QTimePenaltyDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::QTimePenaltyDialog)
{
    ui->setupUi(this);
    ui->teComments->installEventFilter(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

QTimePenaltyDialog::~QTimePenaltyDialog()
{
    delete ui;
}

void QTimePenaltyDialog::setCompetitorNum(const QString &text)
{
    ui->lCompetitorNum->setText(text);
}

void QTimePenaltyDialog::setCompetitorName(const QString &text)
{
    ui->lCompetitorName->setText(text);
}

// The box only reports text changes; when the text stays the same the label still has to
// show the penalty, so each setter takes the value over itself as well.
void QTimePenaltyDialog::setResult(qint64 ms)
{
    // Stored before the box is written, because the box reports its new text at once and
    // takeSpinValue() then subtracts this value. The penalty already set is kept, so setResult()
    // and setPenalty() may come in either order.
    resultValue = ms;
    ui->sbTimeValue->setValue(ms + penalty);
    takeSpinValue();
}

void QTimePenaltyDialog::setPenalty(qint64 ms)
{
    initialPenalty = ms;
    penalty = ms;
    ui->sbTimeValue->setValue(ms + resultValue);
    takeSpinValue();
}

qint64 QTimePenaltyDialog::getValue() const
{
    return ui->sbTimeValue->value();
}

QString QTimePenaltyDialog::getComments() const
{
    return ui->teComments->toPlainText();
}

void QTimePenaltyDialog::on_pushButton_clicked()
{
    penalty = 0;
    ui->sbTimeValue->setFocus(Qt::OtherFocusReason);
    ui->sbTimeValue->setValue(resultValue);
    takeSpinValue();
}

void QTimePenaltyDialog::on_sbTimeValue_textChanged(QString)
{
    takeSpinValue();
}

void QTimePenaltyDialog::takeSpinValue()
{
    // With a result of 65000 and 67000 in the box the penalty is 2000; a time below the result
    // gives a negative penalty.
    penalty = ui->sbTimeValue->value() - resultValue;
    ui->lDeltaValue->setText(formatTimePrecision(penalty));
}

bool QTimePenaltyDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->teComments && event->type() == QEvent::FocusIn) {
        if (ui->teComments->toPlainText().isEmpty() && firstFocus) {
            // Names the change since setPenalty(), not the whole penalty: opened with 2000 and
            // raised to 5000, it reports 3000.
            QString text = QStringLiteral("№ ") + ui->lCompetitorNum->text() + QStringLiteral(": ")
                + formatTimePrecision(penalty - initialPenalty);
            if (penalty < 60000)
                text += tr(" сек. - ");
            ui->teComments->setPlainText(text);
            ui->teComments->moveCursor(QTextCursor::End);
        }
        // Cleared even when the field already held text, so a comment the operator empties later
        // is not filled in again.
        firstFocus = false;
    }
    return QDialog::eventFilter(watched, event);
}
