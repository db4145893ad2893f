#ifndef COLUMNFIT_H
#define COLUMNFIT_H

#include <QString>

class QTreeView;

// Columns as wide as their header's text and their widest usual value: times up to an hour
// ("1:00:00.000", a sector up to a minute), names of twenty letters, kart numbers of three
// digits, money up to 999 999.99. The width a column is given stays its least.
namespace ColumnFit {

// The widest value a column of this id usually shows; empty for columns of free text.
QString usualWidest(const QString &colId);

// The width column of view needs, at least given.
int width(const QTreeView *view, int column, int given, const QString &colId);

} // namespace ColumnFit

#endif // COLUMNFIT_H
