/*
 * Finds texts a form shows cut, by comparing the room a widget gives its text with the room the
 * text needs, and returns one readable line per fault. cutTexts() walks the widget tree and hands
 * each visible widget to the check for its class; sidewaysScrolls() reports content wider than its
 * viewport. Cells are painted by their own delegates onto a surface that records rectangles, not
 * pixels. checkPages() repeats the checks on each tab that walkPages() opens. Sizes mean something
 * only after layout, so showOnScreen() or settle() has to run before a check.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace TextFit {

namespace {

// Builds one report line, such as: okButton (QPushButton) "Save": 40 < 52. A widget without a name
// goes by its parent's name and "/…". checkPages() drops repeats by comparing these lines, so the
// same fault must always give the same text.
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
    // The rectangle starts in the widget's own coordinates and is moved into each parent's in
    // turn. A widget 100 wide at x = 50 in a parent 120 wide keeps 50..120, so 70 is shown.
    QRect r = w->rect();
    const QWidget *child = w;
    // The loop ends once root itself has clipped; what lies above root does not count.
    for (const QWidget *p = w->parentWidget(); p && child != root; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        // From the viewport upwards nothing clips any more, so the width left at this point is the
        // answer.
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
    // The mnemonic flag keeps the "&" out of the width: "&Save" is as wide as "Save". A text of
    // several lines counts with its widest one.
    return fm.size(Qt::TextShowMnemonic, text).width();
}

void checkLabel(const QLabel *l, const QWidget *root, QStringList &cut)
{
    // A label with a picture shows no text, and an empty one has nothing to cut.
    if (l->text().isEmpty() || (l->pixmap() && !l->pixmap()->isNull()))
        return;
    // A wrapped label is never too narrow for a whole line; it runs out of height instead. At its
    // present width it may need 48 px for three lines while the layout gives it 32, and that is
    // reported.
    if (l->wordWrap()) {
        const int needs = l->heightForWidth(l->width());
        if (needs > l->height())
            cut << describe(l, l->text(), l->height(), needs) + QStringLiteral(" (height)");
        return;
    }
    // The size hint holds the label's margins and indent as well as the text. The smaller of own
    // and shown width counts, so a label wide enough but clipped by a parent is found too.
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
    // Only push buttons are measured by hand: their size hint may carry a minimum width from the
    // style, which would report short texts that fit well.
    if (qobject_cast<const QPushButton *>(b)) {
        // The text and icon with the button's frame, without the style's smallest button width.
        const QStyle *s = b->style();
        needs = textWidth(b->fontMetrics(), b->text()) + s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
                + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        if (!b->icon().isNull())
            needs += b->iconSize().width() + 4;
    } else {
        // Check boxes, radio buttons and tool buttons need room for more than text, such as an
        // indicator, and their size hint includes it.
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
    // The option is filled by hand because the group box's own initStyleOption() is protected.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    // Naming the check box makes the style place the title to the right of it. Without that a
    // checkable box would be measured with too much room.
    opt.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    opt.lineWidth = 1;
    opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The title's left edge stands for the frame and check box before it: a title 90 wide that
    // starts at 20 needs 110.
    const int needs = label.left() + textWidth(g->fontMetrics(), g->title());
    const int has = qMin(g->width(), shownWidth(g, root));
    if (has < needs)
        cut << describe(g, g->title(), has, needs);
}

void checkTabBar(const QTabBar *bar, QStringList &cut)
{
    // The style's space around a tab's text is part of the need, since the tab's rectangle
    // measured below includes it.
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        int needs = textWidth(bar->fontMetrics(), bar->tabText(i)) + space;
        if (!bar->tabIcon(i).isNull())
            needs += bar->iconSize().width() + 4;
        // The tab's own rectangle is the measure, not what the bar's parents show of it. A tab of
        // zero width is passed over as not laid out.
        const int has = bar->tabRect(i).width();
        if (has > 0 && has < needs)
            cut << describe(bar, bar->tabText(i), has, needs) + QStringLiteral(" (tab %1)").arg(i);
    }
}

void checkHeader(const QHeaderView *h, QStringList &cut)
{
    // A vertical header is left out, and without a model there are no titles to read.
    if (h->orientation() != Qt::Horizontal || !h->model())
        return;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int logical = 0; logical < h->count(); ++logical) {
        if (h->isSectionHidden(logical) || h->sectionSize(logical) == 0)
            continue;
        const QString text = h->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        // The model may give a title its own font, a bold one for instance, which is wider than
        // the header's.
        const QVariant fontData = h->model()->headerData(logical, Qt::Horizontal, Qt::FontRole);
        const QFont font = fontData.isValid() ? fontData.value<QFont>() : h->font();
        // Flag 0 counts an "&" like any other character and keeps line breaks, so the widest line
        // decides. With a margin of 4 a title of 60 needs 68; as the sorted column in a header 24
        // high it needs 12 + 8 more, so 88.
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
    // The displayed text, not the stored one: a password field is measured by its mask characters.
    QString text = e->displayText();
    if (auto *dates = qobject_cast<const QDateTimeEdit *>(owner)) {
        // The date changes every day: a wide one (two-digit day, long month and weekday names).
        const QString usual = dates->locale().toString(QDateTime(QDate(2026, 9, 30), QTime(23, 58, 58)), dates->displayFormat());
        // The usual date replaces the current one only when it is wider, so a field is never
        // judged by a text narrower than what it shows now.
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
    // Spin boxes, date fields and editable combo boxes hold a line edit of their own. The report
    // then names the outer widget, which is the one a reader can find in the form.
    const bool inner = qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent);
    const QWidget *owner = inner ? parent : e;
    const QString text = editText(e, owner);
    if (text.isEmpty())
        return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    // The style takes its frame and margins from this rectangle, so it has to be the contents
    // rectangle and not the option's default.
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins margins = e->textMargins();
    // QLineEdit keeps two pixels either side of its text.
    const int room = contents.width() - margins.left() - margins.right() - 4;
    // What the parents hide is taken off the room: with 90 of room in a field 100 wide of which 80
    // shows, 70 is left.
    const int has = room - (e->width() - qMin(e->width(), shownWidth(e, root)));
    // A spin box or date field keeps a space after its text, as Qt sizes one: a text that reaches
    // its buttons or arrow reads as run into them.
    const bool field = qobject_cast<const QAbstractSpinBox *>(owner);
    const int needs = e->fontMetrics().horizontalAdvance(field ? text + QLatin1Char(' ') : text);
    if (has < needs)
        cut << describe(owner, text, has, needs);
}

// A choice that is not edited: its current entry against the room its field leaves beside the
// arrow (the style clips what does not fit).
void checkComboBox(const QComboBox *c, const QWidget *root, QStringList &cut)
{
    // An editable box is measured through its line edit, which cutTexts() meets as a child widget.
    if (c->isEditable() || c->currentText().isEmpty())
        return;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.frame = c->hasFrame();
    opt.currentText = c->currentText();
    opt.currentIcon = c->itemIcon(c->currentIndex());
    opt.iconSize = c->iconSize();
    // The style says where the text goes once frame and arrow have their place. Its answer depends
    // on the option, so editable and frame are set before the call.
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    int needs = c->fontMetrics().horizontalAdvance(opt.currentText) + 2;
    if (!opt.currentIcon.isNull())
        needs += opt.iconSize.width() + 4;
    // As in checkLineEdit(), the part of the box hidden by its parents comes off the field.
    const int has = field.width() - (c->width() - qMin(c->width(), shownWidth(c, root)));
    if (has < needs)
        cut << describe(c, opt.currentText, has, needs);
}

// The top rows of a tree that wraps its cells' text: a cell whose text, wrapped at its column's
// width, is taller than its row is cut.
void checkWrappedCells(const QTreeView *view, QStringList &cut)
{
    const QHeaderView *header = view->header();
    QAbstractItemDelegate *delegate = view->itemDelegate();
    // Only top-level rows are visited; the children of an expanded row are not measured.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
                continue;
            const QModelIndex index = view->model()->index(row, logical);
            const QRect cell = view->visualRect(index);
            // The view gives an invalid rectangle for a cell it does not lay out, and that has no
            // height to compare.
            if (!cell.isValid())
                continue;
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.font = view->font();
            option.features = QStyleOptionViewItem::WrapText;
            // The style wraps at the rect's width only where the rect is valid.
            option.rect = QRect(0, 0, header->sectionSize(logical), 1);
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            // The delegate is asked for the height of the text wrapped at the column's width. If
            // it says 34 and the row is 17 high, the second line is cut.
            const int needs = delegate->sizeHint(option, index).height();
            if (cell.height() < needs)
                cut << describe(view, index.data().toString(), cell.height(), needs)
                           + QStringLiteral(" (height of row %1, column %2)").arg(row).arg(logical);
        }
    }
}

// What a delegate paints into a cell: each run of text where it lands, and each picture.
class PaintedItems : public QPaintEngine
{
public:
    // Rectangles are in device coordinates, after the painter's transform, so they can be compared
    // directly with the view's visualRect().
    struct Item
    {
        QRectF rect;
        QString text; // empty for a picture
    };

    // Claiming every feature makes QPainter hand its calls over as they are, without emulating
    // some of them first. That leaves transforms to the engine, which is why each recorded
    // rectangle is mapped here.
    PaintedItems() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // A false result would keep QPainter from becoming active, and nothing would be recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
    {
        // The empty text is what marks an item as a picture; checkPaintedCells() tells the two
        // kinds apart by it alone.
        items.append({painter()->combinedTransform().mapRect(r), QString()});
    }
    void drawTextItem(const QPointF &p, const QTextItem &ti) override
    {
        // The point is the left end of the baseline, so the box starts one ascent higher: baseline
        // 20, ascent 12 and descent 4 give 8..24.
        const QRectF run(p.x(), p.y() - ti.ascent(), ti.width(), ti.ascent() + ti.descent());
        items.append({painter()->combinedTransform().mapRect(run), ti.text()});
    }
    // Lines, fills and frames are no text.
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    // Leaves no item, unlike drawPixmap(): a tiled pixmap does not count as a picture beside a
    // text.
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        items.append({painter()->combinedTransform().mapRect(r), QString()});
    }

    QList<Item> items;
};

// A surface of the view's own resolution that only records what is painted on it.
class CellSurface : public QPaintDevice
{
public:
    // Keeps only the pointer, so the widget must outlive the surface.
    explicit CellSurface(const QWidget *like) : like(like) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    // Hands over the items and empties the engine, so the next cell painted on the same surface
    // starts with none.
    QList<PaintedItems::Item> take()
    {
        QList<PaintedItems::Item> out;
        out.swap(engine.items);
        return out;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            // Far larger than a view, so that painting at the cells' real positions stays within
            // the device.
            return 100000;
        case PdmWidthMM:
        case PdmHeightMM:
            // The width in millimetres is pixels * 25.4 / dpi in whole numbers: at 96 dpi 25400000
            // / 960 gives 26458. It has to agree with the dpi below, since fonts given in points
            // are sized by the resolution.
            return 100000 * 254 / (10 * like->logicalDpiX());
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return like->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return like->logicalDpiY();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            // A ratio of 1 keeps recorded coordinates in the same logical pixels as the view's
            // geometry, also on a scaled screen.
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget *like;
    // Mutable because paintEngine() is const but has to return an engine that can be changed.
    mutable PaintedItems engine;
};

// The cells in sight as their delegate paints them: a text elided or reaching past its cell is
// cut; a text or picture the delegate paints beside the cell's own text (a change of position
// beside the position, a flag) that touches it runs into it.
void checkPaintedCells(const QAbstractItemView *view, const QHeaderView *header, QStringList &cut)
{
    QAbstractItemModel *model = view->model();
    const QRect sight = view->viewport()->rect();
    CellSurface surface(view);
    const QChar ellipsis(0x2026);
    // One entry per column and fault, with the number of rows that show it.
    QList<QPair<QString, QString>> found; // key, first entry
    QHash<QString, int> rows;
    // Keeps the wording of the first case and only counts later ones under the same key, such as
    // "3elides" for column 3. A fault in every row of a long list thus gives one line.
    const auto note = [&](int column, const char *kind, const QString &entry) {
        const QString key = QString::number(column) + QLatin1String(kind);
        if (!rows.contains(key))
            found.append({key, entry});
        ++rows[key];
    };
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex first = model->index(row, 0);
        // The first column's cell stands for the whole row when deciding whether the row is in
        // sight.
        const QRect rowRect = view->visualRect(first);
        // Rows lie from top to bottom, so the first one below the viewport ends the search. Rows
        // above it are only skipped, as later ones may still be in sight.
        if (rowRect.isValid() && rowRect.top() > sight.bottom())
            break;
        if (!rowRect.isValid() || rowRect.bottom() < sight.top())
            continue;
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
                continue;
            const QModelIndex index = model->index(row, logical);
            const QRect cell = view->visualRect(index);
            if (!cell.isValid() || !cell.intersects(sight))
                continue;
            // The delegate sees only this option, not the view's state, so what affects the text
            // has to be copied: font, rectangle, elide mode, icon size and wrapping. Leaving one
            // out would measure another picture than the one on screen.
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.widget = view;
            option.font = view->font();
            option.rect = cell;
            option.state |= QStyle::State_Enabled;
            option.textElideMode = view->textElideMode();
            option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            if (auto *tree = qobject_cast<const QTreeView *>(view); tree && tree->wordWrap())
                option.features |= QStyleOptionViewItem::WrapText;
            {
                // The block ends the painter before the items are taken and before the next cell
                // opens a painter on the same surface; a device takes one at a time.
                QPainter painter(&surface);
                painter.setFont(option.font);
                view->itemDelegate(index)->paint(&painter, option, index);
            }
            const QString own = index.data(Qt::DisplayRole).toString();
            const QString title = model->headerData(logical, Qt::Horizontal).toString();
            const auto where = [&](const QString &what) {
                return QStringLiteral("%1 (%2) \"%3\" %4 (row %5, column %6)")
                    .arg(view->objectName(), QString::fromLatin1(view->metaObject()->className()),
                         QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')), what)
                    .arg(row)
                    .arg(logical);
            };
            // The cell's own text may arrive in several runs, one per wrapped line for example.
            // They are joined in this one rectangle so that they are not tested against each
            // other.
            QRectF mine;
            QList<QRectF> texts;
            QList<QRectF> pictures;
            for (const PaintedItems::Item &item : surface.take()) {
                // An ellipsis in the painted text is a cut only when the cell's own text has none.
                // The run then counts as elided and is not measured further.
                if (!item.text.isEmpty() && item.text.contains(ellipsis) && !own.contains(ellipsis)) {
                    note(logical, "elides", where(QStringLiteral("elides \"%1\" to \"%2\"").arg(own, item.text)));
                    continue;
                }
                // Half a pixel is allowed for rounding: in a cell from 100 with width 50 a text
                // ending at 150.4 passes and one ending at 150.6 is reported.
                if (item.rect.left() < cell.left() - 0.5 || item.rect.right() > cell.left() + cell.width() + 0.5)
                    note(logical, "past", where(QStringLiteral("paints \"%1\" past its cell: %2..%3 outside %4..%5")
                                     .arg(item.text)
                                     .arg(item.rect.left(), 0, 'f', 1)
                                     .arg(item.rect.right(), 0, 'f', 1)
                                     .arg(cell.left())
                                     .arg(cell.left() + cell.width())));
                const QString trimmed = item.text.trimmed();
                // Sorts the run: without text it is a picture, a piece of the cell's own text
                // widens the common rectangle, and anything else is an extra text the delegate
                // adds. Blanks are dropped first, because an empty trimmed text would be found in
                // every own text.
                if (item.text.isEmpty())
                    pictures << item.rect;
                else if (trimmed.isEmpty())
                    continue; // blanks show nothing
                else if (own.contains(trimmed))
                    mine = mine.isNull() ? item.rect : mine.united(item.rect);
                else
                    texts << item.rect;
            }
            if (!mine.isNull())
                texts.prepend(mine);
            // Two texts side by side need a space between them to read as two; a picture must
            // leave a text whole (a text on a picture, such as a painted button's, is whole).
            const qreal space = QFontMetricsF(option.font).horizontalAdvance(QLatin1Char(' '));
            // The horizontal space between two rectangles, negative when they overlap: 10..40 and
            // 43..60 are 3 apart, 10..40 and 35..60 are -5 apart. Rectangles on different lines
            // cannot touch sideways and get a distance no limit reaches.
            const auto gap = [](const QRectF &a, const QRectF &b) {
                const bool sameLine = a.top() < b.bottom() && b.top() < a.bottom();
                if (!sameLine)
                    return qreal(1e9);
                return a.left() <= b.left() ? b.left() - a.right() : a.left() - b.right();
            };
            for (int a = 0; a < texts.size(); ++a) {
                // Starting at a + 1 compares each pair once and no text with itself.
                for (int b = a + 1; b < texts.size(); ++b) {
                    const qreal apart = gap(texts.at(a), texts.at(b));
                    if (apart < space)
                        note(logical, "runs", where(QStringLiteral("runs a painted text into \"%1\": %2 px apart").arg(own).arg(apart, 0, 'f', 1)));
                }
                for (const QRectF &picture : qAsConst(pictures)) {
                    const qreal apart = gap(texts.at(a), picture);
                    // Touching a picture is allowed, overlapping it is not, unless the text lies
                    // wholly on it. So the limit here is 0, not the width of a space as between
                    // two texts.
                    if (apart < 0 && !picture.contains(texts.at(a)))
                        note(logical, "over", where(QStringLiteral("paints a picture over \"%1\"").arg(own)));
                }
            }
        }
    }
    for (const auto &entry : qAsConst(found)) {
        // The first case is already written out in the entry, so it is taken off: a count of 4
        // reads "and in 3 more rows".
        const int more = rows.value(entry.first) - 1;
        cut << (more > 0 ? entry.second + QStringLiteral(" and in %1 more rows").arg(more) : entry.second);
    }
}

// A list or scroll area that its parents show narrower than it is (a splitter or group box held
// narrower than the list's least width): what lies right of that cannot be scrolled to.
void checkClipped(const QAbstractScrollArea *area, const QWidget *root, QStringList &cut)
{
    const int shown = shownWidth(area, root);
    // Nothing shown at all counts as out of sight, not as cut, for example a pane of a splitter
    // that is closed.
    if (shown <= 0 || shown >= area->width())
        return;
    QString what;
    // A tree is reported with its visible column titles, since a list without an object name would
    // be hard to find from the numbers alone.
    if (auto *tree = qobject_cast<const QTreeView *>(area); tree && tree->model()) {
        QStringList titles;
        for (int logical = 0; logical < tree->header()->count(); ++logical)
            if (!tree->header()->isSectionHidden(logical))
                titles << tree->model()->headerData(logical, Qt::Horizontal).toString();
        what = titles.join(QLatin1Char(' '));
    }
    cut << describe(area, what, shown, area->width()) + QStringLiteral(" (cut by its parent)");
}

// The cells in sight: a column narrower than its widest shown value cuts that value.
void checkCells(const QAbstractItemView *view, QStringList &cut)
{
    const QHeaderView *header = nullptr;
    if (auto *table = qobject_cast<const QTableView *>(view))
        header = table->horizontalHeader();
    else if (auto *tree = qobject_cast<const QTreeView *>(view))
        header = tree->header();
    // A view without a header, such as a plain list, ends here; listSideways() looks at those.
    if (!header || !view->model() || view->model()->rowCount() == 0)
        return;
    checkPaintedCells(view, header, cut);
    // QTableView adds one pixel for the grid line to its column hint, and that pixel holds no
    // text.
    const bool grid = qobject_cast<const QTableView *>(view) && static_cast<const QTableView *>(view)->showGrid();
    if (auto *tree = qobject_cast<const QTreeView *>(view); tree && tree->wordWrap()) {
        // In a wrapping tree a narrow column makes the rows taller and cuts nothing by its width,
        // so the height test takes the place of the column test below.
        checkWrappedCells(tree, cut);
        return;
    }
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        // The view asks its delegates for the widest cell it shows, so the answer depends on the
        // scroll position; rows out of sight may be wider.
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
    // A horizontal bar that can move means the items reach past the viewport. Its maximum is
    // counted as pixels: a room of 300 and a maximum of 40 are reported as 340 > 300.
    const int beyond = view->horizontalScrollBar()->maximum();
    if (beyond > 0)
        wide << QStringLiteral("%1 (%2) items %3 > %4")
                    .arg(view->objectName(), QString::fromLatin1(view->metaObject()->className()))
                    .arg(room + beyond)
                    .arg(room);
    // Widgets set on items are direct children of the viewport. Only those are taken, since their
    // own children are laid out within them.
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

// A scroll area by its own name and that of the page it shows.
QString scrolledName(const QAbstractScrollArea *area)
{
    // Pages often sit in scroll areas that share a name, so the page's own name is added where it
    // has one: "scroll/pageLaps".
    auto *scroll = qobject_cast<const QScrollArea *>(area);
    if (scroll && scroll->widget() && !scroll->widget()->objectName().isEmpty())
        return area->objectName() + QLatin1Char('/') + scroll->widget()->objectName();
    return area->objectName();
}

} // namespace

QList<PaintedText> paintedTexts(QWidget *widget)
{
    CellSurface surface(widget);
    {
        QPainter painter(&surface);
        // Empty flags paint the widget alone, without window background and children, so the texts
        // of child widgets are not in the result.
        widget->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    QList<PaintedText> out;
    // Pictures come along too, with an empty text; a caller looking for texts has to pass over
    // them.
    for (const PaintedItems::Item &item : surface.take())
        out.append({item.rect, item.text});
    return out;
}

void showOnScreen(QWidget *window, const QSize &screen)
{
    // Fonts from the style are applied by polishing, and the size hints in the next line depend on
    // them.
    window->ensurePolished();
    const QSize wanted = window->sizeHint().expandedTo(window->minimumSizeHint()).expandedTo(window->size());
    // The order settles who wins: the screen limits the wanted size, then the window's minimum
    // overrides the screen. A wish for 1200 on a screen of 1024 gives 1024, but a minimum width of
    // 1100 gives 1100.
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
        // Visibility is asked relative to root, so pages of tabs not shown are left out while a
        // root that is itself hidden can still be checked.
        if (w != root && !w->isVisibleTo(root))
            continue;
        // The first matching class decides, so order matters: a header is an item view too and has
        // to be caught before the item view branch. The clipping test further down stands outside
        // this chain and runs in addition to it.
        if (auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(label, root, cut);
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(button, root, cut);
        else if (auto *box = qobject_cast<const QGroupBox *>(w))
            checkGroupBox(box, root, cut);
        else if (auto *edit = qobject_cast<const QLineEdit *>(w))
            checkLineEdit(edit, root, cut);
        else if (auto *combo = qobject_cast<const QComboBox *>(w))
            checkComboBox(combo, root, cut);
        else if (auto *bar = qobject_cast<const QTabBar *>(w))
            checkTabBar(bar, cut);
        else if (auto *header = qobject_cast<const QHeaderView *>(w))
            checkHeader(header, cut);
        else if (auto *view = qobject_cast<const QAbstractItemView *>(w))
            checkCells(view, cut);
        // A header goes with its list.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(w); area && w != root && !qobject_cast<const QHeaderView *>(w))
            checkClipped(area, root, cut);
    }
    return cut;
}

QStringList sidewaysScrolls(const QWidget *root)
{
    QStringList wide;
    QList<const QAbstractScrollArea *> areas;
    // findChildren() leaves out root itself, so a root that is a scroll area has to be added here.
    if (auto *own = qobject_cast<const QAbstractScrollArea *>(root))
        areas << own;
    for (const QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>())
        if (area->isVisibleTo(root))
            areas << area;
    for (const QAbstractScrollArea *area : qAsConst(areas)) {
        auto *view = qobject_cast<const QAbstractItemView *>(area);
        if (!view) {
            // A page or panel wider than its room: what lies right of the room is out of sight.
            const QScrollBar *bar = area->horizontalScrollBar();
            // With the bar switched off the operator cannot scroll sideways, and such an area is
            // not reported here.
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar->maximum() > 0)
                wide << QStringLiteral("%1 (%2) content %3 > %4")
                            .arg(scrolledName(area), QString::fromLatin1(area->metaObject()->className()))
                            .arg(area->viewport()->width() + bar->maximum())
                            .arg(area->viewport()->width());
            continue;
        }
        if (!view->model())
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
        // The header's length sums the sections that are not hidden: three columns of 150 in a
        // room of 400 are reported as 450 > 400.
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

namespace {

// The tab widgets in sight under scope that no other tab widget under scope holds.
QList<QTabWidget *> outerTabs(QWidget *scope)
{
    QList<QTabWidget *> outer;
    for (QTabWidget *tabs : scope->findChildren<QTabWidget *>()) {
        if (!tabs->isVisibleTo(scope))
            continue;
        bool inner = false;
        // Climbs to the scope and remembers whether another tab widget lies on the way. Such inner
        // ones are left to walkIn(), which reaches them when it descends into the page that holds
        // them.
        for (QWidget *p = tabs->parentWidget(); p && p != scope; p = p->parentWidget())
            inner = inner || qobject_cast<QTabWidget *>(p);
        if (!inner)
            outer << tabs;
    }
    return outer;
}

// Opens each enabled, visible tab, calls visit and goes down into that page. Tab widgets side by
// side are walked one after the other, not in every combination: 3 and 2 tabs give 5 visits, not
// 6.
void walkIn(QWidget *scope, const QStringList &path, const std::function<void(const QStringList &)> &visit)
{
    for (QTabWidget *tabs : outerTabs(scope)) {
        // Remembered so that the form is left on the tab it had, and so that the next tab widget
        // is walked with this one back in its first state.
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            // The newly shown page gets its layout only through events; without this visit would
            // measure old sizes.
            settle();
            // The mnemonic sign is no part of the name: the tab "&Laps" below "Race" gives the
            // path Race, Laps.
            const QStringList here = path + QStringList{tabs->tabText(i).replace(QLatin1Char('&'), QString())};
            visit(here);
            walkIn(tabs->widget(i), here, visit);
        }
        tabs->setCurrentIndex(shown);
        settle();
    }
}

} // namespace

void settle()
{
    // Laying out an inner widget can post a new layout request to its parent, so one pass may not
    // reach the outermost. Four passes are a fixed bound, not a test that nothing is left.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

void walkPages(QWidget *root, const std::function<void(const QStringList &tabs)> &visit)
{
    settle();
    // The form as it stands comes first, with an empty path. The tab that is open now is therefore
    // visited again under its own name.
    visit({});
    walkIn(root, {}, visit);
}

QStringList checkPages(QWidget *root, bool sideways, const QString &picture, QStringList *pages)
{
    QStringList found;
    // A fault outside the tabs is there on every page. It is reported once, under the page where
    // it was met first.
    QSet<QString> seen;
    int page = 0;
    walkPages(root, [&](const QStringList &tabs) {
        // The first picture has the plain name and later ones a number: form, form-1, form-2.
        // Numbers follow the order of visits, which is also the order of pages.
        if (!picture.isEmpty())
            saveScreenshot(root, page == 0 ? picture : picture + QStringLiteral("-%1").arg(page));
        if (pages)
            pages->append(tabs.join(QStringLiteral(" > ")));
        ++page;
        QStringList here = cutTexts(root);
        // Appended to the same list, so both kinds of fault go through the same filter for
        // repeats.
        if (sideways)
            here << sidewaysScrolls(root);
        for (const QString &entry : qAsConst(here)) {
            if (seen.contains(entry))
                continue;
            seen.insert(entry);
            found << (tabs.isEmpty() ? entry : tabs.join(QStringLiteral(" > ")) + QStringLiteral(": ") + entry);
        }
    });
    return found;
}

QStringList untranslatedTexts(const QWidget *root, const QStringList &data)
{
    QStringList texts;
    // Takes a text that still has a Cyrillic letter for one without a translation, so this makes
    // sense only while a language in another script is installed.
    auto note = [&](const QObject *o, const QString &text) {
        static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
        if (!text.contains(cyrillic))
            return;
        // Data such as names may be Cyrillic in any language; a text that contains one of these
        // pieces is let through whole. An empty string in data is contained in every text and
        // would silence them all.
        for (const QString &d : data)
            if (text.contains(d))
                return;
        texts << QStringLiteral("%1 (%2) \"%3\"").arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()), text);
    };
    QList<const QWidget *> widgets{root};
    for (QWidget *w : root->findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        // A menu is hidden until it is opened, so menus are checked regardless of visibility.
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
            // Actions are no widgets and do not turn up in findChildren<QWidget *>(), so a menu's
            // entries are read through the menu.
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
    // The column names and types have to match what Row reads back: "language" as QString and
    // "fontSize" as int.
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
    // Each form gives four rows, two languages by two font sizes. The values are streamed in the
    // order in which the columns were added.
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
    // Only another size than the default is named: form "laps" in "en" gives "laps-en", and with
    // 14 pt, where that is not the default, "laps-en-14pt".
    if (fontSize != defaultFontSize())
        name += QStringLiteral("-%1pt").arg(fontSize);
    return name;
}

QStringList checkForm(QWidget *form, const QString &name, const QString &language, int fontSize)
{
    form->ensurePolished();
    // With a larger font the screen may grow to the form's minimum size hint, so only texts cut
    // within a form that has its least room are reported. At the default size the form has to
    // manage with the real screen.
    const QSize screen = fontSize > defaultFontSize() ? screenSize().expandedTo(form->minimumSizeHint()) : screenSize();
    showOnScreen(form, screen);
    QStringList cut = cutTexts(form);
    // A larger font may make a list scroll sideways, never the default one.
    if (fontSize == defaultFontSize())
        cut << sidewaysScrolls(form);
    // Saved whether or not something was cut, and after the checks, so the picture shows the state
    // that was measured.
    saveScreenshot(form, pictureName(name, language, fontSize));
    return cut;
}

QByteArray report(const QStringList &cut)
{
    // Returns the bytes by value: a pointer taken from them, as for a QVERIFY2 message, is valid
    // only while that array lives.
    return (QStringLiteral("cut texts:\n  ") + cut.join(QStringLiteral("\n  "))).toUtf8();
}

Language::Language(const QString &code)
{
    // Russian is the language of the source texts, so it needs no translation file and counts as
    // loaded.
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
    // Only a translator that was installed is taken out again, after which the source texts are
    // back for the next row.
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

// Can be made only inside a data-driven test function whose table has both columns, as qData()
// reads the current row. Language and font size stay in force as long as the Row lives, so it must
// outlive the form's checks.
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
    // Replaces the application's whole style sheet instead of adding to it, so rules set before do
    // not apply while this object lives.
    qApp->setStyleSheet(QStringLiteral("QWidget{font-size:%1pt;}").arg(points));
}

FontSize::~FontSize()
{
    // Puts back the sheet found at construction. Nested objects therefore have to end in reverse
    // order, as local variables do.
    qApp->setStyleSheet(m_before);
}

bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_TESTS_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    // grab() renders the widget itself, so windows lying over it do not show in the picture. An
    // older picture of the same name is replaced, and false means it could not be written.
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace TextFit
