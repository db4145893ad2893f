/*
 * Lets the operator correct a result in a spin box and keeps the penalty as the difference between
 * the shown value and the result. New results, new penalties, the reset button and edits all end
 * in takeSpinValue, which recomputes penalty and change and refreshes the label. The range has to
 * be set first, since it cuts what is put in the box. The comment field gets a prepared opening
 * when it is first focused.
 */
#include "qlapspenaltydialog.h"
#include "ui_qlapspenaltydialog.h"

#include <QEvent>
#include <QTextCursor>

#include <limits>

namespace {
const QString pointsPenaltyKey = QStringLiteral("pointsPenalty");

int toSpinRange(qint64 value)
{
    // A plain cast would turn a 64-bit value beyond int's range into an unrelated number.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}
}

QLapsPenaltyDialog::QLapsPenaltyDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::QLapsPenaltyDialog)
{
    ui->setupUi(this);
    ui->teComments->installEventFilter(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

QLapsPenaltyDialog::~QLapsPenaltyDialog()
{
    delete ui;
}

QString QLapsPenaltyDialog::signedText(qint64 n)
{
    if (n == 0)
        return QString();
    return (n > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(n > 0 ? n : -n);
}

void QLapsPenaltyDialog::setRange(int minimum, int maximum)
{
    ui->sbLaps->setRange(minimum, maximum);
}

void QLapsPenaltyDialog::setInverted(bool inverted)
{
    ui->sbLaps->inverted = inverted;
}

void QLapsPenaltyDialog::setPenaltyType(const QString &key)
{
    penaltyType = key;
    if (key == pointsPenaltyKey)
        ui->sbLaps->setRange(-1000000, 1000000);
}

void QLapsPenaltyDialog::setResultCaption(const QString &text)
{
    ui->lResultCaption->setText(text);
}

void QLapsPenaltyDialog::setCompetitorNum(const QString &text)
{
    ui->lCompetitorNum->setText(text);
}

void QLapsPenaltyDialog::setCompetitorName(const QString &text)
{
    ui->lCompetitorName->setText(text);
}

// The box bounds the value to its range; the penalty and the opening value are taken from
// what it really shows, also when the value was cut or did not change at all.
void QLapsPenaltyDialog::setSpinValue(qint64 value)
{
    // With a result of 10 and a penalty of -2 the box opens at 8. setValue may signal while
    // initialValue is still the old one, so change is right only after the last call: 8 - 8 = 0.
    ui->sbLaps->setValue(toSpinRange(value));
    initialValue = ui->sbLaps->value();
    takeSpinValue(ui->sbLaps->value());
}

void QLapsPenaltyDialog::setResult(qint64 value)
{
    resultValue = value;
    setSpinValue(value + penalty);
}

void QLapsPenaltyDialog::setPenalty(qint64 value)
{
    penalty = value;
    // Needs the result first: with resultValue 0 and a range from 0, a penalty of -2 is cut to 0.
    setSpinValue(resultValue + value);
}

void QLapsPenaltyDialog::disableComments()
{
    ui->lCommentsLabel->setEnabled(false);
    ui->teComments->setEnabled(false);
}

qint64 QLapsPenaltyDialog::getValue() const
{
    return ui->sbLaps->value();
}

QString QLapsPenaltyDialog::getComments() const
{
    return ui->teComments->toPlainText();
}

void QLapsPenaltyDialog::on_pushButton_clicked()
{
    // initialValue stays as it was: opened at 8 with a result of 10, the reset gives penalty 0 and
    // change 2.
    penalty = 0;
    ui->sbLaps->setFocus(Qt::OtherFocusReason);
    ui->sbLaps->setValue(toSpinRange(resultValue));
    takeSpinValue(ui->sbLaps->value());
}

void QLapsPenaltyDialog::on_sbLaps_valueChanged(int v)
{
    takeSpinValue(v);
}

void QLapsPenaltyDialog::takeSpinValue(int v)
{
    penalty = v - resultValue;
    change = v - initialValue;
    ui->lDeltaValue->setText(signedText(penalty));
}

bool QLapsPenaltyDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->teComments && event->type() == QEvent::FocusIn) {
        if (ui->teComments->toPlainText().isEmpty() && firstFocus) {
            QString text = QStringLiteral("№ ") + ui->lCompetitorNum->text() + QStringLiteral(": ");
            // A smaller place is the better one, so the sign is turned: from 5 to 3 change is -2
            // and the text says +2.
            if (ui->sbLaps->inverted)
                text += signedText(-change) + tr(" поз. - ");
            else if (penaltyType == pointsPenaltyKey)
                text += signedText(change) + tr(" очк. - ");
            else
                text += signedText(change) + tr(" кр. - ");
            ui->teComments->setPlainText(text);
            ui->teComments->moveCursor(QTextCursor::End);
        }
        // Cleared on the first focus whatever the field held, so a text the operator deletes does
        // not come back.
        firstFocus = false;
    }
    return QDialog::eventFilter(watched, event);
}
