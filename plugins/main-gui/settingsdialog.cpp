#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "pagescroll.h"
#include "screenlimits.h"
#include "windowroom.h"

#include <QCloseEvent>
#include <QLayout>
#include <QJsonObject>

namespace {

// The key a page is ordered by among the others.
const char *const kPageOrder = "settingsPageOrder";

// A page sits in a scroll area of its own: a long page scrolls inside the dialog instead of
// making the dialog taller than the screen.
QWidget *pageIn(QWidget *tab)
{
    return PageScroll::pageIn(tab);
}

// Hands the page back to its plug-in and drops its scroll area.
void takePage(QTabWidget *tabs, QWidget *page)
{
    QWidget *tab = tabs->widget(0);
    tabs->removeTab(0);
    PageScroll::unwrap(tab);
    page->setParent(nullptr);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent, (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                       | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint)
    , ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);
}

SettingsDialog::~SettingsDialog()
{
    // Pages belong to their plug-ins: never deleted with the dialog.
    while (ui->settingsTabWidget->count() > 0)
        takePage(ui->settingsTabWidget, pageIn(ui->settingsTabWidget->widget(0)));
    delete ui;
}

// Plug-ins in threads of their own answer later and in no fixed order: the pages stand in the
// plug-ins' load order whenever each came, the pages without one after them as they came.
void SettingsDialog::addPage(QWidget *page, const QString &caption, const QString &order)
{
    QTabWidget *tabs = ui->settingsTabWidget;
    QWidget *tab = PageScroll::wrap(page, page->objectName() + QStringLiteral("Scroll"));
    tab->setProperty(kPageOrder, order);
    int at = tabs->count();
    if (!order.isEmpty()) {
        at = 0;
        for (; at < tabs->count(); ++at) {
            const QString other = tabs->widget(at)->property(kPageOrder).toString();
            if (other.isEmpty() || QString::compare(order, other, Qt::CaseInsensitive) < 0)
                break;
        }
    }
    tabs->insertTab(at, tab, caption);
}

int SettingsDialog::pageCount() const
{
    return ui->settingsTabWidget->count();
}

QWidget *SettingsDialog::page(int index) const
{
    QWidget *tab = ui->settingsTabWidget->widget(index);
    return tab ? pageIn(tab) : nullptr;
}

void SettingsDialog::tell(QWidget *page, const QString &event)
{
    // A page without the slot is simply not told.
    if (page->metaObject()->indexOfMethod("pluginSlot(QString,QString,QJsonObject)") >= 0)
        QMetaObject::invokeMethod(page, "pluginSlot", Qt::AutoConnection, Q_ARG(QString, QStringLiteral("settings_dialog")),
                                  Q_ARG(QString, event), Q_ARG(QJsonObject, QJsonObject()));
}

void SettingsDialog::releasePages(bool accepted)
{
    while (ui->settingsTabWidget->count() > 0) {
        QWidget *page = pageIn(ui->settingsTabWidget->widget(0));
        if (accepted)
            tell(page, QStringLiteral("settings_accepted"));
        tell(page, QStringLiteral("settings_closed"));
        takePage(ui->settingsTabWidget, page);
    }
}

void SettingsDialog::on_pushButton_clicked()
{
    accept();
}

void SettingsDialog::on_pushButton_2_clicked()
{
    reject();
}

void SettingsDialog::on_SettingsDialog_finished(int result)
{
    releasePages(result == 1);
}

void SettingsDialog::closeEvent(QCloseEvent *event)
{
    releasePages(false);
    QDialog::closeEvent(event);
}

// Opens as large as its largest page wants, never past the smallest screen the program is used
// on: a longer page scrolls.
void SettingsDialog::showEvent(QShowEvent *event)
{
    layout()->activate();
    QSize pages(0, 0);
    for (int i = 0; i < pageCount(); ++i)
        pages = pages.expandedTo(page(i)->sizeHint());
    const QWidget *tab = ui->settingsTabWidget->currentWidget();
    const QSize around = tab ? size() - tab->size() : QSize(0, 0);
    const QSize most = ScreenLimits::dialogMost().boundedTo(WindowRoom::room(this).size());
    resize((pages + around + QSize(4, 4)).expandedTo(minimumSizeHint()).boundedTo(most));
    // Opens on the first page, whichever came first.
    ui->settingsTabWidget->setCurrentIndex(0);
    QDialog::showEvent(event);
}
