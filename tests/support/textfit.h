#ifndef TEXTFIT_H
#define TEXTFIT_H

#include "screenlimits.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QWidget;

// Whether a form shows its whole texts on the operator's smallest screen.
namespace TextFit {

// The smallest screen the program is used on.
inline QSize screenSize() { return ScreenLimits::smallestScreen(); }

// Lays the window out as it opens on that screen: its own size, no larger than the screen and no
// smaller than its layout allows, then shown (offscreen) so every layout has run.
void showOnScreen(QWidget *window, const QSize &screen = screenSize());

// Every visible text in the tree under root that is narrower than it needs: labels, buttons,
// check and radio boxes, group box titles, tabs, header sections, and the text of line edits,
// spin boxes and date edits (for an empty date edit or a line edit with a placeholder, a usual
// value; a date edit always a wide date as well, since the date changes). Each entry names the
// widget, its text and the widths, e.g. "lStartNumber (QLabel) \"Старт номер\": 61 < 78".
QStringList cutTexts(const QWidget *root);

// Every list or table under root whose columns are wider than the room it shows them in, so
// that the operator scrolls sideways to reach the last ones, e.g. "tvTopDayResults (QTreeView)
// columns 312 > 250: # № Имя Результат"; for a list without a header (cards), items wider than
// its room or an item's widget squeezed below its least width. At the default font no list of
// ours needs that.
QStringList sidewaysScrolls(const QWidget *root);

// Every visible text under root (labels, buttons, group boxes, tabs, column titles, menus of
// the window's menu bar) that holds a Cyrillic letter, except those containing one of data:
// in the English interface these are texts left untranslated.
QStringList untranslatedTexts(const QWidget *root, const QStringList &data = {});

// The rows "ru" and "en" of a column "language" for a test's _data() function.
void addLanguageRows();

// The rows of a fit check: columns "language" and "fontSize", each language at the program's
// default font size and at font size 12.
void addFitRows();
// The same for each of several forms: a column "form" as well, rows "<form> <language>[ 12pt]".
void addFitRows(const QStringList &forms);

// The program's default font size and the largest the operator is offered a fit for.
inline int defaultFontSize() { return 9; }
inline int largeFontSize() { return 12; }

// The picture's name of a fit row: "<form>-<language>", with "-<size>pt" past the default size.
QString pictureName(const QString &form, const QString &language, int fontSize);

// Lays out, checks and keeps a picture of a form for one fit row: on the smallest screen at the
// default font size (no larger than it, unless its layout needs more: then its least size is
// returned for the test to judge); at a larger font the form may be larger than the screen, as
// the window scrolls. Returns the cut texts.
QStringList checkForm(QWidget *form, const QString &name, const QString &language, int fontSize);

// One entry per line, for QVERIFY2.
QByteArray report(const QStringList &cut);

// The interface language for one scope: "ru" is the source language and installs nothing,
// "en" installs the English translation from the built program's translations folder.
// Build forms after it: they take their texts when made.
class Language
{
public:
    explicit Language(const QString &code);
    ~Language();
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;

    bool ok() const { return m_ok; }

private:
    QTranslator m_translator;
    bool m_installed = false;
    bool m_ok = false;
};

// The font size the program sets for every widget, for one scope (the application's style sheet,
// as the main window sets it from the interface settings). Build or show forms after it.
class FontSize
{
public:
    explicit FontSize(int points);
    ~FontSize();
    FontSize(const FontSize &) = delete;
    FontSize &operator=(const FontSize &) = delete;

private:
    QString m_before;
};

// The current fit row (columns "language" and "fontSize") in force for one scope: its language
// installed and its font size set. Build forms after it.
class Row
{
public:
    Row();
    bool ok() const { return m_installed.ok(); }

    const QString language;
    const int fontSize;

private:
    Language m_installed;
    FontSize m_font;
};

// checkForm() for the current fit row.
QStringList checkForm(QWidget *form, const QString &name, const Row &row);

// Keeps a picture of the widget under build/screenshots/<name>.png.
bool saveScreenshot(QWidget *widget, const QString &name);

} // namespace TextFit

#endif // TEXTFIT_H
