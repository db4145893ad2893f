#include "mainwindowtabs.h"
#include "ui_mainwindow.h"

#include "pagescroll.h"
#include "screenlimits.h"
#include "windowroom.h"

#include <QApplication>
#include <QDateEdit>
#include <QDockWidget>
#include <QtMath>
#include <QMainWindow>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// The scroll area a page is shown in.
const char *const kPageScroll = "pluginPageScroll";
const char *const kDesignWidth = "designLeastWidth";

// A changed least size climbs to the window one layout per pass (a pass leaves what it posts for
// the next), so a few passes carry it from a page's scroll area up to the window.
void settleLayouts()
{
    for (int pass = 0; pass < 16; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}
} // namespace

MainWindowTabs::MainWindowTabs(Ui::MainWindow *form, QMainWindow *window)
    : QObject(window)
    , ui(form)
    , window(window)
{
    scrollBuiltInTabs();
}

MainWindowTabs::~MainWindowTabs()
{
    for (const QPointer<QWidget> &page : qAsConst(insertedTabs)) {
        if (page)
            page->setParent(nullptr);
    }
}

// Addresses come from other plug-ins: one is used only when a live widget has it, so a page
// its plug-in already deleted (or a wrong number) is never touched.
QWidget *MainWindowTabs::liveWidget(const QJsonValue &address)
{
    const quintptr wanted = quintptr(address.toVariant().toLongLong());
    if (wanted == 0)
        return nullptr;
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget *w : all) {
        if (quintptr(w) == wanted)
            return w;
    }
    return nullptr;
}

void MainWindowTabs::insertPluginTab(const QJsonObject &payload)
{
    QWidget *page = liveWidget(payload.value("tabWidget"));
    if (!page) {
        qWarning("main window: insert_tab names no live widget, ignored");
        return;
    }
    const QString caption = payload.value("tabCaption").toString();
    // In a scroll area of its own: a wide page scrolls instead of widening the whole window past
    // the screen (and the window never grows as tabs open).
    QScrollArea *scroll = PageScroll::wrap(page, QString::fromLatin1(kPageScroll));
    // A page its plug-in deletes takes its tab along, as it did without the scroll area.
    connect(page, &QObject::destroyed, scroll, &QObject::deleteLater);
    if (!payload.contains("index")) {
        ui->mainTabContainer->addTab(scroll, caption);
    } else {
        const int at = ui->mainTabContainer->insertTab(payload.value("index").toInt(0), scroll, caption);
        ui->mainTabContainer->setCurrentIndex(at);
    }
    insertedTabs.append(QPointer<QWidget>(page));
}

// The window's own pages scroll as plug-ins' pages do: at a large font the run and archive
// pages need more than a small screen's width.
void MainWindowTabs::scrollBuiltInTabs()
{
    QTabWidget *tabs = ui->mainTabContainer;
    const QSignalBlocker quiet(tabs);
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *page = tabs->widget(i);
        const QString caption = tabs->tabText(i);
        const QIcon icon = tabs->tabIcon(i);
        const QString tip = tabs->tabToolTip(i);
        tabs->removeTab(i);
        QScrollArea *scroll = PageScroll::wrap(page, QString::fromLatin1(kPageScroll));
        builtInScrolls.append(scroll);
        if (page == ui->tabRunControl) {
            runScroll = scroll;
            scroll->installEventFilter(this);
        }
        page->installEventFilter(this);
        tabs->insertTab(i, scroll, icon, caption);
        tabs->setTabToolTip(i, tip);
    }
    tabs->setCurrentIndex(current);
    // The docks' contents too: their least size is set with the pages' (fitPages), whole.
    for (QDockWidget *dock : {static_cast<QDockWidget *>(ui->dockWidgetBestDayResults),
                              static_cast<QDockWidget *>(ui->dockWidgetRunPreparation)}) {
        QWidget *content = dock->widget();
        QScrollArea *scroll = PageScroll::wrap(content, content->objectName() + QStringLiteral("Scroll"));
        dock->setWidget(scroll);
        dockScrolls.append(scroll);
        content->installEventFilter(this);
    }
    window->installEventFilter(this);
    // A row's first half keeps its size at the left when the row takes two lines.
    ui->topLayout->setAlignment(ui->topLeftLayout, Qt::AlignLeft);
    ui->bottomLayout->setAlignment(ui->bottomLeftLayout, Qt::AlignLeft);
}

// Each own page and dock keeps its whole least size while the window still fits the smallest
// screen (so at the default font the window lays out as it did before they scrolled); what a
// large font adds beyond that scrolls in the pages, the docks' contents stay whole. Run again
// whenever a page or the window lays out anew, as the least sizes inside the scroll areas do not
// reach the window through them.
void MainWindowTabs::fitPages()
{
    if (fittingPages || builtInScrolls.isEmpty())
        return;
    fittingPages = true;
    const QSize before = window->size();
    // No larger than the smallest screen's share, nor than the room of the screen it is on.
    const QSize screen = ScreenLimits::mainWindowMost().boundedTo(WindowRoom::room(window).size());
    const auto least = [](const QWidget *w) { return w->minimumSize().expandedTo(w->minimumSizeHint()); };
    // Sizes at the font the style sheet gives (widgets take it when polished), and the window's
    // least size only once every layout below it has taken the last change.
    window->ensurePolished();
    // The archive's dates have a least width made for the default 9 pt: it grows with the font,
    // as the archive page no longer gets the window's whole width at a large font.
    for (QDateEdit *edit : {ui->deStart, ui->deEnd}) {
        if (!edit->property(kDesignWidth).isValid())
            edit->setProperty(kDesignWidth, edit->minimumWidth());
        const int design = edit->property(kDesignWidth).toInt();
        edit->setMinimumWidth(qMax(design, qCeil(design * edit->font().pointSizeF() / 9.0)));
    }
    settleLayouts();
    // A dock's least width does not follow its scroll area below the dock's own: a second pass
    // measures what the first one gave.
    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        QSize own(0, 0);
        QSize full(0, 0);
        for (QWidget *scroll : builtInScrolls) {
            own = own.expandedTo(least(scroll));
            full = full.expandedTo(least(PageScroll::pageIn(scroll)));
        }
        // How much the window's least width would pass the screen with everything whole.
        int excess = window->minimumSizeHint().width() - own.width() + full.width() - screen.width();
        // Docks stacked in one area share its width: the area is as wide as its widest dock. A
        // dock keeps its contents whole at any font (its lists and buttons stand beside every
        // page): what a large font adds beyond the screen scrolls in the pages.
        QMap<int, QPair<int, int>> areas; // the widest dock's contents whole, the widest dock's least width now
        for (QWidget *scroll : dockScrolls) {
            auto *dock = qobject_cast<QDockWidget *>(scroll->parentWidget());
            QPair<int, int> &area = areas[dock ? int(window->dockWidgetArea(dock)) : 0];
            const QSize page = least(PageScroll::pageIn(scroll));
            area.first = qMax(area.first, page.width());
            area.second = qMax(area.second, least(scroll).width());
            if (scroll->minimumSize() != page) {
                scroll->setMinimumSize(page);
                changed = true;
            }
        }
        for (const QPair<int, int> &area : qAsConst(areas))
            excess += area.first - area.second;
        const QSize room(full.width() - qMax(0, excess), screen.height() - (window->minimumSizeHint().height() - own.height()));
        // What the screen leaves the pages, whether or not they need it all now.
        runRowsRoom = full.width() - excess;
        if (wrapRunRows())
            changed = true;
        for (QWidget *scroll : builtInScrolls) {
            const QSize target = least(PageScroll::pageIn(scroll)).boundedTo(room);
            if (scroll->minimumSize() != target) {
                scroll->setMinimumSize(target);
                changed = true;
            }
        }
        // A page behind another tab is hidden, and a hidden widget's new least size reaches no
        // layout above it: the tab area tells the window itself.
        if (changed)
            ui->mainTabContainer->updateGeometry();
        settleLayouts();
        if (!changed)
            break;
    }
    // The layouts widened the window on the way: it keeps the size it had, if it may.
    if (window->isVisible() && !window->isMaximized() && !window->isFullScreen() && window->size() != before)
        window->resize(before.expandedTo(window->minimumSize()));
    fittingPages = false;
}

// At a large font the run page's rows of buttons need more than a small screen gives the pages:
// such a row then takes two lines, so that every button ("Печать F8" too) stays in sight. The need
// of a row on one line does not depend on how it is laid out now, so the choice settles.
bool MainWindowTabs::wrapRunRows()
{
    // A wider window than the smallest screen's gives the page more: its own width counts too.
    // The page may scroll down at a large font: its scroll bar takes from the room.
    int room = runRowsRoom;
    int bar = 0;
    if (runScroll) {
        room = qMax(room, runScroll->width());
        bar = runScroll->verticalScrollBar()->sizeHint().width();
    }
    bool changed = false;
    for (QBoxLayout *row : {static_cast<QBoxLayout *>(ui->topLayout), static_cast<QBoxLayout *>(ui->bottomLayout)}) {
        int oneLine = row->contentsMargins().left() + row->contentsMargins().right() + row->spacing() * (row->count() - 1);
        for (int i = 0; i < row->count(); ++i)
            oneLine += row->itemAt(i)->minimumSize().width();
        const QBoxLayout::Direction direction = oneLine > room - bar ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (row->direction() != direction) {
            row->setDirection(direction);
            changed = true;
        }
    }
    return changed;
}

QWidget *MainWindowTabs::tabPage(int index) const
{
    return PageScroll::pageIn(ui->mainTabContainer->widget(index));
}

int MainWindowTabs::tabOfPage(const QWidget *page) const
{
    for (int i = 0; page && i < ui->mainTabContainer->count(); ++i) {
        if (tabPage(i) == page)
            return i;
    }
    return -1;
}

bool MainWindowTabs::showsPageOf(const char *className) const
{
    for (int i = 0; i < ui->mainTabContainer->count(); ++i) {
        QWidget *page = tabPage(i);
        if (page && page->inherits(className))
            return true;
    }
    return false;
}

void MainWindowTabs::closePluginTab(const QJsonObject &payload)
{
    QWidget *page = liveWidget(payload.value("tabWidget"));
    const int index = tabOfPage(page);
    if (index < 0)
        return;
    for (int i = insertedTabs.size() - 1; i >= 0; --i) {
        if (insertedTabs.at(i) == page || !insertedTabs.at(i))
            insertedTabs.removeAt(i);
    }
    QWidget *tab = ui->mainTabContainer->widget(index);
    ui->mainTabContainer->removeTab(index);
    if (tab != page) {
        disconnect(page, &QObject::destroyed, tab, nullptr);
        PageScroll::unwrap(tab);
    }
    if (payload.value("onlyHide").toBool(false))
        page->setParent(nullptr);
    else
        delete page;
}

// A page asked to close may refuse (unsaved work): the window then stays open.
bool MainWindowTabs::closePluginPages()
{
    const QList<QPointer<QWidget>> pages = insertedTabs;
    for (const QPointer<QWidget> &page : pages) {
        if (page && !page->close())
            return false;
    }
    return true;
}

bool MainWindowTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == runScroll) {
        if (event->type() == QEvent::Resize)
            wrapRunRows();
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::LayoutRequest)
        fitPages();
    return QObject::eventFilter(watched, event);
}
