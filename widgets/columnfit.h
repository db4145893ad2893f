#ifndef COLUMNFIT_H
#define COLUMNFIT_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeView;

// Columns as wide as their header's text and their widest usual value: times past ten hours
// ("10:00:00.000", a sector up to a minute, a gap up to an hour), names of twenty letters, kart numbers of three
// digits, money up to 999 999.99. The width a column is given stays its least.
namespace ColumnFit {

// The widest value a column of this id usually shows; empty for columns of free text.
QString usualWidest(const QString &colId);

// The width a cell of view needs for text on one line in the view's font, its margins included.
int cellWidth(const QTreeView *view, const QString &text);

// The width column of view needs, at least given.
int width(const QTreeView *view, int column, int given, const QString &colId);

// Gives each column of view that width (columns as pairs of given width and id) and keeps them
// fitted when the view's font changes (the operator's font size): a column then grows to what
// it needs, never shrinks below what it has.
void fitColumns(QTreeView *view, const QList<QPair<int, QString>> &columns);

// Shares the width view shows beyond what its columns need among the given columns, in the order
// given, each up to the widest of its texts on one line: the values the column can hold (the items
// of a choice, the names all its rows hold), not the rows in sight. A stretched last column keeps
// what it needs and takes the rest. So a value chosen in a cell or rows scrolled into sight never
// move the columns, and on a wide screen a long name, service or method shows on one line. Again
// as the view is resized, its rows or the font change. A column the operator sized keeps his
// width. For a view whose columns are fitted (fitColumns, or a model's setColumnsWidth), after
// they are.
void shareToTexts(QTreeView *view, const QList<QPair<int, std::function<QStringList()>>> &columns);

// Keeps the fitted columns of view in sight: the view is at least as wide as they need (with its
// frame, and its scroll bar while the list is longer than its room), now and after a change of
// font. For a list in a dock or a dialog, which then opens wide enough to show its last column
// without scrolling sideways. withinScreen: but no wider than lets the view's window stay inside
// its screen: at a large font on a small screen the list then scrolls sideways inside its dialog
// rather than the dialog passing the screen's edge.
void keepInSight(QTreeView *view, const QList<QPair<int, QString>> &columns, bool withinScreen = false);

// Widens the columns of view from firstColumn on to their cells' texts now, whenever the view's
// font changes and whenever the cells change (a limit given in a schedule): for columns whose
// usual value only the rows know.
void fitToCells(QTreeView *view, int firstColumn);

// Widens column of view to the widest of texts (a cell's usual values that only its model knows,
// such as the names of a choice) now and whenever the view's font changes.
void fitToTexts(QTreeView *view, int column, const QStringList &texts);
// The same for texts that change with the settings (such as the desk's own payment methods):
// asked again at each refit.
void fitToTexts(QTreeView *view, int column, const std::function<QStringList()> &texts);

// The same for a column whose view wraps its cells' text (QTreeView::wordWrap): each text broken
// on two lines where its longer line is shortest, as a two-line header is, so a long entry such as
// "Банковская карта" takes the width of its longer word instead of its whole length.
// widest: the longest value the column is made for (its longer line on two lines is the most the
// column takes); a longer word is broken by the view (GridDelegate) and a longer text takes more
// lines, so that any name or service keeps the list inside its page.
void fitToTextsOnTwoLines(QTreeView *view, int column, const std::function<QStringList()> &texts,
                          const QString &widest = QString());

// Widens column of view to the texts its model holds there (each in its own font, the rows'
// bold ones too; on two lines as above when onTwoLines), now, whenever the font changes and
// whenever the rows change: for lists whose values are known only once loaded (statistics, staff).
// widest: as for fitToTextsOnTwoLines, the longest value the column is made for.
void fitToModelTexts(QTreeView *view, int column, bool onTwoLines = false, const QString &widest = QString());

// A column of view that no row fills (a race without groups or registrations) is only as wide as
// its title: its usual value's room goes to the columns beside it. Follows the rows as they change.
void narrowWhileEmpty(QTreeView *view, int column);

// Fits the columns of view again now, after the texts a column is fitted to have changed.
void refit(QTreeView *view);

// Widens column of view to what needs returns in the view's present font (such as a button the
// delegate paints with its text), now and whenever the font changes. A column's needs (its header,
// usual value, texts and these, each under its own name) are weighed together, so a fitted column
// follows the font both ways.
void fitToNeed(QTreeView *view, int column, const QString &name, const std::function<int()> &needs);

// What column of view needs now by all that fitted it (its present width if nothing did).
int needs(const QTreeView *view, int column);

// The given widths and ids of a model's columns.
template<typename Column>
QList<QPair<int, QString>> columnsOf(const QList<Column> &columns)
{
    QList<QPair<int, QString>> out;
    for (const Column &c : columns)
        out.append({c.width, c.colId});
    return out;
}

} // namespace ColumnFit

#endif // COLUMNFIT_H
