/*
 * Runs the operator's main window over two sets of run data, the live run and one loaded from the
 * archive, each with its own models and views. Bus events marked fromArchive go to the loaded set
 * and the others to the live one, and for results and laps the run id decides whether an archive
 * payload still belongs to the run shown. Operator actions leave through send(), which emits them
 * on the plug-in's signal. Tabs, settings, status, printing and run control are helper objects
 * built by the constructor and called from thin forwarding methods. Construction and destruction
 * keep a fixed order, because helpers use the form and views use models they do not own.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include "intervalsreportmodel.h"
#include "pilotschangesmodel.h"
#include "pilotstotalsessionsmodel.h"
#include "pitlanemodel.h"

#include "buttonfit.h"
#include "columnfit.h"
#include "griddelegate.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "mainguiresultsmodel.h"
#include "mainguiresultsview.h"
#include "mainguiprintpreprocessor.h"
#include "mainwindowprinting.h"
#include "mainwindowruncontrol.h"
#include "mainguirunlogmodel.h"
#include "mainguitopresultsmodel.h"
#include "runarchivetablemodel.h"
#include "runpreparationtablemodel.h"
#include "mainwindowstatus.h"
#include "mainwindowsettings.h"
#include "mainwindowtabs.h"
#include "runviewmenus.h"
#include "runcommentsmodel.h"
#include "safefile.h"
#include "teamreports.h"
#include "vexoplugininterface.h"
#include "windowroom.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTime>

using MainGui::RaceRunResultsModel;
using MainGui::RunLogFilterProxy;
using MainGui::RunLogModel;

namespace {

// Sender name on each event that send() emits, the same text the plug-in uses for its own.
const QString Module = QStringLiteral("gui_interface");

// Check states go into the layout file as words that textBool reads back.
QByteArray boolText(bool on)
{
    return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// Empty text, "0" and "false" are off and anything else is on, so both "true" and "1" check a box.
bool textBool(const QByteArray &value)
{
    return !(value.isEmpty() || value == "0" || value == "false");
}

// Line edits that belong to a spin box, date edit or combo box are part of that widget and
// follow its own value; password fields are never written to the layout file.
bool layoutLineEdit(const QLineEdit *edit)
{
    // An edit without an object name has no key to be stored under. The echo mode test keeps out
    // password fields.
    if (edit->objectName().isEmpty() || edit->echoMode() != QLineEdit::Normal)
        return false;
    // Qt makes the inner edit a direct child of its spin box or combo box, so one step up is
    // enough. Date edits derive from QAbstractSpinBox and are caught by the first cast.
    const QWidget *parent = edit->parentWidget();
    return !qobject_cast<const QAbstractSpinBox *>(parent) && !qobject_cast<const QComboBox *>(parent);
}

} // namespace

// The layout is read from here at start and written back on closing. When the file is missing,
// restoreLayout first copies the default one into its place.
QString MainWindow::layoutFile()
{
    return LapvanePaths::dataFile(QStringLiteral("gui.ini"));
}

QString MainWindow::defaultLayoutFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/default_gui.ini");
}

// The order matters: models exist before views take them, and the form exists before the helpers
// that use it. Restoring the layout changes controls whose slots are connected by then, so
// runControl, tabArea and status must already be there. A null plugin is allowed: the models are
// then not forwarded to the bus and send() does nothing.
MainWindow::MainWindow(QWidget *parent, VexoPluginInterface *plugin)
    : QMainWindow(parent)
    , plugin(plugin)
    , guiSettings(QStringLiteral("ru.marvot42"), QStringLiteral("gui"))
{
    loadedLog = new RunLogModel;
    loadedProxy = new RunLogFilterProxy;
    printing = new MainWindowPrinting(this);
    archiveModel = new RunArchiveTableModel;
    topDay = new MainGui::TopTodayResultsModel;
    topWeek = new MainGui::TopTodayResultsModel;
    topMonth = new MainGui::TopTodayResultsModel;
    currentResultsM = new RaceRunResultsModel;
    loadedResultsM = new RaceRunResultsModel;
    // The archive set waits for no run until the operator loads one.
    loadedResultsM->runId = 0;
    currentLog = new RunLogModel;
    currentProxy = new RunLogFilterProxy;
    currentComments = new RunCommentsModel(RunCommentsModel::MainGuiVariant);
    loadedComments = new RunCommentsModel(RunCommentsModel::MainGuiVariant);
    pitlane = new PitlaneModel;
    currentReports = new TeamReports;
    archiveReports = new TeamReports;
    preparation = new RunPreparationTableModel;
    // None of these gets a parent, so the destructor deletes them by this list once the views are
    // gone. The delegates made below join it, while the two TeamReports are deleted on their own.
    ownedObjects << preparation << pitlane << loadedLog << loadedProxy << archiveModel << topDay << topWeek << topMonth << currentResultsM << loadedResultsM << currentLog << currentProxy
                 << currentComments << loadedComments;

    // Every window and dialog of every plug-in opens inside its screen.
    qApp->installEventFilter(new WindowRoom::Keeper(this));
    // Nine points until the operator chooses a size. The size is kept in guiSettings and not in
    // the layout file.
    fontSize = guiSettings.value(QStringLiteral("fontSize"), 9).toInt();
    // Only the style sheet takes effect now, as there are no pages to fit yet. The second call,
    // after restoreLayout, does the fitting.
    applyFontSize();

    // The menus are used by position: 0 takes the flags, 2 the comment action, 3 belongs to the
    // pit lane, and 4 and 5 offer pilot changes. A new menu goes at the end, or the numbers below
    // shift.
    for (int i = 0; i < 6; ++i)
        contextMenus << new QMenu(this);
    // Named before setupUi, whose connectSlotsByName ties menus 4 and 5 to
    // on_changeRacerMenu_triggered and on_pendingChangeMenu_triggered. Without the names, or with
    // names given later, those slots would stay unconnected.
    contextMenus[3]->setObjectName(QStringLiteral("pitlaneMenu"));
    contextMenus[4]->setObjectName(QStringLiteral("changeRacerMenu"));
    contextMenus[4]->setTitle(tr("Замена пилота"));
    contextMenus[5]->setObjectName(QStringLiteral("pendingChangeMenu"));
    contextMenus[5]->setTitle(tr("Следующая смена"));

    settingsFlow = new MainWindowSettings(this, [this](const QString &event, const QJsonObject &payload) { send(event, payload); });
    connect(settingsFlow, &MainWindowSettings::fontSizeChosen, this, [this](int size) {
        fontSize = size;
        applyFontSize();
        guiSettings.setValue(QStringLiteral("fontSize"), fontSize);
    });
    // status is created further down. The lambda reads the member only when the signal comes, so
    // connecting this early does no harm.
    connect(settingsFlow, &MainWindowSettings::fileWriteFailed, this, [this](const QJsonObject &report) {
        status->fileTrouble(FileWriteReport::event, report);
        // The system log is the database plug-in's.
        send(FileWriteReport::event, report);
    });

    ui = new Ui::MainWindow;
    ui->setupUi(this);
    // Run control gets the address of currentRunInfo and so sees each refresh without being told.
    // Whether the race form is open is asked through a callback, because tabArea is made only
    // after it.
    runControl = new MainWindowRunControl(ui, currentProxy, preparation, &currentRunInfo, [this] { return raceFormOpen(); },
                                          [this](const QString &event, const QJsonObject &payload) { send(event, payload); },
                                          this);
    tabArea = new MainWindowTabs(ui, this);
    // The archive stacks its runs, a run's results and its log at the page's whole width: the
    // results get the larger share of what the runs leave.
    ui->splitter_3->setStretchFactor(0, 3);
    ui->splitter_3->setStretchFactor(1, 2);
    // The run's buttons share one row: each as narrow as its text, at any font size.
    for (QPushButton *b : {ui->pbOpenWarmup, ui->buttonStartRun, ui->buttonFinishRun, ui->bCloseRun,
                           static_cast<QPushButton *>(ui->buttonPrintResults), static_cast<QPushButton *>(ui->pbPrintArchive),
                           ui->buttonResetPreparation})
        ButtonFit::keepTextWidth(b);
    ui->currentRunDuration->display(QStringLiteral("00:00:00"));
    // The text on the display is also kept as a property, where it can be read back as text. Each
    // place that changes the display sets both.
    ui->currentRunDuration->setProperty("displayText", QStringLiteral("00:00:00"));

    status = new MainWindowStatus(ui->statusBar, this);
    // This handler only switches controls on. A second board that plays no video leaves the video
    // button as the first board enabled it.
    connect(status, &MainWindowStatus::scoreboardConnected, this, [this](bool startLightBoard, bool canPlayVideo) {
        if (startLightBoard)
            ui->cbStartLightsVariant->setVisible(true);
        ui->fScoreboardBrightness->setEnabled(true);
        if (canPlayVideo)
            ui->pbPlayStopVideo->setEnabled(true);
    });

    // Both run sets are passed as models and addresses of members, so later refreshes of the
    // results, pilots and teams need no further call to printing.
    printing->setView(ui,
                      {currentResultsM, currentProxy, currentComments, &currentRunInfo, &currentResults, &currentPilotsMap,
                       &currentTeamsMap},
                      {loadedResultsM, loadedProxy, loadedComments, &loadedRunInfo, &loadedResults, &loadedPilotsMap,
                       &loadedTeamsMap},
                      {topDay, topWeek, topMonth});
    ui->cbStartLightsVariant->hide();

    // A Qt view does not own its delegate, and these have no parent, so each is noted for the
    // destructor.
    const auto grid = [this](QTreeView *view) {
        auto *delegate = new GridDelegate(nullptr, true);
        ownedObjects << delegate;
        view->setItemDelegate(delegate);
    };
    // Connects signal to signal by text, because the models arrive as plain QObject pointers. A
    // model must declare pluginSignal with exactly these argument types, otherwise the connection
    // fails at run time with no more than a warning.
    const auto forward = [this, plugin](QObject *model) {
        connect(model, SIGNAL(pluginSignal(QString, QString, QJsonObject)), plugin,
                SIGNAL(pluginSignal(QString, QString, QJsonObject)));
    };
    grid(ui->tvTopDayResults);
    ui->tvTopDayResults->setModel(topDay);
    topDay->setColumnsWidth(ui->tvTopDayResults);
    ColumnFit::keepInSight(ui->tvTopDayResults, topDay->fittedColumns());
    grid(ui->tvRunPreparation);
    // The list starts in the model's own order, by number ascending, not the header's default.
    ui->tvRunPreparation->header()->setSortIndicator(0, Qt::AscendingOrder);
    ui->tvRunPreparation->setModel(preparation);
    preparation->setColumnsWidth(ui->tvRunPreparation);
    // The dock opens wide enough for a kart's model and a racer's whole name, as the records dock.
    ColumnFit::keepInSight(ui->tvRunPreparation, ColumnFit::columnsOf(preparation->columnsInfo()));
    if (plugin)
        forward(preparation);

    // The live and the loaded results get the same delegate type and setup, so a change made in
    // this loop reaches both views.
    for (auto pair : {qMakePair(ui->tvCurrentRunResults, currentResultsM), qMakePair(ui->tvLoadedRunResults, loadedResultsM)}) {
        auto *delegate = new MainGui::RunResultsDelegate(nullptr);
        ownedObjects << delegate;
        pair.first->setItemDelegate(delegate);
        pair.first->setModel(pair.second);
        pair.second->setColumnsWidth(pair.first);
        if (plugin)
            forward(pair.second);
    }
    grid(ui->tvRunArchive);
    ui->tvRunArchive->setModel(archiveModel);
    archiveModel->setColumnsWidth(ui->tvRunArchive);
    if (plugin)
        forward(archiveModel);

    for (auto set : {qMakePair(ui->tvLoadedRunLog, qMakePair(loadedLog, loadedProxy)),
                     qMakePair(ui->tvCurrentRunLog, qMakePair(currentLog, currentProxy))}) {
        auto *delegate = new MainGui::RunLogDelegate(nullptr);
        ownedObjects << delegate;
        // The view shows the proxy and the proxy reads the log, so a row number from the view is a
        // row of the proxy. runUpdated relies on this when it looks for the last lap.
        set.second.second->setSourceModel(set.second.first);
        set.first->setItemDelegate(delegate);
        set.first->setModel(set.second.second);
        set.second.second->setColumnsWidth(set.first);
        // The log's signal carries no module name, so it cannot be joined to the plug-in's signal
        // as the other models are. relayLogEvent adds the name through send().
        connect(set.second.first, &RunLogModel::pluginSignal, this, &MainWindow::relayLogEvent);
    }
    ui->tvLoadedRunLog->setMouseTracking(true);

    for (auto pair : {qMakePair(ui->tvCurrentRunComments, currentComments), qMakePair(ui->tvLoadedRunComments, loadedComments)}) {
        grid(pair.first);
        pair.first->setVariant(QEditableTreeView::MainGuiVariant);
        pair.first->setModel(pair.second);
        pair.second->setColumnsWidth(pair.first);
        if (plugin)
            forward(pair.second);
        connect(pair.first, &QEditableTreeView::ctrlDelClicked, pair.second, &RunCommentsModel::deleteComment);
        connect(pair.first, &QEditableTreeView::ctrlReturnClicked, this, &MainWindow::commentsCtrlEnterClicked);
    }
    QMenu *flags = contextMenus[0]->addMenu(tr("Вставить флаг"));
    flags->addActions({ui->actionInsertWarmupFlag, ui->actionInsertGreenFlag, ui->actionInsertYellowFlag,
                       ui->actionInsertRedFlag, ui->actionInsertFinishFlag});

    // Comes after the log, results and comment views have their models, so their saved header
    // states meet existing columns.
    restoreLayout();
    // A layout saved on a larger screen, or at a larger font, comes back inside this one.
    WindowRoom::keepInside(this);
    // Hidden after the restore on purpose: a header state also carries which columns are visible,
    // and a saved one could bring columns 5 to 9 back.
    for (int c = 5; c <= 9; ++c) {
        ui->tvCurrentRunLog->setColumnHidden(c, true);
        ui->tvLoadedRunLog->setColumnHidden(c, true);
    }
    applyFontSize();

    ui->lRunName->setText(QString());
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    // The archive set gets a null pointer where the live one passes followNewestLap, as only the
    // live log follows new laps.
    menuSet = new RunViewMenus(ui,
                               {currentProxy, currentResultsM, currentComments, &currentRunInfo, &raceRecord, &followNewestLap},
                               {loadedProxy, loadedResultsM, loadedComments, &loadedRunInfo, &loadedRaceRecord, nullptr},
                               {contextMenus[0], contextMenus[1], contextMenus[2], contextMenus[4], contextMenus[5]}, preparation,
                               [this](const QString &event, const QJsonObject &payload) { send(event, payload); }, this);
    for (QTreeView *view : {static_cast<QTreeView *>(ui->tvCurrentRunLog), static_cast<QTreeView *>(ui->tvCurrentRunResults),
                            static_cast<QTreeView *>(ui->tvLoadedRunLog), static_cast<QTreeView *>(ui->tvLoadedRunResults)})
        view->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->mainTabContainer->setCurrentIndex(0);
    contextMenus[2]->addAction(ui->actionAddComment);

    // Presses on the two print buttons pass through eventFilter, which shows them to printing.
    ui->buttonPrintResults->installEventFilter(this);
    ui->pbPrintArchive->installEventFilter(this);
    connect(archiveModel, &RunArchiveTableModel::runNameUpdated, this, &MainWindow::runNameUpdated);
    connect(&clockTimer, &QTimer::timeout, this, &MainWindow::showClock);
    grid(ui->tvPitlane);
    ui->tvPitlane->setVariant(QEditableTreeView::MainGuiVariant);
    ui->tvPitlane->setModel(pitlane);
    pitlane->setColumnsWidth(ui->tvPitlane);
    for (auto pair : {qMakePair(ui->tvIntervals, currentReports->intervals),
                      qMakePair(ui->tvArchiveIntervals, archiveReports->intervals)}) {
        grid(pair.first);
        pair.first->setModel(pair.second);
        pair.second->setColumnsWidth(pair.first);
    }
    {
        auto *delegate = new PilotsTotalSessionsDelegate(nullptr);
        delegate->model = currentReports->totals;
        ownedObjects << delegate;
        ui->tvPilotsSessions->setItemDelegate(delegate);
        ui->tvPilotsSessions->setModel(currentReports->totals);
        currentReports->totals->setColumnsWidth(ui->tvPilotsSessions);
        grid(ui->tvArchivePilotsSessions);
        ui->tvArchivePilotsSessions->setModel(archiveReports->totals);
        archiveReports->totals->setColumnsWidth(ui->tvArchivePilotsSessions);
    }
    for (auto pair : {qMakePair(ui->tvPilotsChanges, currentReports->changes),
                      qMakePair(ui->tvArchivePilotsChanges, archiveReports->changes)}) {
        grid(pair.first);
        pair.first->setModel(pair.second);
        pair.second->setColumnsWidth(pair.first);
    }
    // The pilot choices hang below the pit lane menu as a submenu, which is filled anew each time
    // that menu opens.
    contextMenus[3]->addMenu(contextMenus[4]);

    ui->tvRunPreparation->addAction(ui->actionClearPreset);
    ui->tvPilotsSessions->addAction(ui->actionNextChange);
    clockTimer.start(1000);
    // Shown at once, as the timer's first tick comes only after a second.
    showClock();

    const QDate today = QDate::currentDate();
    ui->deEnd->setDate(today);
    // The archive range starts as one month up to today. addMonths stays inside the shorter month,
    // so 31 March gives the last day of February.
    ui->deStart->setDate(today.addMonths(-1));
}

// Tears down in the reverse sense of the constructor: first whatever may still call into the
// window, then the views, and last the models they read.
MainWindow::~MainWindow()
{
    clockTimer.stop();
    // The workers must be finished before the models and the form go, because printing was given
    // pointers to both.
    printing->waitForWorkers();
    // Gives the plug-ins' pages back and stops fitting the pages about to go.
    delete tabArea;
    // Cleared so that a fit triggered by the rest of the teardown finds nothing to do.
    tabArea = nullptr;
    delete status;
    // The views go before their models and delegates.
    delete ui->centralwidget;
    // Both docks hold views on models from ownedObjects, so they cannot be left to QMainWindow's
    // own destructor, which runs after those models are deleted.
    delete ui->dockWidgetBestDayResults;
    delete ui->dockWidgetRunPreparation;
    // The generated form class holds only pointers to the widgets. Deleting it frees no widget,
    // which is why the views were deleted by hand above.
    delete ui;
    qDeleteAll(ownedObjects);
    delete currentReports;
    delete archiveReports;
}

// The one way from the window to the bus. Without a plug-in the event is dropped, so the window
// also works alone.
void MainWindow::send(const QString &event, const QJsonObject &payload)
{
    if (plugin)
        emit plugin->pluginSignal(Module, event, payload);
}

void MainWindow::relayLogEvent(const QString &event, const QJsonObject &payload)
{
    send(event, payload);
}

void MainWindow::applyFontSize()
{
    // Set on the application and not on the window, so dialogs and the plug-ins' pages take the
    // same size.
    qApp->setStyleSheet(QStringLiteral("QWidget{font-size:%1pt;}").arg(fontSize));
    fitBuiltInPages();
    // The new font may have widened the window before the pages took it in: what the fit left
    // scrolls inside, the window stays on its screen.
    if (isVisible())
        WindowRoom::keepInside(this);
}

void MainWindow::showClock()
{
    const QString text = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    ui->currentTime->display(text);
    ui->currentTime->setProperty("displayText", text);
}

// ---- layout file ----

void MainWindow::restoreLayout()
{
    const QString path = layoutFile();
    // At the first start the shipped layout becomes the operator's own. If the copy fails, the
    // settings read below are empty and each widget keeps its designed state, since a value is
    // applied only where its key exists.
    if (!QFileInfo::exists(path)) {
        LapvanePaths::ensureDir(QFileInfo(path).absolutePath());
        QFile::copy(defaultLayoutFile(), path);
    }
    QSettings s(path, QSettings::IniFormat);
    // The 0 is the state's version, the same number saveLayout writes. QMainWindow refuses a state
    // saved under another number, so both must change together.
    if (s.contains(QStringLiteral("mainWindow")))
        restoreState(s.value(QStringLiteral("mainWindow")).toByteArray(), 0);
    if (s.contains(QStringLiteral("mainWindowGeometry")))
        restoreGeometry(s.value(QStringLiteral("mainWindowGeometry")).toByteArray());

    // Gives false for an unnamed widget or a missing key and leaves the output as it was, so the
    // caller changes nothing.
    const auto value = [&s](const QString &key, QByteArray *out) {
        if (key.isEmpty() || !s.contains(key))
            return false;
        *out = s.value(key).toByteArray();
        return true;
    };
    QByteArray v;
    for (QTreeView *view : findChildren<QTreeView *>()) {
        if (value(view->objectName(), &v))
            view->restoreGeometry(v);
        // A view has two entries, its geometry under its own name and its columns under the name
        // with "Header" added, as in tvPitlane and tvPitlaneHeader.
        if (value(view->objectName() + QStringLiteral("Header"), &v))
            view->header()->restoreState(v);
    }
    for (QAction *action : findChildren<QAction *>()) {
        // A changed check state emits toggled, so the actions for the two docks show or hide them
        // through their slots.
        if (value(action->objectName(), &v))
            action->setChecked(textBool(v));
    }
    for (QSplitter *splitter : findChildren<QSplitter *>()) {
        // A state keeps its splitter's orientation too: one saved by an older layout (the run's
        // results beside its log) is not this page's, and its sizes mean nothing across.
        const QByteArray designed = splitter->saveState();
        const Qt::Orientation orientation = splitter->orientation();
        if (value(splitter->objectName(), &v)) {
            splitter->restoreState(v);
            if (splitter->orientation() != orientation)
                splitter->restoreState(designed);
        }
        // With opaque resizing off, the panes are laid out once when the handle is released and
        // not at each step of the drag.
        splitter->setOpaqueResize(false);
    }
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        if (value(box->objectName(), &v))
            box->setChecked(textBool(v));
    }
    for (QRadioButton *radio : findChildren<QRadioButton *>()) {
        if (value(radio->objectName(), &v))
            radio->setChecked(textBool(v));
    }
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        if (layoutLineEdit(edit) && value(edit->objectName(), &v))
            edit->setText(QString::fromUtf8(v));
    }
    for (QSpinBox *spin : findChildren<QSpinBox *>()) {
        // Text that is no number reads as 0, and setValue then brings it into the box's range.
        if (value(spin->objectName(), &v))
            spin->setValue(QString::fromUtf8(v).toInt());
    }
    for (QSlider *slider : findChildren<QSlider *>()) {
        if (value(slider->objectName(), &v))
            slider->setValue(QString::fromUtf8(v).toInt());
    }
}

// The counterpart of restoreLayout, with the same keys and encodings, so a kind of widget added to
// one belongs in the other too. The key is the bare object name, and two widgets sharing a name
// would share one entry.
void MainWindow::saveLayout()
{
    const QString path = layoutFile();
    LapvanePaths::ensureDir(QFileInfo(path).absolutePath());
    QSettings s(path, QSettings::IniFormat);
    // Docks and toolbars are in the state, the window's size and place in the geometry; neither
    // contains the other.
    s.setValue(QStringLiteral("mainWindow"), saveState(0));
    s.setValue(QStringLiteral("mainWindowGeometry"), saveGeometry());
    for (QTreeView *view : findChildren<QTreeView *>()) {
        if (view->objectName().isEmpty())
            continue;
        s.setValue(view->objectName(), view->saveGeometry());
        s.setValue(view->objectName() + QStringLiteral("Header"), view->header()->saveState());
    }
    for (QAction *action : findChildren<QAction *>()) {
        if (!action->objectName().isEmpty())
            s.setValue(action->objectName(), boolText(action->isChecked()));
    }
    for (QSplitter *splitter : findChildren<QSplitter *>()) {
        if (!splitter->objectName().isEmpty())
            s.setValue(splitter->objectName(), splitter->saveState());
    }
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        if (!box->objectName().isEmpty())
            s.setValue(box->objectName(), boolText(box->isChecked()));
    }
    for (QRadioButton *radio : findChildren<QRadioButton *>()) {
        if (!radio->objectName().isEmpty())
            s.setValue(radio->objectName(), boolText(radio->isChecked()));
    }
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        if (layoutLineEdit(edit))
            s.setValue(edit->objectName(), edit->text().toUtf8());
    }
    for (QSpinBox *spin : findChildren<QSpinBox *>()) {
        if (!spin->objectName().isEmpty())
            s.setValue(spin->objectName(), QByteArray::number(spin->value()));
    }
    for (QSlider *slider : findChildren<QSlider *>()) {
        if (!slider->objectName().isEmpty())
            s.setValue(slider->objectName(), QByteArray::number(slider->value()));
    }
    // Writes the file now, before closeEvent goes on to announce close_all.
    s.sync();
}

// ---- tabs and their fit (MainWindowTabs) ----

void MainWindow::insertPluginTab(const QJsonObject &payload)
{
    tabArea->insertPluginTab(payload);
}

// The race tab's closing switches the start-light variant off and forgets the race, even for a
// page no tab shows.
void MainWindow::closePluginTab(const QJsonObject &payload)
{
    if (payload.value("moduleName").toString() == QLatin1String("race_plugin")) {
        ui->cbStartLightsVariant->setCurrentIndex(0);
        raceRecord = QJsonObject();
    }
    tabArea->closePluginTab(payload);
}

QWidget *MainWindow::tabPage(int index) const
{
    return tabArea->tabPage(index);
}

int MainWindow::tabOfPage(const QWidget *page) const
{
    return tabArea->tabOfPage(page);
}

// Before the form is laid out, and once it is gone, there is nothing to fit.
void MainWindow::fitBuiltInPages()
{
    if (tabArea)
        tabArea->fitPages();
}

void MainWindow::setVisible(bool visible)
{
    // True only on the way from hidden to shown. A repeated setVisible(true) on a visible window
    // leaves its size alone.
    const bool showing = visible && !isVisible();
    const QSize before = size();
    QMainWindow::setVisible(visible);
    if (!showing)
        return;
    // Only a shown window knows the least size its docks take: showing laid it out with the pages
    // unfitted and may have widened it; what the fit frees is taken back.
    fitBuiltInPages();
    // Goes back to the earlier size, but not below what the fitted pages need. If showing widened
    // 1000 to 1300 and the pages now need 1100, the width becomes 1100; if they need 900, it
    // returns to 1000.
    if (size() != before)
        resize(before.expandedTo(minimumSizeHint()));
    // Opened inside its screen, whatever size the form or the layout file gave it.
    WindowRoom::keepInside(this);
}

// ---- settings behind the administrator login (MainWindowSettings) ----

void MainWindow::setDatabaseSender(DatabaseSender sender)
{
    settingsFlow->setDatabaseSender(std::move(sender));
}

void MainWindow::receiveSettingsPage(const QJsonObject &payload, const QString &pluginFile)
{
    settingsFlow->receivePage(payload, pluginFile);
}

void MainWindow::on_actionSettings_triggered()
{
    settingsFlow->open();
}

void MainWindow::processLoginStatus(const QString &module, const QJsonObject &payload)
{
    // The dialog's owner is shown by the plug-in's display name, with the same translated word
    // standing in when there is no plug-in.
    settingsFlow->loginStatus(module, payload, plugin ? plugin->displayName() : tr("Интерфейс"), fontSize);
}

// ---- closing ----

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Each step that can refuse comes before the layout is saved and close_all is sent, so a
    // cancelled close leaves the window running, with only the settings dialog closed.
    settingsFlow->closeDialog();
    // The plug-ins' pages may refuse, and the operator is then not asked about the run at all.
    if (!tabArea->closePluginPages()) {
        event->ignore();
        return;
    }
    if (!runClosed) {
        QMessageBox box(QMessageBox::Question, windowTitle(), tr("Текущий заезд не завершен.\nЧто с ним сделать?"));
        QPushButton *save = box.addButton(tr(" Завершить и \n сохранить в базе данных "), QMessageBox::YesRole);
        box.addButton(tr(" Продолжить заезд \n после запуска программы "), QMessageBox::NoRole);
        QPushButton *cancel = box.addButton(tr("Отмена"), QMessageBox::RejectRole);
        cancel->resize(cancel->width(), 64);
        box.setDefaultButton(cancel);
        box.setStyleSheet(QStringLiteral("QPushButton{min-height:48;}"));
        box.setObjectName(QStringLiteral("unfinishedRunBox"));
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        // A box closed without a button counts as cancelling, so the run is never ended or left by
        // accident.
        if (!clicked || clicked == cancel) {
            event->ignore();
            return;
        }
        // The remaining choice, going on after the next start, sends nothing about the run and
        // falls through to the normal close.
        if (clicked == save) {
            send(QStringLiteral("close_run"), QJsonObject{{"doCleanup", true}, {"waitForThread", true}});
            // Called directly, not signalled, so the plug-in's closing flag is set before
            // processEvents below handles queued events. An archive update among them then asks
            // for no new list.
            if (plugin)
                plugin->pluginSlot(QStringLiteral("gui_window"), QStringLiteral("is_closing"), QJsonObject());
            QCoreApplication::processEvents();
        }
    }
    saveLayout();
    send(QStringLiteral("close_all"), QJsonObject());
    event->accept();
}

MainGui::PrintPreprocessor *MainWindow::currentPrintWorker() const
{
    return printing->currentWorker();
}

MainGui::PrintPreprocessor *MainWindow::archivePrintWorker() const
{
    return printing->archiveWorker();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // printing only watches: nothing it does changes the result returned here, and the button
    // still gets its press.
    printing->buttonPressed(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actionBestDayResultsWindow_toggled(bool on)
{
    ui->dockWidgetBestDayResults->setVisible(on);
    // A dock that comes or goes changes the room left for the pages.
    fitBuiltInPages();
}

void MainWindow::on_actionRunPreparationWindow_toggled(bool on)
{
    ui->dockWidgetRunPreparation->setVisible(on);
    fitBuiltInPages();
}

void MainWindow::on_dockWidgetBestDayResults_closed()
{
    // Closing the dock by its own button only unchecks the action. The toggled slot does the rest,
    // so the menu and the dock cannot disagree.
    ui->actionBestDayResultsWindow->setChecked(false);
}

void MainWindow::on_dockWidgetRunPreparation_closed()
{
    ui->actionRunPreparationWindow->setChecked(false);
}

// ---- run control panel (MainWindowRunControl) ----

QJsonObject MainWindow::runFinishParams(bool onlyBuild)
{
    return runControl->runFinishParams(onlyBuild);
}

QJsonObject MainWindow::startRunParams()
{
    return runControl->startRunParams();
}

bool MainWindow::raceFormOpen() const
{
    return tabArea->showsPageOf("RaceManagerForm");
}

void MainWindow::updateTimingParams(const QJsonObject &payload)
{
    runControl->updateTimingParams(payload);
}

// The slots below hold no logic. setupUi connects them by name, so a renamed widget needs its slot
// renamed as well, or the control goes dead without a compile error.
void MainWindow::on_buttonStartRun_clicked() { runControl->startRun(); }
void MainWindow::on_pbOpenWarmup_clicked() { runControl->openWarmup(); }
void MainWindow::on_buttonFinishRun_clicked() { runControl->finishRun(); }
void MainWindow::on_bCloseRun_clicked() { runControl->closeRun(); }
void MainWindow::on_bSetParamsForCurrent_clicked() { runControl->setParamsForCurrent(); }
void MainWindow::on_cbTrackConfig_activated(int) { runControl->trackConfigActivated(); }
void MainWindow::on_cbUseAutoFinish_stateChanged(int state) { runControl->autoFinishChanged(state); }
void MainWindow::on_cbWaitFirstPassing_clicked() { runControl->finishParamsChanged(); }
void MainWindow::on_rbFinishByTime_clicked() { runControl->finishParamsChanged(); }
void MainWindow::on_rbFinishByLaps_clicked() { runControl->finishParamsChanged(); }
void MainWindow::on_eRunTime_valueChanged(int) { runControl->finishParamsChanged(); }
void MainWindow::on_eRunLaps_valueChanged(int) { runControl->finishParamsChanged(); }
void MainWindow::on_lRunName_dblClicked() { runControl->renameRun(); }
void MainWindow::on_leNextRunName_textChanged(const QString &text) { runControl->nextRunNameChanged(text); }

void MainWindow::on_leNextRunName_editingFinished()
{
}

// Puts a flag into the log that src names, "current" or "archive"; any other text does nothing.
// The hit is only requested here, and the log changes when the answer comes as a run update.
void MainWindow::insertFlagHit(QJsonObject hit, const QString &src)
{
    RunLogFilterProxy *proxy = nullptr;
    if (src == QLatin1String("current"))
        proxy = currentProxy;
    else if (src == QLatin1String("archive"))
        proxy = loadedProxy;
    if (!proxy)
        return;
    // Just before the lap the menu opened on, of the run shown then: the live log may have
    // moved on while the menu was open.
    const RunViewMenus::MenuLap &kept = menuSet->menuLap(proxy == currentProxy);
    // With a lap kept by the menu at 5000 the flag gets 4999. Without one it follows the last lap,
    // so 5000 gives 5001. In an empty log an archive run takes the present time and the live run
    // takes -1.
    qint64 timestamp = LapvaneClock::currentMSecsSinceEpoch();
    if (kept.hasLap)
        timestamp = kept.timestamp - 1;
    else if (const MainGui::RunLogItem *last = proxy->getLastLap())
        timestamp = last->timestamp + 1;
    else if (proxy == currentProxy)
        timestamp = -1; // now on the live run's own clock, which a step of the wall clock moves not
    hit.insert("timestamp", timestamp);
    // The run the menu was opened on wins over the run shown now, in case the log has changed in
    // between.
    hit.insert("runId", kept.opened ? kept.runId : proxy->getRunId());
    send(QStringLiteral("insert_hit"), hit);
}

void MainWindow::flagAction(const QString &flag, QObject *action)
{
    // The next live update then leaves the log where it is, so a flag put among older laps stays
    // in sight. runUpdated sets the flag back to true after that one update.
    followNewestLap = false;
    // A non-empty "src" property goes before the action's data. The cast is unchecked and needs a
    // real QAction, which all callers below pass.
    insertFlagHit(QJsonObject{{"flag", flag}}, action->property("src").toString().isEmpty()
                                                   ? static_cast<QAction *>(action)->data().toString()
                                                   : action->property("src").toString());
}

void MainWindow::on_actionInsertWarmupFlag_triggered() { flagAction(QStringLiteral("WARMUP"), ui->actionInsertWarmupFlag); }
void MainWindow::on_actionInsertGreenFlag_triggered() { flagAction(QStringLiteral("GREEN"), ui->actionInsertGreenFlag); }
void MainWindow::on_actionInsertYellowFlag_triggered() { flagAction(QStringLiteral("YELLOW"), ui->actionInsertYellowFlag); }
void MainWindow::on_actionInsertRedFlag_triggered() { flagAction(QStringLiteral("RED"), ui->actionInsertRedFlag); }
void MainWindow::on_actionInsertFinishFlag_triggered() { flagAction(QStringLiteral("FINISH"), ui->actionInsertFinishFlag); }

void MainWindow::pitAction(QObject *action, const QString &command)
{
    // The action carries its target from the moment the menu was prepared. Only the command is
    // added, so pit-in and pit-out differ in nothing else.
    QJsonObject data = QJsonObject::fromVariantMap(static_cast<QAction *>(action)->data().toMap());
    data.insert("pit_command", command);
    send(QStringLiteral("manual_pit"), data);
}

void MainWindow::on_actionPitIn_triggered() { pitAction(ui->actionPitIn, QStringLiteral("pit_in")); }
void MainWindow::on_actionPitOut_triggered() { pitAction(ui->actionPitOut, QStringLiteral("pit_out")); }

void MainWindow::on_bLightsOff_clicked()
{
    send(QStringLiteral("clicked"), QJsonObject{{"key", "startLightsOff"}});
}

void MainWindow::on_buttonClearScoreboard_clicked()
{
    send(QStringLiteral("clicked"), QJsonObject{{"key", "clearScoreboard"}});
}

void MainWindow::on_buttonRefreshScoreboard_clicked()
{
    send(QStringLiteral("clicked"), QJsonObject{{"key", "refreshScoreboard"}});
}

void MainWindow::on_pbPlayStopVideo_clicked()
{
    // Goes by the button's state after the click, and the label names what the next click does.
    // newRunStarted also calls this after unchecking the button, to stop the video.
    if (ui->pbPlayStopVideo->isChecked()) {
        ui->pbPlayStopVideo->setText(tr("Стоп\nвидео"));
        send(QStringLiteral("video_control"), QJsonObject{{"command", "PLAY"}});
    } else {
        send(QStringLiteral("video_control"), QJsonObject{{"command", "STOP"}});
        ui->pbPlayStopVideo->setText(tr("Старт\nвидео"));
    }
}

void MainWindow::on_sLightsBrightsValue_valueChanged(int value)
{
    send(QStringLiteral("startlight_brightness"), QJsonObject{{"brightValue", value}});
}

void MainWindow::on_sScoreboardBrightsValue_valueChanged(int value)
{
    // Kept in a member because the plug-in sends it again when loading is complete.
    scoreboardBrightness = value;
    send(QStringLiteral("scoreboard_brightness"), QJsonObject{{"brightValue", value}});
}

int MainWindow::startlightPresent()
{
    ui->fLightsBrightness->setEnabled(true);
    return ui->sLightsBrightsValue->value();
}

void MainWindow::refreshRunInfo(const QJsonObject &info)
{
    // An archive payload only replaces the stored run information. The clock, the run's name and
    // the pit lane belong to the live run and stay untouched.
    if (info.value("fromArchive").toBool(false)) {
        loadedRunInfo = info;
        ui->tvLoadedRunResults->runInfo = info;
        return;
    }
    ui->tvCurrentRunLog->setEnabled(true);
    ui->tabCurrentRun->setEnabled(true);
    currentComments->runId = info.value("runId").toInt(-1);
    currentRunInfo = info;
    ui->tvCurrentRunResults->runInfo = info;
    ui->lRunName->setText(info.value("runName").toString());

    // A timed run shows the seconds left, any other the time elapsed, rounded to the nearest
    // second: 61499 ms gives 61 and 61500 ms gives 62.
    const qint64 ms = info.value("timeElapsed").toVariant().toLongLong();
    const QString finishType = info.value("finishType").toString();
    qint64 s = 0;
    if (finishType == QLatin1String("finishByTime"))
        s = info.value("timeToGo").toVariant().toLongLong();
    else
        s = ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
    // 3725 seconds become 01:02:05. Hours are not wrapped at 24, so a longer run goes on counting.
    QString text = QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    // Laps take the clock's place in a run by laps, and also in a timed run with extra laps once
    // its time is over. With extraLaps 2 the display shows time until runTimeIsOver is set, then
    // lapsToGo.
    if (finishType == QLatin1String("finishByLaps"))
        text = QString::number(info.value("lapsToGo").toInt());
    else if (finishType == QLatin1String("finishByTime") && info.value("extraLaps").toInt(0) > 0
             && info.value("runTimeIsOver").toInt() != 0)
        text = QString::number(info.value("lapsToGo").toInt());
    ui->currentRunDuration->display(text);
    ui->currentRunDuration->setProperty("displayText", text);

    // One payload feeds all the models that show running times, so the pit lane, results,
    // intervals and totals move on together.
    pitlane->updatePitlane(info.value("pitlaneCompetitors").toArray(), raceRecord);
    currentReports->changes->updatePitTimes(info.value("pitlaneCompetitors").toArray());
    currentResultsM->updateSessionTimes(info.value("sessionData").toArray());
    currentReports->intervals->updateSessionTimes(info.value("sessionData").toArray());
    currentReports->totals->updateSessionTimes(info.value("sessionData").toArray());

    const QString trackConfig = info.value("trackConfigName").toString();
    ui->gbCurrentRunLog->setTitle(trackConfig.isEmpty() ? tr("Журнал заезда") : tr("Журнал заезда - ") + trackConfig);
}

void MainWindow::editingRunMode(const QJsonObject &payload)
{
    const int runId = payload.value("runId").toInt(-1);
    const bool enabled = payload.value("editEnabled").toBool(true);
    // A view is disabled only if it shows the run named and editing is off. With run 7 shown, a
    // message about run 9 leaves the view enabled or enables it again.
    ui->tvLoadedRunLog->setEnabled(runId != loadedProxy->getRunId() || enabled);
    const bool loaded = runId == loadedResultsM->runId;
    ui->tvLoadedRunResults->setEnabled(!loaded || enabled);
    ui->tabLoadedRun->setEnabled(!loaded || enabled);
}

void MainWindow::trackIdUpdated(const QJsonObject &payload)
{
    trackId = payload.value("trackId").toString();
}

// ---- run data routing ----

void MainWindow::refreshRunResults(const QJsonObject &payload)
{
    if (payload.value("fromArchive").toBool(false)) {
        // An answer for a run the operator has since left is dropped. loadArchivedRun puts the
        // awaited id into the model before it asks, so the wanted answer passes.
        if (payload.value("runId").toInt(-1) != loadedResultsM->runId)
            return;
        // The button is set first because refreshLoadedResults reads the sort mode back from it.
        if (payload.contains("sortMode")) {
            if (payload.value("sortMode").toInt() != 0)
                ui->rbSortFinishPos_2->setChecked(true);
            else
                ui->rbSortBestLap_2->setChecked(true);
        }
        refreshLoadedResults(payload);
        return;
    }
    // setChecked emits no clicked signal, so following the payload's mode does not send a new
    // request from the sort buttons' slots.
    if (payload.contains("sortMode")) {
        if (payload.value("sortMode").toInt() != 0)
            ui->rbSortFinishPos->setChecked(true);
        else
            ui->rbSortBestLap->setChecked(true);
    }
    refreshCurrentResults(payload);
    // The preparation is cleared once per run, and not at its start but when the first results row
    // has arrived. newRunStarted arms the pending flag.
    if (ui->checkBoxResetPreparationAfterStart->isChecked() && resetPreparationPending
        && currentResultsM->rowCount() > 0) {
        resetRunPreparation();
        resetPreparationPending = false;
    }
}

void MainWindow::refreshCurrentResults(const QJsonObject &payload)
{
    // Mode 0 sorts by best lap and 1 by finish position. The button decides, as refreshRunResults
    // has already brought it in line with the payload.
    currentResultsM->sortMode = ui->rbSortBestLap->isChecked() ? 0 : 1;
    currentPilotsMap = payload.value("pilotsMap").toObject();
    currentTeamsMap = payload.value("teamsMap").toObject();
    currentResults = payload.value("results").toArray();
    currentResultsM->setResults(payload);
}

void MainWindow::refreshLoadedResults(const QJsonObject &payload)
{
    archiveModel->setLoadedRun(payload);
    // Run information comes either nested under runInfo or as the payload itself. In the second
    // form the results are taken out, so that the stored information does not carry them a second
    // time.
    if (payload.contains("runInfo")) {
        loadedRunInfo = payload.value("runInfo").toObject();
    } else {
        loadedRunInfo = payload;
        loadedRunInfo.remove("results");
    }
    ui->tvLoadedRunResults->runInfo = loadedRunInfo;
    // Results and laps are both optional. A payload with only one of them leaves the other view as
    // it was.
    if (payload.contains("results")) {
        loadedResultsM->sortMode = ui->rbSortBestLap_2->isChecked() ? 0 : 1;
        loadedResults = payload.value("results").toArray();
        loadedPilotsMap = payload.value("pilotsMap").toObject();
        loadedTeamsMap = payload.value("teamsMap").toObject();
        loadedResultsM->setResults(payload);
    }
    if (payload.contains("laps")) {
        loadedLog->setRunLog(payload, ui->tvLoadedRunLog);
        ui->tvLoadedRunLog->scrollToBottom();
    }
}

void MainWindow::runUpdated(const QJsonObject &payload)
{
    if (payload.value("fromArchive").toBool(false)) {
        // The log has its own id check, as updates for archive runs other than the loaded one must
        // not touch it.
        if (payload.value("runId").toInt(-1) != loadedProxy->getRunId())
            return;
        if (payload.value("reloadAll").toBool(false))
            loadedLog->setRunLog(payload, ui->tvLoadedRunLog);
        else
            loadedLog->updateRunLog(payload, ui->tvLoadedRunLog);
        return;
    }
    QTreeView *view = ui->tvCurrentRunLog;
    // Measured before the update, while the last row is still the old last lap. Following goes on
    // only if that row's cell lies wholly inside the viewport, so an operator who has scrolled up
    // is not pulled down by the next lap.
    if (followNewestLap && currentProxy->rowCount() > 0) {
        const QRect cell = view->visualRect(currentProxy->index(currentProxy->rowCount() - 1, 0));
        const QRect port = view->viewport()->rect();
        followNewestLap = cell.isValid() && cell.top() >= port.top() && cell.bottom() <= port.bottom();
    }
    currentLog->updateRunLog(payload, view);
    if (followNewestLap)
        view->scrollToBottom();
    // Armed again for the next update, which measures anew. A false set by flagAction therefore
    // lasts for one update.
    followNewestLap = true;
}

void MainWindow::runCommentsList(const QJsonObject &payload)
{
    RunCommentsModel *model = payload.value("fromArchive").toBool(false) ? loadedComments : currentComments;
    model->setComments(payload);
}

void MainWindow::runsArchiveList(const QJsonObject &payload)
{
    archiveModel->setRuns(payload.value("runs").toArray());
}

void MainWindow::topResultsInfo(const QJsonObject &payload)
{
    topDay->setTopList(payload.value("topToday").toArray());
    topWeek->setTopList(payload.value("topWeek").toArray());
    topMonth->setTopList(payload.value("topMonth").toArray());
    topDay->topResult = payload.value("topResult").toObject();
}

void MainWindow::newRunStarted(const QJsonObject &payload)
{
    ui->pbPlayStopVideo->setChecked(false);
    // Called by hand because setChecked does not emit clicked. A STOP goes out at each new run,
    // whether or not a video was playing.
    on_pbPlayStopVideo_clicked();
    // The name was meant for the run that has just started.
    ui->leNextRunName->clear();
    currentLog->setRunLog(payload, ui->tvCurrentRunLog);
    if (followNewestLap)
        ui->tvCurrentRunLog->scrollToBottom();
    followNewestLap = true;
    runClosed = false;
    // Lets refreshRunResults clear the preparation once this run has its first results.
    resetPreparationPending = true;
    currentReports->clear();
    ui->cbStartLightsVariant->setCurrentIndex(payload.value("startLightsVariant").toInt(0));
}

void MainWindow::currentRunClosed()
{
    runClosed = true;
    // Only the id changes, and the other run information stays. An id of -1 stands for no run in
    // this window.
    currentRunInfo.insert("runId", -1);
    currentResultsM->setResults(QJsonObject());
    // Set after the model is emptied, so the id ends at -1 whatever the emptying call left in it.
    // The log below follows the same order.
    currentResultsM->runId = -1;
    currentLog->setRunLog(QJsonObject(), ui->tvCurrentRunLog);
    currentLog->runId = -1;
    // A filter on one competitor of the closed run would hide the laps of the next one.
    currentProxy->setCompetitorFilter(-1);
    pitlane->clear();
    currentReports->clear();
}

// A failed load names the run the archive set is waiting for, which is not yet in the loaded
// run information: that run empties the set too.
void MainWindow::runsCleared(const QJsonObject &payload)
{
    const QJsonArray list = payload.value("rmList").toArray();
    for (const QJsonValue &v : list) {
        // An entry that is no number becomes -2 and not -1, because -1 is what an empty
        // loadedRunInfo reads as. With -1 a bad entry would match and clear the set.
        const int id = v.isDouble() ? v.toInt() : -2;
        const int shown = loadedRunInfo.value("runId").toInt(-1);
        // The test for a positive id leaves out 0 and -1, which the model holds when no archive
        // run is awaited.
        const bool awaited = loadedResultsM->runId > 0 && id == loadedResultsM->runId;
        if (id != shown && !awaited)
            continue;
        archiveReports->clear();
        loadedLog->setRunLog(QJsonObject(), ui->tvLoadedRunLog);
        loadedLog->runId = -1;
        loadedResultsM->runId = -1;
        loadedProxy->setCompetitorFilter(-1);
        loadedResultsM->setResults(QJsonObject());
        ui->tvRunArchive->setCurrentIndex(QModelIndex());
        ui->tvRunArchive->viewport()->update();
        loadedRunInfo = QJsonObject();
        // Forgotten here so that loadArchivedRun does not turn the same id away as already loaded.
        archiveModel->loadedRunId = -1;
    }
}

void MainWindow::removeCompetitorsFromRun(const QJsonObject &payload)
{
    // The ids are compared as JSON values, so a number does not equal the same digits in a string.
    // Only the live run's reports are changed.
    if (payload.value("runId") != currentRunInfo.value("runId"))
        return;
    for (const QJsonValue &v : payload.value("removedList").toArray()) {
        const int id = v.isDouble() ? v.toInt() : -1;
        currentReports->removeCompetitor(id);
    }
}

// A report names its run by id: the live run's or the loaded run's, any other is dropped.
void MainWindow::intervalsReport(const QJsonObject &payload)
{
    const QJsonArray data = payload.value("intervalsData").toArray();
    // The live run is tested first and returns, so a report never goes to both sets.
    if (payload.value("runId") == currentRunInfo.value("runId")) {
        currentReports->update(data, currentRacers, currentTeamPilots);
        return;
    }
    if (payload.value("runId") == loadedRunInfo.value("runId")) {
        // The loaded run's race comes with the report itself. It is applied first because the
        // update below uses the racers and team pilots it fills.
        applyRaceRecord(payload.value("raceData").toObject(), true);
        // A loaded run has no removal event: the competitors still in its results tell.
        QSet<int> inRun;
        for (const QJsonValue &v : qAsConst(loadedResults))
            inRun.insert(v.toObject().value("competitorId").toInt(-1));
        archiveReports->update(data, loadedRacers, loadedTeamPilots, &inRun);
    }
}

void MainWindow::carsListChanged(const QJsonObject &payload)
{
    carsList = payload.value("cars").toArray();
    preparation->setCars(payload);
}

PilotsChangesModel *MainWindow::changesModel(bool archive) const
{
    return teamReports(archive)->changes;
}

IntervalsReportModel *MainWindow::intervalsModel(bool archive) const
{
    return teamReports(archive)->intervals;
}

PilotsTotalSessionsModel *MainWindow::totalsModel(bool archive) const
{
    return teamReports(archive)->totals;
}

// Index of a race's racers by competitor id. If an id occurs twice the first racer stays, and
// racers without an id share the entry -1.
QHash<int, QJsonObject> MainWindow::racersById(const QJsonObject &race)
{
    QHash<int, QJsonObject> out;
    for (const QJsonValue &v : race.value("racers").toArray()) {
        const QJsonObject racer = v.toObject();
        const int id = racer.value("competitorId").toInt(-1);
        if (!out.contains(id))
            out.insert(id, racer);
    }
    return out;
}

// Joins each team's pilot ids with the racers' names. A team listing 4 and 7, where only 4 is
// among the racers, gives both pilots, the second with an empty name.
QHash<int, QJsonArray> MainWindow::teamPilotsById(const QJsonObject &race)
{
    const QHash<int, QJsonObject> racers = racersById(race);
    QHash<int, QJsonArray> out;
    for (const QJsonValue &v : race.value("teams").toArray()) {
        const QJsonObject team = v.toObject();
        QJsonArray pilots;
        for (const QJsonValue &p : team.value("pilotsList").toArray()) {
            const int id = p.toInt(-1);
            pilots.append(QJsonObject{{"pilotId", id}, {"pilotName", racers.value(id).value("name").toString()}});
        }
        out.insert(team.value("teamId").toInt(-1), pilots);
    }
    return out;
}

// A race record for one set: its lookups and its limits on that set's views.
void MainWindow::applyRaceRecord(const QJsonObject &record, bool loaded)
{
    QHash<int, QJsonArray> &teamPilots = loaded ? loadedTeamPilots : currentTeamPilots;
    // Teams the record no longer lists keep their pilots.
    const QHash<int, QJsonArray> listed = teamPilotsById(record);
    // A listed team replaces its earlier pilots as a whole, while the racers below are replaced
    // completely.
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it)
        teamPilots.insert(it.key(), it.value());
    (loaded ? loadedRacers : currentRacers) = racersById(record);
    (loaded ? loadedRaceRecord : raceRecord) = record;
    const QJsonObject params = record.value("raceParams").toObject();
    // The record gives seconds and the models take milliseconds, so 180 becomes 180000. A missing
    // value gives 0.
    const int pitMs = params.value("minimalPitTime").toInt(0) * 1000;
    (loaded ? loadedResultsM : currentResultsM)->setRaceLimits(params);
    // The pit lane panel exists for the live run only.
    if (!loaded)
        pitlane->setMinimalPitTime(pitMs);
    teamReports(loaded)->setRaceLimits(params, pitMs);
}

// The race now run; the reset message takes the same path and switches every limit off.
void MainWindow::updateRaceInternal(const QJsonObject &payload)
{
    applyRaceRecord(payload, false);
}

void MainWindow::on_tvPitlane_customContextMenuRequested(const QPoint &pos)
{
    const QModelIndex index = ui->tvPitlane->indexAt(pos);
    // Taken out at each opening, as an earlier one with Ctrl held may have left it in the menu. It
    // comes back below only if Ctrl is held again.
    pitlaneMenu()->removeAction(ui->actionPitOut);
    if (!index.isValid() || index.row() >= pitlane->rows.size())
        return;
    // The previous row's pilots go before this row's are added, or the submenu would grow and
    // offer another team's pilots.
    changeRacerMenu()->clear();
    const PitlaneItem row = pitlane->rows.at(index.row());
    RunViewMenus::addPilotChoices(changeRacerMenu(), raceRecord, row.competitorId, row.pilotId,
                                  {{"runId", currentRunInfo.value("runId")}});
    if (ui->tvPitlane->pressedModifiers & Qt::ControlModifier)
        pitlaneMenu()->addAction(ui->actionPitOut);
    // The whole target is stored in the action, so a pit-out goes to the competitor clicked even
    // if the rows have moved while the menu was open.
    ui->actionPitOut->setData(QJsonObject{{"competitorId", row.competitorId},
                                          {"pilotId", row.pilotId},
                                          {"transponderId", row.transponderId},
                                          {"raceRunId", currentRunInfo.value("raceRunId")},
                                          {"raceId", currentRunInfo.value("raceId").toInt(-1)},
                                          {"runId", currentRunInfo.value("runId")}}
                                  .toVariantMap());
    // popup returns at once, so this handler ends while the menu is still open and the choice
    // arrives later through its slot.
    pitlaneMenu()->popup(ui->tvPitlane->viewport()->mapToGlobal(pos));
}

void MainWindow::on_changeRacerMenu_triggered(QAction *action)
{
    // The chosen entry's data is the complete payload, put there when the menu was filled. The
    // slot for pending changes works in the same way.
    send(QStringLiteral("change_pilot"), QJsonObject::fromVariantMap(action->data().toMap()));
}

void MainWindow::on_pendingChangeMenu_triggered(QAction *action)
{
    send(QStringLiteral("pending_change_pilot"), QJsonObject::fromVariantMap(action->data().toMap()));
}

void MainWindow::on_actionNextChange_triggered()
{
    // The action comes from the view's action list and carries no position, so the current row
    // tells which pilot is meant.
    const QModelIndex index = ui->tvPilotsSessions->currentIndex();
    if (!index.isValid() || index.row() >= currentReports->totals->rows.size())
        return;
    const PilotTotalItem &row = currentReports->totals->rows.at(index.row());
    // The row's team id goes out as competitorId, since here the team is the competitor.
    send(QStringLiteral("pending_change_pilot"), QJsonObject{{"pilotId", row.pilotId},
                                                             {"pilotName", row.pilotName},
                                                             {"competitorId", row.teamId},
                                                             {"teamName", row.teamName},
                                                             {"runId", currentRunInfo.value("runId")}});
}

void MainWindow::resetRunPreparation()
{
    ui->leNextRunName->clear();
    preparation->resetPreparation();
}

void MainWindow::on_tvRunArchive_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    loadArchivedRun(archiveModel->getRunId(index.row()));
}

void MainWindow::loadArchivedRun(int id)
{
    // A run already loaded is not asked for again. While a load is still under way loadedRunId is
    // -1, so a repeated double-click does send a second request.
    if (id < 0 || id == archiveModel->loadedRunId)
        return;
    archiveReports->clear();
    loadedLog->setRunLog(QJsonObject(), ui->tvLoadedRunLog);
    // Both ids are set before the request, because the answer may come back inside send() and
    // payloads with another id are dropped.
    loadedLog->runId = id;
    loadedResultsM->runId = id;
    loadedProxy->setCompetitorFilter(-1);
    // Left empty until the answer comes. If the load fails, runsCleared recognises the awaited run
    // by the results model's id.
    loadedRunInfo = QJsonObject();
    archiveModel->loadedRunId = -1;
    send(QStringLiteral("load_run_from_archive"),
         QJsonObject{{"id", qint64(id)}, {"sortMode", ui->rbSortBestLap_2->isChecked() ? 0 : 1}});
}

void MainWindow::runNameUpdated(qlonglong id, const QString &name)
{
    // Renaming any other run concerns only the archive list, so the stored information changes
    // just for the loaded one.
    if (loadedRunInfo.value("runId").toInt(-1) == id)
        loadedRunInfo.insert("runName", name);
}

void MainWindow::on_pbLoadRunsArchiveByDates_clicked()
{
    // The range covers whole local days but is sent in UTC. In a zone three hours ahead, a day's
    // start at 00:00 goes out as 21:00 of the day before.
    const QDateTime start(ui->deStart->date(), QTime(0, 0, 0, 0), Qt::LocalTime);
    // The whole last second of the day: a run started at 23:59:59.5 belongs to it.
    const QDateTime end(ui->deEnd->date(), QTime(23, 59, 59, 999), Qt::LocalTime);
    // The final Z is plain text in this format and converts nothing, so toUTC below must stay for
    // the time to be what it claims.
    const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");
    send(QStringLiteral("reload_runs_archive"),
         QJsonObject{{"dtStart", start.toUTC().toString(format)}, {"dtEnd", end.toUTC().toString(format)}});
}

void MainWindow::on_pbResetArchiveByDates_clicked()
{
    const QDate today = QDate::currentDate();
    ui->deEnd->setDate(today);
    ui->deStart->setDate(today.addMonths(-1));
    // A request without dates, the same one the plug-in sends at start and after an archive
    // update.
    send(QStringLiteral("reload_runs_archive"), QJsonObject());
}

void MainWindow::on_deStart_userDateChanged(const QDate &date)
{
    // Moves the other end along, so the range never runs backwards: a start on the 12th with an
    // end on the 10th makes the end the 12th. The two slots cannot chase each other, because the
    // dates are equal after one move.
    if (date > ui->deEnd->date())
        ui->deEnd->setDate(date);
}

void MainWindow::on_deEnd_userDateChanged(const QDate &date)
{
    if (date < ui->deStart->date())
        ui->deStart->setDate(date);
}

// Sorting the archive run changes its own model and sends nothing, unlike the live run's buttons
// below.
void MainWindow::on_rbSortBestLap_2_clicked()
{
    loadedResultsM->applySortMode(0);
}

void MainWindow::on_rbSortFinishPos_2_clicked()
{
    loadedResultsM->applySortMode(1);
}

void MainWindow::on_rbSortBestLap_clicked()
{
    // The list is reordered at once, before the request goes out, so the operator does not wait
    // for the answer.
    currentResultsM->applySortMode(0);
    // Both the id and the guid are sent, so the receiver can tell which run the chosen order is
    // for.
    send(QStringLiteral("update_results_data"),
         QJsonObject{{"sortMode", 0}, {"runId", currentResultsM->runId}, {"runGuid", currentResultsM->runGuid}});
    runFinishParams(false);
}

void MainWindow::on_rbSortFinishPos_clicked()
{
    currentResultsM->applySortMode(1);
    send(QStringLiteral("update_results_data"),
         QJsonObject{{"sortMode", 1}, {"runId", currentResultsM->runId}, {"runGuid", currentResultsM->runGuid}});
    runFinishParams(false);
}

void MainWindow::on_buttonPrintResults_clicked()
{
    // False prints the live set and true, in the slot below, the archive set; both were handed
    // over in the constructor.
    printing->printRun(false);
}

void MainWindow::on_pbPrintArchive_clicked()
{
    printing->printRun(true);
}

void MainWindow::on_mainTabContainer_currentChanged(int)
{
    // The page is named by its object name, which stays the same in either interface language,
    // unlike a tab's title. With no page at the index nothing is sent.
    if (QWidget *page = tabPage(ui->mainTabContainer->currentIndex()))
        send(QStringLiteral("current_tab_changed"), QJsonObject{{"currentTab", page->objectName()}});
}
