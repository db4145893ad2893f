#include "columnfit.h"

#include "fontwatch.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QVector>

#include <memory>

namespace ColumnFit {

QString usualWidest(const QString &colId)
{
    const QString id = colId.toUpper();
    static const QStringList money{QStringLiteral("PRICE"), QStringLiteral("SUM"), QStringLiteral("PAID"),
                                   QStringLiteral("COST"), QStringLiteral("MONEY"), QStringLiteral("AMOUNT"),
                                   QStringLiteral("BALANCE"), QStringLiteral("TOPAY")};
    for (const QString &m : money)
        if (id.contains(m))
            return QStringLiteral("999 999.99");
    // A gap in time is less than a lap: a kart a lap or more behind shows it in laps.
    if (id == QLatin1String("DIFF") || id == QLatin1String("GAP") || id.endsWith(QLatin1String("_GAP"))
        || id.endsWith(QLatin1String("_DIFF")))
        return QStringLiteral("+59:59.999");
    // A sector is a part of a lap: a minute is its usual most.
    if (id.startsWith(QLatin1String("SECT_")))
        return QStringLiteral("1:00.000");
    // The time of day a passing was taken.
    if (id == QLatin1String("TS"))
        return QStringLiteral("00:00:00.000");
    if (id.contains(QLatin1String("TIME")) || id == QLatin1String("BESTLAP") || id == QLatin1String("BEST_LAP")
        || id == QLatin1String("LAST_LAP") || id == QLatin1String("LAPTIME") || id == QLatin1String("AVG_LAP")
        || (id.size() <= 3 && id.startsWith(QLatin1Char('S')) && id.size() > 1 && id.at(1).isDigit()))
        // A long race's total runs past ten hours.
        return QStringLiteral("10:00:00.000");
    if (id == QLatin1String("NAME") || id.endsWith(QLatin1String("NAME")) || id == QLatin1String("TEAM"))
        return QStringLiteral("Константин Мещеряков");
    // A base group and an additional one: "Юниоры + Любители".
    if (id == QLatin1String("GROUP"))
        return QStringLiteral("Любители 2 + Юниоры A");
    if (id == QLatin1String("WEIGHT") || id == QLatin1String("ADDWEIGHT"))
        return QStringLiteral("188.8");
    if (id == QLatin1String("MODEL"))
        return QStringLiteral("Sodi RT8 390");
    if (id == QLatin1String("NUM") || id == QLatin1String("KART") || id == QLatin1String("CAR"))
        return QStringLiteral("888");
    if (id == QLatin1String("TR") || id == QLatin1String("TRANSPONDER") || id == QLatin1String("TRANSPONDER_ID"))
        return QStringLiteral("8888888");
    if (id == QLatin1String("LAPS") || id == QLatin1String("LN") || id == QLatin1String("LAPPOS") || id == QLatin1String("COUNT") || id == QLatin1String("PITS_COUNT")
        || id == QLatin1String("POS") || id == QLatin1String("CURRENT_LAP"))
        return QStringLiteral("888");
    return QString();
}

namespace {

// A cell's text with the item's own margins on both sides.
int cellTextWidth(const QTreeView *view, const QStyle *style, const QString &text)
{
    const int itemMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return view->fontMetrics().horizontalAdvance(text) + 2 * itemMargin + 2;
}

} // namespace

int width(const QTreeView *view, int column, int given, const QString &colId)
{
    if (!view || !view->model())
        return given;
    const QHeaderView *header = view->header();
    const QStyle *style = header->style();
    const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
    int needed = given;
    if (!title.isEmpty() && !header->isHidden()) {
        int forTitle = header->fontMetrics().size(0, title).width() + 2 * margin;
        if (header->isSortIndicatorShown())
            forTitle += header->fontMetrics().height() + margin;
        needed = qMax(needed, forTitle);
    }
    const QString widest = usualWidest(colId);
    if (!widest.isEmpty()) {
        int forValue = cellTextWidth(view, style, widest);
        if (column == 0 && view->rootIsDecorated())
            forValue += view->indentation();
        needed = qMax(needed, forValue);
    }
    return needed;
}

void fitToCells(QTreeView *view, int firstColumn)
{
    if (!view)
        return;
    const auto apply = [view, firstColumn] {
        if (!view->model())
            return;
        for (int i = firstColumn; i < view->model()->columnCount(); ++i) {
            // Public as the item view's (the tree view hides it).
            const int cells = static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(i);
            view->setColumnWidth(i, qMax(view->columnWidth(i), cells));
        }
    };
    apply();
    FontWatch::onFontChange(view, QStringLiteral("columnFitCells"), apply);
}

void fitToTexts(QTreeView *view, int column, const QStringList &texts)
{
    if (!view || column < 0)
        return;
    const auto apply = [view, column, texts] {
        int needs = 0;
        for (const QString &text : texts)
            needs = qMax(needs, cellTextWidth(view, view->style(), text));
        if (needs > view->columnWidth(column))
            view->setColumnWidth(column, needs);
    };
    apply();
    FontWatch::onFontChange(view, QStringLiteral("columnFitTexts%1").arg(column), apply, {view->header()});
}

void fitColumns(QTreeView *view, const QList<QPair<int, QString>> &columns)
{
    if (!view)
        return;
    // The widths last given: a column still that wide follows the font both ways (the view is
    // first fitted before the operator's font size reaches it, often at a larger one).
    auto given = std::make_shared<QVector<int>>(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        (*given)[i] = width(view, i, columns.at(i).first, columns.at(i).second);
        view->setColumnWidth(i, given->at(i));
    }
    // A new font refits the columns; one the operator made wider than it needs stays as it is.
    FontWatch::onFontChange(view, QStringLiteral("columnFitRefit"), [view, columns, given] {
        for (int i = 0; i < columns.size(); ++i) {
            const int needs = width(view, i, columns.at(i).first, columns.at(i).second);
            const int now = view->columnWidth(i);
            const int width = now == given->at(i) ? needs : qMax(now, needs);
            view->setColumnWidth(i, width);
            // A width the operator chose is no longer ours to follow the font.
            (*given)[i] = width == needs ? needs : -1;
        }
    }, {view->header()});
}

void keepInSight(QTreeView *view, const QList<QPair<int, QString>> &columns)
{
    if (!view)
        return;
    // From what each column needs, not from the sections: the operator's wider column scrolls,
    // it does not widen the window.
    const auto apply = [view, columns] {
        int needs = 2 * view->frameWidth();
        for (int i = 0; i < columns.size(); ++i)
            if (!view->isColumnHidden(i))
                needs += qMax(view->header()->minimumSectionSize(), width(view, i, columns.at(i).first, columns.at(i).second));
        view->setMinimumWidth(needs);
    };
    apply();
    FontWatch::onFontChange(view, QStringLiteral("columnFitInSight"), apply, {view->header()});
}

} // namespace ColumnFit
