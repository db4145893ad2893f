#include "datefieldfit.h"

#include "fontwatch.h"

#include <QDateTimeEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>

namespace DateFieldFit {

namespace {

// What the field's frame and arrow (or buttons) take of its width, as the field lays out its text.
int decoration(const QDateTimeEdit *edit)
{
    const QRect box(0, 0, 1000, edit->sizeHint().height());
    QRect field;
    if (edit->calendarPopup()) {
        QStyleOptionComboBox option;
        option.initFrom(edit);
        option.rect = box;
        option.editable = true;
        option.subControls = QStyle::SC_ComboBoxEditField;
        field = edit->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, edit);
    } else {
        QStyleOptionSpinBox option;
        option.initFrom(edit);
        option.rect = box;
        option.frame = edit->hasFrame();
        option.buttonSymbols = edit->buttonSymbols();
        option.subControls = QStyle::SC_SpinBoxEditField;
        field = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, edit);
    }
    return box.width() - field.width();
}

} // namespace

int leastWidth(const QDateTimeEdit *edit)
{
    const QFontMetrics metrics = edit->fontMetrics();
    const QString format = edit->displayFormat();
    // Every month and weekday name at two-digit days and a late hour, each with the space after it.
    int widest = metrics.horizontalAdvance(edit->text() + QLatin1Char(' '));
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            const QDateTime at(QDate(2026, month, day), QTime(23, 58, 58));
            widest = qMax(widest, metrics.horizontalAdvance(edit->locale().toString(at, format) + QLatin1Char(' ')));
        }
    }
    // The field's line edit keeps two pixels either side of its text.
    return decoration(edit) + 4 + widest;
}

void keepWhole(QDateTimeEdit *edit)
{
    if (!edit)
        return;
    const auto apply = [edit] {
        const int least = leastWidth(edit);
        edit->setMinimumWidth(least);
        if (edit->maximumWidth() < least)
            edit->setMaximumWidth(least);
    };
    apply();
    FontWatch::onFontChange(edit, QStringLiteral("dateFieldFit"), apply);
}

} // namespace DateFieldFit
