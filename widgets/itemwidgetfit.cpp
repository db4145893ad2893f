#include "itemwidgetfit.h"

#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace ItemWidgetFit {

namespace {

const char *const fitterName = "itemWidgetFit";

class Fitter : public QObject
{
public:
    explicit Fitter(QListWidget *list) : QObject(list), m_list(list)
    {
        setObjectName(QLatin1String(fitterName));
        m_later.setSingleShot(true);
        m_later.setInterval(0);
        connect(&m_later, &QTimer::timeout, this, &Fitter::fit);
        list->viewport()->installEventFilter(this);
        QAbstractItemModel *model = list->model();
        const auto later = [this] { m_later.start(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::rowsMoved, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
    }

    // Runs again while fitting changed the room (a scroll bar came or went), a few times at most.
    void fit()
    {
        if (m_fitting) {
            m_again = true;
            return;
        }
        m_fitting = true;
        for (int pass = 0; pass < 3; ++pass) {
            m_again = false;
            apply();
            if (!m_again)
                break;
        }
        m_fitting = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_list->viewport()) {
            if (event->type() == QEvent::Resize)
                fit();
        } else if (event->type() == QEvent::LayoutRequest) {
            // A card's texts or font changed: its height at the list's width may have too.
            m_later.start();
        }
        return false;
    }

private:
    void apply()
    {
        QList<QWidget *> widgets;
        for (int i = 0; i < m_list->count(); ++i) {
            if (QWidget *w = m_list->itemWidget(m_list->item(i))) {
                w->installEventFilter(this);
                widgets << w;
            }
        }
        if (widgets.isEmpty())
            return;
        int least = 0;
        for (const QWidget *w : qAsConst(widgets))
            least = qMax(least, w->minimumSizeHint().width());
        // The vertical scroll bar's room is kept: more cards than the list shows take it.
        const int frame = 2 * m_list->frameWidth();
        const int bar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list->verticalScrollBar());
        m_list->setMinimumWidth(least + frame + bar);

        const int width = qMax(least, m_list->viewport()->width());
        int height = 0;
        for (const QWidget *w : qAsConst(widgets)) {
            const int needs = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
            height = qMax(height, qMax(needs, w->minimumSizeHint().height()));
        }
        const QSize size(width, height);
        bool changed = false;
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem *item = m_list->item(i);
            if (item->sizeHint() != size) {
                item->setSizeHint(size);
                changed = true;
            }
        }
        // A list view lays its items out again only when asked.
        if (changed)
            m_list->doItemsLayout();
    }

    QListWidget *m_list;
    QTimer m_later;
    bool m_fitting = false;
    bool m_again = false;
};

} // namespace

void keepFitted(QListWidget *list)
{
    if (!list)
        return;
    // Fitter has no meta-object of its own: it is found by its name.
    QObject *found = list->findChild<QObject *>(QLatin1String(fitterName), Qt::FindDirectChildrenOnly);
    auto *fitter = found ? static_cast<Fitter *>(found) : new Fitter(list);
    fitter->fit();
}

} // namespace ItemWidgetFit
