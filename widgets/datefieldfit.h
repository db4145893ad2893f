#ifndef DATEFIELDFIT_H
#define DATEFIELDFIT_H

class QDateTimeEdit;

// Date fields as wide as their widest date in their format and language, and a space, beside their
// arrow or buttons: the date changes every day, and a field sized to one date cuts a longer month
// or runs its text into the arrow.
namespace DateFieldFit {

// The least width edit needs for that.
int leastWidth(const QDateTimeEdit *edit);

// Keeps the least width of edit at leastWidth(), also after its font or language changes.
void keepWhole(QDateTimeEdit *edit);

} // namespace DateFieldFit

#endif // DATEFIELDFIT_H
