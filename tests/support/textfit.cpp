#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace TextFit {

namespace {

QString describe(const QWidget *w, const QString &text, int has, int needs)
{
    QString name = w->objectName();
    if (name.isEmpty() && w->parentWidget())
        name = w->parentWidget()->objectName() + QStringLiteral("/…");
    return QStringLiteral("%1 (%2) \"%3\": %4 < %5")
        .arg(name, QString::fromLatin1(w->metaObject()->className()), QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))
        .arg(has)
        .arg(needs);
}

// How much of the widget's width the operator sees: its parents clip it, except a scroll area,
// whose content is reached by scrolling.
int shownWidth(const QWidget *w, const QWidget *root)
{
    QRect r = w->rect();
    const QWidget *child = w;
    for (const QWidget *p = w->parentWidget(); p && child != root; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        if (qobject_cast<const QAbstractScrollArea *>(p->parentWidget()) && p->objectName() == QLatin1String("qt_scrollarea_viewport"))
            break;
        r = r.intersected(p->rect());
        if (r.isEmpty())
            return 0;
    }
    return r.width();
}

int textWidth(const QFontMetrics &fm, const QString &text)
{
    return fm.size(Qt::TextShowMnemonic, text).width();
}

void checkLabel(const QLabel *l, const QWidget *root, QStringList &cut)
{
    if (l->text().isEmpty() || (l->pixmap() && !l->pixmap()->isNull()))
        return;
    if (l->wordWrap()) {
        const int needs = l->heightForWidth(l->width());
        if (needs > l->height())
            cut << describe(l, l->text(), l->height(), needs) + QStringLiteral(" (height)");
        return;
    }
    const int needs = l->sizeHint().width();
    const int has = qMin(l->width(), shownWidth(l, root));
    if (has < needs)
        cut << describe(l, l->text(), has, needs);
}

void checkButton(const QAbstractButton *b, const QWidget *root, QStringList &cut)
{
    if (b->text().isEmpty())
        return;
    int needs = 0;
    if (qobject_cast<const QPushButton *>(b)) {
        // The text and icon with the button's frame, without the style's smallest button width.
        const QStyle *s = b->style();
        needs = textWidth(b->fontMetrics(), b->text()) + s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
                + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        if (!b->icon().isNull())
            needs += b->iconSize().width() + 4;
    } else {
        needs = b->sizeHint().width();
    }
    const int has = qMin(b->width(), shownWidth(b, root));
    if (has < needs)
        cut << describe(b, b->text(), has, needs);
}

void checkGroupBox(const QGroupBox *g, const QWidget *root, QStringList &cut)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    opt.lineWidth = 1;
    opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const int needs = label.left() + textWidth(g->fontMetrics(), g->title());
    const int has = qMin(g->width(), shownWidth(g, root));
    if (has < needs)
        cut << describe(g, g->title(), has, needs);
}

void checkTabBar(const QTabBar *bar, QStringList &cut)
{
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        int needs = textWidth(bar->fontMetrics(), bar->tabText(i)) + space;
        if (!bar->tabIcon(i).isNull())
            needs += bar->iconSize().width() + 4;
        const int has = bar->tabRect(i).width();
        if (has > 0 && has < needs)
            cut << describe(bar, bar->tabText(i), has, needs) + QStringLiteral(" (tab %1)").arg(i);
    }
}

void checkHeader(const QHeaderView *h, QStringList &cut)
{
    if (h->orientation() != Qt::Horizontal || !h->model())
        return;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int logical = 0; logical < h->count(); ++logical) {
        if (h->isSectionHidden(logical) || h->sectionSize(logical) == 0)
            continue;
        const QString text = h->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        const QVariant fontData = h->model()->headerData(logical, Qt::Horizontal, Qt::FontRole);
        const QFont font = fontData.isValid() ? fontData.value<QFont>() : h->font();
        int needs = QFontMetrics(font).size(0, text).width() + 2 * margin;
        // The sort arrow takes half the header's height and two margins from the sorted
        // section's text.
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == logical)
            needs += h->height() / 2 + 2 * margin;
        const int has = h->sectionSize(logical);
        if (has < needs)
            cut << describe(h, text, has, needs) + QStringLiteral(" (column %1)").arg(logical);
    }
}

// The text an edit field shows, or for an empty one a usual value: a date edit's format applied
// to a wide date and time, a line edit's placeholder.
QString editText(const QLineEdit *e, const QWidget *owner)
{
    QString text = e->displayText();
    if (auto *dates = qobject_cast<const QDateTimeEdit *>(owner)) {
        // The date changes every day: a wide one (two-digit day, long month and weekday names).
        const QString usual = dates->locale().toString(QDateTime(QDate(2026, 9, 30), QTime(23, 58, 58)), dates->displayFormat());
        if (e->fontMetrics().horizontalAdvance(usual) > e->fontMetrics().horizontalAdvance(text))
            text = usual;
    }
    if (text.isEmpty())
        text = e->placeholderText();
    return text;
}

// A line edit, also the one inside a spin box, date edit or editable combo box: the room its
// frame and margins leave for the text against the width of the text.
void checkLineEdit(const QLineEdit *e, const QWidget *root, QStringList &cut)
{
    const QWidget *parent = e->parentWidget();
    const bool inner = qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent);
    const QWidget *owner = inner ? parent : e;
    const QString text = editText(e, owner);
    if (text.isEmpty())
        return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins margins = e->textMargins();
    // QLineEdit keeps two pixels either side of its text.
    const int room = contents.width() - margins.left() - margins.right() - 4;
    const int has = room - (e->width() - qMin(e->width(), shownWidth(e, root)));
    const int needs = e->fontMetrics().horizontalAdvance(text);
    if (has < needs)
        cut << describe(owner, text, has, needs);
}

// The top rows of a tree that wraps its cells' text: a cell whose text, wrapped at its column's
// width, is taller than its row is cut.
void checkWrappedCells(const QTreeView *view, QStringList &cut)
{
    const QHeaderView *header = view->header();
    QAbstractItemDelegate *delegate = view->itemDelegate();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
                continue;
            const QModelIndex index = view->model()->index(row, logical);
            const QRect cell = view->visualRect(index);
            if (!cell.isValid())
                continue;
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.font = view->font();
            option.features = QStyleOptionViewItem::WrapText;
            // The style wraps at the rect's width only where the rect is valid.
            option.rect = QRect(0, 0, header->sectionSize(logical), 1);
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            const int needs = delegate->sizeHint(option, index).height();
            if (cell.height() < needs)
                cut << describe(view, index.data().toString(), cell.height(), needs)
                           + QStringLiteral(" (height of row %1, column %2)").arg(row).arg(logical);
        }
    }
}

// The cells in sight: a column narrower than its widest shown value cuts that value.
void checkCells(const QAbstractItemView *view, QStringList &cut)
{
    const QHeaderView *header = nullptr;
    if (auto *table = qobject_cast<const QTableView *>(view))
        header = table->horizontalHeader();
    else if (auto *tree = qobject_cast<const QTreeView *>(view))
        header = tree->header();
    if (!header || !view->model() || view->model()->rowCount() == 0)
        return;
    const bool grid = qobject_cast<const QTableView *>(view) && static_cast<const QTableView *>(view)->showGrid();
    if (auto *tree = qobject_cast<const QTreeView *>(view); tree && tree->wordWrap()) {
        checkWrappedCells(tree, cut);
        return;
    }
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        const int needs = view->sizeHintForColumn(logical) - (grid ? 1 : 0);
        const int has = header->sectionSize(logical);
        if (has < needs) {
            const QString title = view->model()->headerData(logical, Qt::Horizontal).toString();
            cut << describe(view, title, has, needs) + QStringLiteral(" (cells of column %1)").arg(logical);
        }
    }
}

// A list without a header (such as a list of cards): its items wider than the room it shows
// them in, or an item's widget squeezed narrower than its layout allows (its right part, the
// buttons of a card, then lies over its neighbours or outside the item).
void listSideways(const QAbstractItemView *view, QStringList &wide)
{
    const int room = view->viewport()->width();
    const int beyond = view->horizontalScrollBar()->maximum();
    if (beyond > 0)
        wide << QStringLiteral("%1 (%2) items %3 > %4")
                    .arg(view->objectName(), QString::fromLatin1(view->metaObject()->className()))
                    .arg(room + beyond)
                    .arg(room);
    for (const QWidget *item : view->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!item->isVisibleTo(view))
            continue;
        const int needs = item->minimumSizeHint().width();
        if (item->width() < needs)
            wide << QStringLiteral("%1 (%2) item %3 squeezed: %4 < %5")
                        .arg(view->objectName(), QString::fromLatin1(view->metaObject()->className()),
                             QString::fromLatin1(item->metaObject()->className()))
                        .arg(item->width())
                        .arg(needs);
    }
}

} // namespace

void showOnScreen(QWidget *window, const QSize &screen)
{
    window->ensurePolished();
    const QSize wanted = window->sizeHint().expandedTo(window->minimumSizeHint()).expandedTo(window->size());
    window->resize(wanted.boundedTo(screen).expandedTo(window->minimumSize()));
    window->show();
    QTest::qWaitForWindowExposed(window);
    QCoreApplication::processEvents();
}

QStringList cutTexts(const QWidget *root)
{
    QStringList cut;
    QList<const QWidget *> widgets{root};
    for (QWidget *w : root->findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(label, root, cut);
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(button, root, cut);
        else if (auto *box = qobject_cast<const QGroupBox *>(w))
            checkGroupBox(box, root, cut);
        else if (auto *edit = qobject_cast<const QLineEdit *>(w))
            checkLineEdit(edit, root, cut);
        else if (auto *bar = qobject_cast<const QTabBar *>(w))
            checkTabBar(bar, cut);
        else if (auto *header = qobject_cast<const QHeaderView *>(w))
            checkHeader(header, cut);
        else if (auto *view = qobject_cast<const QAbstractItemView *>(w))
            checkCells(view, cut);
    }
    return cut;
}

QStringList sidewaysScrolls(const QWidget *root)
{
    QStringList wide;
    for (const QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        if (!view->isVisibleTo(root) || !view->model())
            continue;
        const QHeaderView *header = nullptr;
        if (auto *table = qobject_cast<const QTableView *>(view))
            header = table->horizontalHeader();
        else if (auto *tree = qobject_cast<const QTreeView *>(view))
            header = tree->header();
        if (!header) {
            listSideways(view, wide);
            continue;
        }
        // A stretched last column only fills what is left: past the room it keeps its own width.
        QStringList titles;
        for (int logical = 0; logical < header->count(); ++logical)
            if (!header->isSectionHidden(logical))
                titles << view->model()->headerData(logical, Qt::Horizontal).toString();
        const int columns = header->length();
        const int room = view->viewport()->width();
        if (columns > room)
            wide << QStringLiteral("%1 (%2) columns %3 > %4: %5")
                        .arg(view->objectName(), QString::fromLatin1(view->metaObject()->className()))
                        .arg(columns)
                        .arg(room)
                        .arg(titles.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    return wide;
}

QStringList untranslatedTexts(const QWidget *root, const QStringList &data)
{
    QStringList texts;
    auto note = [&](const QObject *o, const QString &text) {
        static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
        if (!text.contains(cyrillic))
            return;
        for (const QString &d : data)
            if (text.contains(d))
                return;
        texts << QStringLiteral("%1 (%2) \"%3\"").arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()), text);
    };
    QList<const QWidget *> widgets{root};
    for (QWidget *w : root->findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        if (w != root && !w->isVisibleTo(root) && !qobject_cast<const QMenu *>(w))
            continue;
        if (auto *label = qobject_cast<const QLabel *>(w))
            note(w, label->text());
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            note(w, button->text());
        else if (auto *box = qobject_cast<const QGroupBox *>(w))
            note(w, box->title());
        else if (auto *bar = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                note(w, bar->tabText(i));
        } else if (auto *header = qobject_cast<const QHeaderView *>(w)) {
            if (header->model() && header->orientation() == Qt::Horizontal)
                for (int i = 0; i < header->count(); ++i)
                    if (!header->isSectionHidden(i))
                        note(w, header->model()->headerData(i, Qt::Horizontal).toString());
        } else if (auto *menu = qobject_cast<const QMenu *>(w)) {
            note(w, menu->title());
            for (const QAction *a : menu->actions())
                note(a, a->text());
        }
    }
    return texts;
}

void addLanguageRows()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ru") << QStringLiteral("ru");
    QTest::newRow("en") << QStringLiteral("en");
}

void addFitRows()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("fontSize");
    for (const char *language : {"ru", "en"}) {
        QTest::newRow(language) << QString::fromLatin1(language) << defaultFontSize();
        QTest::addRow("%s %dpt", language, largeFontSize()) << QString::fromLatin1(language) << largeFontSize();
    }
}

void addFitRows(const QStringList &forms)
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("fontSize");
    for (const QString &form : forms) {
        for (const char *language : {"ru", "en"}) {
            QTest::addRow("%s %s", qPrintable(form), language) << form << QString::fromLatin1(language) << defaultFontSize();
            QTest::addRow("%s %s %dpt", qPrintable(form), language, largeFontSize())
                << form << QString::fromLatin1(language) << largeFontSize();
        }
    }
}

QString pictureName(const QString &form, const QString &language, int fontSize)
{
    QString name = form + QLatin1Char('-') + language;
    if (fontSize != defaultFontSize())
        name += QStringLiteral("-%1pt").arg(fontSize);
    return name;
}

QStringList checkForm(QWidget *form, const QString &name, const QString &language, int fontSize)
{
    form->ensurePolished();
    const QSize screen = fontSize > defaultFontSize() ? screenSize().expandedTo(form->minimumSizeHint()) : screenSize();
    showOnScreen(form, screen);
    const QStringList cut = cutTexts(form);
    saveScreenshot(form, pictureName(name, language, fontSize));
    return cut;
}

QByteArray report(const QStringList &cut)
{
    return (QStringLiteral("cut texts:\n  ") + cut.join(QStringLiteral("\n  "))).toUtf8();
}

Language::Language(const QString &code)
{
    if (code == QLatin1String("ru")) {
        m_ok = true;
        return;
    }
    m_ok = m_translator.load(QStringLiteral("lapvane_") + code, QStringLiteral(LAPVANE_BIN_DIR "/translations"));
    if (m_ok)
        m_installed = QCoreApplication::installTranslator(&m_translator);
}

Language::~Language()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

Row::Row()
    : language(*static_cast<QString *>(QTest::qData("language", qMetaTypeId<QString>())))
    , fontSize(*static_cast<int *>(QTest::qData("fontSize", qMetaTypeId<int>())))
    , m_installed(language)
    , m_font(fontSize)
{
}

QStringList checkForm(QWidget *form, const QString &name, const Row &row)
{
    return checkForm(form, name, row.language, row.fontSize);
}

FontSize::FontSize(int points) : m_before(qApp->styleSheet())
{
    qApp->setStyleSheet(QStringLiteral("QWidget{font-size:%1pt;}").arg(points));
}

FontSize::~FontSize()
{
    qApp->setStyleSheet(m_before);
}

bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_TESTS_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace TextFit
