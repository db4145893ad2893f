#ifndef TEXTFIT_H
#define TEXTFIT_H

#include "screenlimits.h"

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <functional>

class QWidget;

// Whether a form shows its whole texts on the operator's smallest screen.
namespace TextFit {

// The smallest screen the program is used on.
inline QSize screenSize() { return ScreenLimits::smallestScreen(); }

// Lays the window out as it opens on that screen: its own size, no larger than the screen and no
// smaller than its layout allows, then shown (offscreen) so every layout has run.
void showOnScreen(QWidget *window, const QSize &screen = screenSize());

// Every visible text in the tree under root that is narrower than it needs: labels, buttons,
// check and radio boxes, group box titles, tabs, header sections, a choice's current entry, the cells in sight as their
// delegates paint them (a text elided, past its cell, or run into another text or a picture the
// delegate paints beside it), and the text of line edits, spin boxes and date edits (for an
// empty date edit or a line edit with a placeholder, a usual value; a date edit always a wide
// date as well, since the date changes; a spin box or date edit with a space after its text, as
// Qt sizes one, so that the text does not run into its arrow). Each entry names the widget, its
// text and the widths, e.g. "lStartNumber (QLabel) \"Старт номер\": 61 < 78".
QStringList cutTexts(const QWidget *root);

// Every list or table under root (root too) whose columns are wider than the room it shows them
// in, so that the operator scrolls sideways to reach the last ones, e.g. "tvTopDayResults
// (QTreeView) columns 312 > 250: # № Имя Результат"; for a list without a header (cards), items
// wider than its room or an item's widget squeezed below its least width; and every other scroll
// area (a page in its tab, a panel) whose content is wider than its room. At the default font
// none of ours needs that.
QStringList sidewaysScrolls(const QWidget *root);

// What a widget paints of itself (a card or tile its paintEvent draws, not its children): each
// run of text where it lands, and each picture with an empty text.
struct PaintedText
{
    QRectF rect;
    QString text;
};
QList<PaintedText> paintedTexts(QWidget *widget);

// Runs the layouts and events a change of size or page posted, so that what shows is laid out.
void settle();

// Shows every page of every tab widget in sight under root in turn, the pages inside a page too,
// and calls visit with the titles of the tabs that show it (empty for root as it is shown);
// each tab widget is then left at the page it showed before.
void walkPages(QWidget *root, const std::function<void(const QStringList &tabs)> &visit);

// cutTexts() and, unless a larger font lets them scroll, sidewaysScrolls() of root on each page
// walkPages() shows, each entry once, after the tabs that show it ("Техника > ..."). With a
// picture name, keeps a picture of root as each page shows: "<picture>", then "<picture>-<n>".
// The tabs of each page walked go to pages, if given, in the pictures' order.
QStringList checkPages(QWidget *root, bool sideways, const QString &picture = QString(), QStringList *pages = nullptr);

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
// the window scrolls. Returns the cut texts and, at the default font, what scrolls sideways.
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
