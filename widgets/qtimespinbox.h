#ifndef QTIMESPINBOX_H
#define QTIMESPINBOX_H

#include <QAbstractSpinBox>

// Edits a time in milliseconds as "HHH:MM:SS.mmm". The arrows step the field under the text
// cursor (hours, minutes, seconds, otherwise tenths); typed text is taken as it is typed.
class QTimeSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit QTimeSpinBox(QWidget *parent = nullptr);
    ~QTimeSpinBox() override;

    qint64 value() const { return msecs; }
    void setValue(qint64 value);

    void stepBy(int steps) override;
    // As wide as its widest time and a space before the arrows, as Qt sizes a number's spin box.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // "%03d:%02d:%02d.%03d"; a negative time is written as "-" and its absolute value.
    static QString textFromMsecs(qint64 value);
    // Reads "h:m:s.ms" (each number may carry a sign); false when the four numbers are not there.
    static bool msecsFromText(const QString &text, qint64 *value);

signals:
    void textChanged(QString v);

protected:
    StepEnabled stepEnabled() const override;

private slots:
    void textEdited(QString v);

private:
    void rewriteText(int cursorPosition);

    qint64 msecs = 0;
};

#endif // QTIMESPINBOX_H
