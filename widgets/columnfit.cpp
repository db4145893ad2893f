#include "columnfit.h"

#include "fontwatch.h"
#include "windowroom.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QMap>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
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
    // A kart's time on track since its last pit stop, to the second.
    if (id == QLatin1String("SESSION_TIME"))
        return QStringLiteral("10:00:00");
    // A run's start, its date and time apart as the archive shows them.
    if (id == QLatin1String("RUNSTART"))
        return QStringLiteral("28.08.2026      23:58:58");
    // A record is a lap: under ten minutes on any track.
    if (id == QLatin1String("RESULT"))
        return QStringLiteral("9:59.999");
    if (id.contains(QLatin1String("TIME")) || id == QLatin1String("BESTLAP") || id == QLatin1String("BEST_LAP")
        || id == QLatin1String("LAST_LAP") || id == QLatin1String("LAPTIME") || id == QLatin1String("AVG_LAP")
        || (id.size() <= 3 && id.startsWith(QLatin1Char('S')) && id.size() > 1 && id.at(1).isDigit()))
        // A long race's total runs past ten hours.
        return QStringLiteral("10:00:00.000");
    // A part of a name on its own: a long surname, first name or patronymic.
    if (id == QLatin1String("LASTNAME"))
        return QStringLiteral("Преображенская");
    if (id == QLatin1String("FIRSTNAME"))
        return QStringLiteral("Александра");
    if (id == QLatin1String("MIDNAME"))
        return QStringLiteral("Константиновна");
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
    // A racer's registration with a federation or series.
    if (id == QLatin1String("NRSKNUM") || id == QLatin1String("REGNUM"))
        return QStringLiteral("8888888");
    if (id == QLatin1String("TR") || id == QLatin1String("TRANSPONDER") || id == QLatin1String("TRANSPONDER_ID"))
        return QStringLiteral("8888888");
    if (id == QLatin1String("LAPS") || id == QLatin1String("LN") || id == QLatin1String("LAPPOS") || id == QLatin1String("COUNT") || id == QLatin1String("PITS_COUNT")
        || id == QLatin1String("POS") || id == QLatin1String("CURRENT_LAP"))
        return QStringLiteral("888");
    return QString();
}

namespace {

// A cell's text in metrics' font with the item's own margins on both sides.
int cellTextWidth(const QTreeView *view, const QStyle *style, const QString &text, const QFontMetrics &metrics)
{
    const int itemMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return metrics.horizontalAdvance(text) + 2 * itemMargin + 2;
}

// The same in the view's font.
int cellTextWidth(const QTreeView *view, const QStyle *style, const QString &text)
{
    return cellTextWidth(view, style, text, view->fontMetrics());
}

// Adds text to lines broken on two lines at the space where its longer line is shortest (whole
// when it has no space).
void addOnTwoLines(QStringList &lines, const QString &text, const QFontMetrics &metrics)
{
    int breakAt = -1;
    int shortest = metrics.horizontalAdvance(text);
    for (int at = text.indexOf(QLatin1Char(' ')); at > 0; at = text.indexOf(QLatin1Char(' '), at + 1)) {
        const int longer = qMax(metrics.horizontalAdvance(text.left(at)), metrics.horizontalAdvance(text.mid(at + 1)));
        if (longer < shortest) {
            shortest = longer;
            breakAt = at;
        }
    }
    if (breakAt < 0)
        lines << text;
    else
        lines << text.left(breakAt) << text.mid(breakAt + 1);
}

// The widest of texts as a cell of column shows it on one line in the view's font; the first
// column's cells are indented where the tree shows its branches.
int textsWidth(const QTreeView *view, int column, const QStringList &texts)
{
    int most = 0;
    for (const QString &text : texts)
        most = qMax(most, cellTextWidth(view, view->style(), text));
    if (most > 0 && column == 0 && view->rootIsDecorated())
        most += view->indentation();
    return most;
}

} // namespace

int cellWidth(const QTreeView *view, const QString &text)
{
    return view ? cellTextWidth(view, view->style(), text) : 0;
}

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
        // The style draws the sort arrow in the sorted section only, taking half the header's
        // height and two margins from its text's room: the taller a wrapped header, the more.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
            forTitle += header->sizeHint().height() / 2 + 2 * margin;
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
    if (!view || !view->model())
        return;
    // Weighed with the columns' other needs at every refit, and refitted as the cells change.
    for (int i = firstColumn; i < view->model()->columnCount(); ++i)
        fitToNeed(view, i, QStringLiteral("cells"), [view, i] {
            // Public as the item view's (the tree view hides it).
            return view->model() && i < view->model()->columnCount()
                ? static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(i)
                : 0;
        });
    const QString guard = QStringLiteral("columnFitCells");
    QAbstractItemModel *model = view->model();
    auto *watch = view->findChild<QObject *>(guard, Qt::FindDirectChildrenOnly);
    if (watch && watch->property("model").value<QObject *>() == model)
        return;
    delete watch;
    watch = new QObject(view);
    watch->setObjectName(guard);
    watch->setProperty("model", QVariant::fromValue<QObject *>(model));
    const auto again = [view] { refit(view); };
    QObject::connect(model, &QAbstractItemModel::modelReset, watch, again);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, watch, again);
    QObject::connect(model, &QAbstractItemModel::dataChanged, watch, again);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, watch, again);
}

namespace {

// What each fitted column of one view needs (its header, its usual value, texts only the model
// knows, a painted button) and the width last given to it. One refit weighs them all, so the
// order in which they were asked for does not matter and a column follows the font both ways.
class Fit : public QObject
{
public:
    explicit Fit(QTreeView *view) : QObject(view), view(view) { setObjectName(QStringLiteral("columnFit")); }

    static Fit *of(QTreeView *view)
    {
        auto *fit = dynamic_cast<Fit *>(view->findChild<QObject *>(QStringLiteral("columnFit"), Qt::FindDirectChildrenOnly));
        if (!fit) {
            fit = new Fit(view);
            // The view is first fitted before the operator's font size reaches it, often at a
            // larger one.
            FontWatch::onFontChange(view, QStringLiteral("columnFitRefit"), [fit] { fit->refit(); }, {view->header()});
            // The sorted column makes room for the arrow; the one sorted before gives it back.
            QObject::connect(view->header(), &QHeaderView::sortIndicatorChanged, fit, [fit] { fit->refit(); });
        }
        return fit;
    }

    // Whether no row of the model shows a text in column.
    bool emptyColumn(int column) const
    {
        const QAbstractItemModel *model = view->model();
        if (!model || column >= model->columnCount())
            return true;
        const int rows = qMin(model->rowCount(), 2000);
        for (int row = 0; row < rows; ++row)
            if (!model->index(row, column).data(Qt::DisplayRole).toString().isEmpty())
                return false;
        return true;
    }

    int needs(int column) const
    {
        if (narrowEmpty.contains(column) && emptyColumn(column))
            return width(view, column, 0, QString());
        int needed = 0;
        if (column < columns.size())
            needed = width(view, column, columns.at(column).first, columns.at(column).second);
        for (auto it = extras.constBegin(); it != extras.constEnd(); ++it)
            if (it.key().first == column)
                needed = qMax(needed, it.value()());
        return needed;
    }

    QList<int> fitted() const
    {
        QList<int> out;
        for (int i = 0; i < columns.size(); ++i)
            out << i;
        for (auto it = extras.constBegin(); it != extras.constEnd(); ++it)
            if (!out.contains(it.key().first))
                out << it.key().first;
        return out;
    }

    // Each fitted column as wide as it needs (or as the operator made it, if wider), and the room
    // the view shows beyond that given to the columns sharing it, in their order, each up to its
    // widest text on one line; a stretched last column keeps what it needs and takes what is left.
    // All at once: a column never shrinks to grow back a moment later under the mouse.
    void refit()
    {
        sharePending = false;
        const int stretched = stretchedColumn();
        QMap<int, int> widths;
        QSet<int> followed;
        // A column still as wide as last given follows the font both ways; one the operator made
        // wider than it needs stays as it is and is no longer ours to follow.
        const auto widthOf = [this, &followed](int column) {
            const int needed = needs(column);
            const int now = view->columnWidth(column);
            const bool ours = !given.contains(column) || given.value(column) == now;
            const int width = ours ? needed : qMax(now, needed);
            if (width == needed)
                followed.insert(column);
            return width;
        };
        for (int column : fitted())
            if (column != stretched)
                widths[column] = widthOf(column);
        share(widths, followed, stretched);
        // A stretched last column last: what the header leaves it once the others have theirs.
        if (stretched >= 0 && fitted().contains(stretched))
            widths[stretched] = widthOf(stretched);
        bool changed = false;
        for (auto it = widths.constBegin(); it != widths.constEnd(); ++it) {
            // The stretched column is measured again: what it needs is what the header leaves it
            // now that the columns before it have their widths.
            const int width = it.key() == stretched ? widthOf(stretched) : it.value();
            if (view->columnWidth(it.key()) != width) {
                view->setColumnWidth(it.key(), width);
                changed = true;
            }
            given[it.key()] = followed.contains(it.key()) ? width : -1;
        }
        // The tree keeps the heights it gave its rows until it lays them out again: rows that wrap
        // are laid out again at their columns' new widths.
        if (changed && view->wordWrap())
            layoutLater();
    }

    void layoutLater()
    {
        if (layoutPending)
            return;
        layoutPending = true;
        QTimer::singleShot(0, this, [this] {
            layoutPending = false;
            view->doItemsLayout();
        });
    }

    // The last column shown when the header stretches it, else -1.
    int stretchedColumn() const
    {
        const QHeaderView *header = view->header();
        if (!header->stretchLastSection())
            return -1;
        for (int visual = header->count() - 1; visual >= 0; --visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                return header->logicalIndex(visual);
        return -1;
    }

    void share(QMap<int, int> &widths, const QSet<int> &followed, int stretched) const
    {
        if (shared.isEmpty() || !view->model())
            return;
        const QHeaderView *header = view->header();
        int used = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            if (column == stretched)
                used += fitted().contains(column) ? needs(column) : header->minimumSectionSize();
            else
                used += widths.value(column, view->columnWidth(column));
        }
        // Room for the scroll bar is kept even while the list is short: a row that grows taller
        // and brings the bar must not take a column's share back.
        int room = view->viewport()->width();
        const QScrollBar *bar = view->verticalScrollBar();
        if (view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(view))
            room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        int spare = room - used;
        for (const auto &column : shared) {
            if (!followed.contains(column.first) || header->isSectionHidden(column.first))
                continue;
            const int more = qMin(textsWidth(view, column.first, column.second()) - widths.value(column.first), spare);
            if (more > 0) {
                widths[column.first] += more;
                spare -= more;
            }
        }
    }

    void shareLater()
    {
        if (shared.isEmpty() || sharePending)
            return;
        sharePending = true;
        QTimer::singleShot(0, this, [this] {
            if (sharePending)
                refit();
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == view->viewport() && event->type() == QEvent::Resize)
            shareLater();
        return false;
    }

    QTreeView *view;
    // The columns sharing the spare width, with the values each can hold.
    QList<QPair<int, std::function<QStringList()>>> shared;
    bool sharePending = false;
    bool layoutPending = false;
    QSet<int> narrowEmpty;
    QList<QPair<int, QString>> columns;
    QMap<QPair<int, QString>, std::function<int()>> extras;
    QMap<int, int> given;
};

// Calls a function whenever a window is shown; a child of owner named name.
class OnShow : public QObject
{
public:
    OnShow(QObject *owner, QWidget *window, const QString &name, std::function<void()> call)
        : QObject(owner), call(std::move(call))
    {
        setObjectName(name);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            call();
        return false;
    }

private:
    std::function<void()> call;
};

} // namespace

void fitToNeed(QTreeView *view, int column, const QString &name, const std::function<int()> &needs)
{
    if (!view || column < 0 || !needs)
        return;
    Fit *fit = Fit::of(view);
    fit->extras[{column, name}] = needs;
    fit->refit();
}

void fitToTexts(QTreeView *view, int column, const QStringList &texts)
{
    fitToTexts(view, column, [texts] { return texts; });
}

void fitToTexts(QTreeView *view, int column, const std::function<QStringList()> &texts)
{
    if (!view || !texts)
        return;
    fitToNeed(view, column, QStringLiteral("texts"), [view, column, texts] { return textsWidth(view, column, texts()); });
}

void fitToTextsOnTwoLines(QTreeView *view, int column, const std::function<QStringList()> &texts, const QString &widest)
{
    if (!view || !texts)
        return;
    const auto onTwoLines = [view](const QStringList &texts) {
        QStringList lines;
        const QFontMetrics metrics = view->fontMetrics();
        for (const QString &text : texts)
            addOnTwoLines(lines, text, metrics);
        return lines;
    };
    if (widest.isEmpty()) {
        fitToTexts(view, column, [texts, onTwoLines] { return onTwoLines(texts()); });
        return;
    }
    fitToNeed(view, column, QStringLiteral("texts"), [view, column, texts, widest, onTwoLines] {
        const int most = textsWidth(view, column, onTwoLines({widest}));
        return qMin(textsWidth(view, column, onTwoLines(texts())), most);
    });
}

void fitToModelTexts(QTreeView *view, int column, bool onTwoLines, const QString &widest)
{
    if (!view || column < 0)
        return;
    fitToNeed(view, column, QStringLiteral("modelTexts"), [view, column, onTwoLines, widest] {
        const QAbstractItemModel *model = view->model();
        if (!model || column >= model->columnCount())
            return 0;
        int most = 0;
        // Enough rows for any list of ours that fits its columns to what it holds.
        const int rows = qMin(model->rowCount(), 2000);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>().resolve(view->font()) : view->font());
            QStringList lines;
            if (onTwoLines)
                addOnTwoLines(lines, text, metrics);
            else
                lines << text;
            for (const QString &line : qAsConst(lines))
                most = qMax(most, cellTextWidth(view, view->style(), line, metrics));
        }
        if (widest.isEmpty())
            return most;
        QStringList usual;
        if (onTwoLines)
            addOnTwoLines(usual, widest, view->fontMetrics());
        else
            usual << widest;
        return qMin(most, textsWidth(view, column, usual));
    });
    // Refitted as the rows change: a guard per view keeps one set of connections.
    const QString guard = QStringLiteral("columnFitModelTexts");
    QAbstractItemModel *model = view->model();
    auto *watch = view->findChild<QObject *>(guard, Qt::FindDirectChildrenOnly);
    if (watch && watch->property("model").value<QObject *>() == model)
        return;
    delete watch;
    if (!model)
        return;
    watch = new QObject(view);
    watch->setObjectName(guard);
    watch->setProperty("model", QVariant::fromValue<QObject *>(model));
    // Once for a load of many rows, after it; a list that wraps lays its rows out again at the
    // widths it then has.
    const auto again = [view, watch] {
        if (watch->property("pending").toBool())
            return;
        watch->setProperty("pending", true);
        QTimer::singleShot(0, watch, [view, watch] {
            watch->setProperty("pending", false);
            refit(view);
            if (view->wordWrap())
                view->doItemsLayout();
        });
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, watch, again);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, watch, again);
    QObject::connect(model, &QAbstractItemModel::dataChanged, watch, again);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, watch, again);
}

void narrowWhileEmpty(QTreeView *view, int column)
{
    if (!view || column < 0)
        return;
    Fit *fit = Fit::of(view);
    fit->narrowEmpty.insert(column);
    const QString guard = QStringLiteral("columnFitNarrowEmpty");
    QAbstractItemModel *model = view->model();
    if (model && !view->findChild<QObject *>(guard, Qt::FindDirectChildrenOnly)) {
        auto *watch = new QObject(view);
        watch->setObjectName(guard);
        const auto again = [fit] { fit->refit(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, watch, again);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, watch, again);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, watch, again);
        QObject::connect(model, &QAbstractItemModel::dataChanged, watch, again);
    }
    fit->refit();
}

void refit(QTreeView *view)
{
    if (view)
        Fit::of(view)->refit();
}

void fitColumns(QTreeView *view, const QList<QPair<int, QString>> &columns)
{
    if (!view)
        return;
    Fit *fit = Fit::of(view);
    fit->columns = columns;
    // New columns are given their widths afresh (a model's columns may have changed).
    fit->given.clear();
    fit->refit();
}

int needs(const QTreeView *view, int column)
{
    if (!view)
        return 0;
    auto *fit = dynamic_cast<Fit *>(view->findChild<QObject *>(QStringLiteral("columnFit"), Qt::FindDirectChildrenOnly));
    return fit ? fit->needs(column) : view->columnWidth(column);
}

void shareToTexts(QTreeView *view, const QList<QPair<int, std::function<QStringList()>>> &columns)
{
    if (!view)
        return;
    Fit *fit = Fit::of(view);
    const bool first = fit->shared.isEmpty();
    fit->shared = columns;
    if (first && !columns.isEmpty()) {
        view->viewport()->installEventFilter(fit);
        const auto later = [fit] { fit->shareLater(); };
        QObject::connect(view->header(), &QHeaderView::sectionResized, fit, later);
        if (QAbstractItemModel *model = view->model()) {
            QObject::connect(model, &QAbstractItemModel::modelReset, fit, later);
            QObject::connect(model, &QAbstractItemModel::rowsInserted, fit, later);
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, fit, later);
            QObject::connect(model, &QAbstractItemModel::dataChanged, fit, later);
            QObject::connect(model, &QAbstractItemModel::layoutChanged, fit, later);
        }
    }
    fit->shareLater();
}

void keepInSight(QTreeView *view, const QList<QPair<int, QString>> &columns, bool withinScreen)
{
    if (!view)
        return;
    // From what each column needs, not from the sections: the operator's wider column scrolls,
    // it does not widen the window.
    const auto apply = [view, columns, withinScreen] {
        int total = 2 * view->frameWidth();
        // A list longer than its room shows its scroll bar beside the columns.
        if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && view->verticalScrollBar()->maximum() > 0)
            total += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
        for (int i = 0; i < columns.size(); ++i)
            if (!view->isColumnHidden(i))
                total += qMax(view->header()->minimumSectionSize(),
                              qMax(width(view, i, columns.at(i).first, columns.at(i).second), needs(view, i)));
        view->setMinimumWidth(total);
        QWidget *window = view->window();
        if (withinScreen && window != view) {
            // The layouts between keep the least sizes they last measured until told.
            const auto tell = [view, window] {
                for (QWidget *w = view->parentWidget(); w && w != window; w = w->parentWidget())
                    w->updateGeometry();
            };
            tell();
            const int over = window->minimumSizeHint().width() - WindowRoom::room(window).width();
            if (over > 0) {
                view->setMinimumWidth(qMax(view->minimumSizeHint().width(), total - over));
                tell();
            }
            // A window shown at the list's whole width comes back inside its screen.
            if (window->isVisible()) {
                if (window->layout())
                    window->layout()->activate();
                WindowRoom::keepInside(window);
            }
        }
    };
    apply();
    FontWatch::onFontChange(view, QStringLiteral("columnFitInSight"), apply, {view->header()});
    // The window's other widgets take the operator's font as it is first shown, after the list.
    if (withinScreen && view->window() != view
        && !view->findChild<QObject *>(QStringLiteral("columnFitInSightShown"), Qt::FindDirectChildrenOnly))
        new OnShow(view, view->window(), QStringLiteral("columnFitInSightShown"), apply);
    if (!view->findChild<QObject *>(QStringLiteral("columnFitInSightSort"), Qt::FindDirectChildrenOnly)) {
        auto *sorted = new QObject(view);
        sorted->setObjectName(QStringLiteral("columnFitInSightSort"));
        QObject::connect(view->header(), &QHeaderView::sortIndicatorChanged, sorted, apply);
        // The list grows past its room or shrinks back into it.
        QObject::connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, sorted, apply);
        // A column fitted to what the rows hold needs more once they are in.
        if (QAbstractItemModel *model = view->model()) {
            QObject::connect(model, &QAbstractItemModel::modelReset, sorted, apply);
            QObject::connect(model, &QAbstractItemModel::rowsInserted, sorted, apply);
            QObject::connect(model, &QAbstractItemModel::dataChanged, sorted, apply);
        }
    }
}

} // namespace ColumnFit
