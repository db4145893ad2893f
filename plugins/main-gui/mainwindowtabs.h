#ifndef MAINWINDOWTABS_H
#define MAINWINDOWTABS_H

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

class QEvent;
class QJsonValue;
class QMainWindow;
class QScrollArea;
class QWidget;

namespace Ui {
class MainWindow;
}

// The main window's tabs and how its pages fit the screen. Other plug-ins lend the window their
// pages by address and take them back; every page, the window's own run and archive pages and
// the docks' contents too, sits in a scroll area of its own, so a wide page or a large font
// scrolls inside its tab instead of widening the window past the smallest screen. It owns the
// list of lent pages, the scroll areas and the fit that decides how much of each stays whole,
// and it watches their layouts to fit again; the window keeps the names the plug-in calls,
// hands them over, and asks for a fit when a dock is shown or the font changes.
class MainWindowTabs : public QObject
{
    Q_OBJECT
public:
    // Puts the form's own pages and docks' contents in scroll areas; window: the main window
    // they are laid out in, whose least size the fit keeps within the screen.
    MainWindowTabs(Ui::MainWindow *form, QMainWindow *window);
    // The lent pages stay their plug-ins': they are taken out, not deleted.
    ~MainWindowTabs() override;

    // The widget at a payload's address, or null when no live widget has it.
    static QWidget *liveWidget(const QJsonValue &address);

    // insert_tab: the page at the address in a tab, appended, or at "index" and made current.
    void insertPluginTab(const QJsonObject &payload);
    // close_tab: the page's tab goes; the page is deleted, or only taken out ("onlyHide").
    void closePluginTab(const QJsonObject &payload);
    // Asks each lent page to close, in the order lent; false at the first that refuses.
    bool closePluginPages();
    const QList<QPointer<QWidget>> &pluginPages() const { return insertedTabs; }

    // The page shown in a tab (a page sits in a scroll area) and the tab of a page.
    QWidget *tabPage(int index) const;
    int tabOfPage(const QWidget *page) const;
    // A tab shows a page of that class (or of one derived from it).
    bool showsPageOf(const char *className) const;

    // Fits the own pages and docks to the screen; run again whenever one lays out anew.
    void fitPages();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollBuiltInTabs();
    // The run page's rows of buttons on one line or, past the room, on two; true when changed.
    bool wrapRunRows();

    Ui::MainWindow *ui;
    QMainWindow *window;
    QList<QPointer<QWidget>> insertedTabs;
    // The scroll areas of the window's own pages and of its docks' contents.
    QList<QWidget *> builtInScrolls;
    QList<QWidget *> dockScrolls;
    bool fittingPages = false;
    // The run page's scroll area and the width the last fit left the pages.
    QScrollArea *runScroll = nullptr;
    int runRowsRoom = 0;
};

#endif // MAINWINDOWTABS_H
