#include "probeplugin.h"

#include "hoptrace.h"
#include "requesterregistry.h"
#include "textfit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QKeySequence>
#include <QTest>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// Asks the dynamic loader which file holds this very function. The function is local to the
// library, so every copied probe gets the path of its own copy, and with it its own configuration.
// Gives an empty string when the loader cannot tell.
QString ownLibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownLibraryPath), &info) && info.dli_fname)
        return QString::fromLocal8Bit(info.dli_fname);
    return QString();
}

// A value that is missing or no array gives an empty list. Elements that are not strings stay in
// the list as empty strings, so positions match those of the array.
QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &v : array)
        list << v.toString();
    return list;
}

// Looks in three passes: top-level windows by their own name, shown or hidden; then the contents
// of the shown windows; then the contents of all windows. Returns null when no pass finds the
// name.
QObject *findOne(const QString &name)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->objectName() == name)
            return top;
    }
    // Hidden dialogs kept by plug-ins reuse the names of the shown one (several preview dialogs
    // each have a "pbPrintAndClose"), and the top-level list has no fixed order: look in the
    // shown windows first.
    for (QWidget *top : tops) {
        if (!top->isVisible())
            continue;
        if (QObject *found = top->findChild<QObject *>(name))
            return found;
    }
    // Second look, hidden windows included, so that a widget in a form not shown at the moment can
    // still be described or set.
    for (QWidget *top : tops) {
        if (QObject *found = top->findChild<QObject *>(name))
            return found;
    }
    return nullptr;
}

// "a/b" is the object named b inside the one named a, for names used more than once.
QObject *findNamed(const QString &path)
{
    // Each part narrows the search to the inside of what was found before. "dlg/tab:Setup/edName"
    // finds dlg anywhere, then the page captioned Setup in it, then edName on that page. The first
    // part that is not found makes the result null and ends the loop.
    const QStringList parts = path.split(QLatin1Char('/'));
    QObject *found = findOne(parts.first());
    for (int i = 1; found && i < parts.size(); ++i) {
        // "tab:Caption": the page of that caption in the tab widget found so far, for forms
        // whose pages reuse their children's names.
        if (parts.at(i).startsWith(QLatin1String("tab:"))) {
            // If the object found so far is no tab widget, tabs is null, the loop below does not
            // run and the whole path counts as not found. The caption must match exactly; where
            // two tabs share one, the later tab is taken.
            auto *tabs = qobject_cast<QTabWidget *>(found);
            const QString caption = parts.at(i).mid(4);
            found = nullptr;
            for (int t = 0; tabs && t < tabs->count(); ++t) {
                if (tabs->tabText(t) == caption)
                    found = tabs->widget(t);
            }
            continue;
        }
        found = found->findChild<QObject *>(parts.at(i));
    }
    return found;
}

// Turns an object into the JSON a test reads. "found" is there even for null, so a missing widget
// can be told from one with empty text. Actions and menus return early with their own set of
// fields; other widgets get the common fields first and then those of the first type that matches
// in the chain below.
QJsonObject describe(QObject *object, bool withCells)
{
    QJsonObject info{{"found", object != nullptr}};
    if (!object)
        return info;
    info["className"] = QString::fromLatin1(object->metaObject()->className());
    if (auto *action = qobject_cast<QAction *>(object)) {
        info["text"] = action->text();
        info["enabled"] = action->isEnabled();
        info["visible"] = action->isVisible();
        info["checked"] = action->isChecked();
        return info;
    }
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return info;
    info["visible"] = w->isVisible();
    info["enabled"] = w->isEnabled();
    info["styleSheet"] = w->styleSheet();
    {
        // Where the widget lies in its window and how much of it its parents (a scroll area's
        // viewport, the window's edge) leave in sight.
        const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        // Starts as the whole widget and is cut down by one parent after another. A widget at (10,
        // 300) of 100 by 50 inside a viewport at (0, 0) of 400 by 320 keeps 20 of its 50 pixels in
        // height. With nothing left in sight the intersection is a null rectangle, the loop stops
        // and the result is [0, 0, 0, 0].
        QRect shown = inWindow;
        // Up to its own window only: a dialog's window has a parent window, which mapTo cannot reach.
        for (QWidget *p = w->isWindow() ? nullptr : w->parentWidget(); p && shown.isValid();
             p = p->isWindow() ? nullptr : p->parentWidget())
            shown &= QRect(p->mapTo(w->window(), QPoint(0, 0)), p->size());
        info["inWindow"] = QJsonArray{inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height()};
        info["inSight"] = QJsonArray{shown.x(), shown.y(), shown.width(), shown.height()};
    }
    if (w->isWindow())
        info["title"] = w->windowTitle();
    if (auto *menu = qobject_cast<QMenu *>(w)) {
        // What the menu offers now, a submenu by its object name.
        QJsonArray actions;
        for (QAction *a : menu->actions()) {
            actions.append(QJsonObject{{"text", a->text()}, {"objectName", a->objectName()}, {"visible", a->isVisible()},
                                       {"enabled", a->isEnabled()}, {"separator", a->isSeparator()},
                                       {"menu", a->menu() ? a->menu()->objectName() : QString()}});
        }
        info["text"] = menu->title();
        info["actions"] = actions;
        return info;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        info["text"] = b->text();
        info["checked"] = b->isChecked();
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        info["text"] = l->text();
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        info["text"] = e->text();
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        info["text"] = g->title();
    } else if (auto *d = qobject_cast<QDockWidget *>(w)) {
        info["text"] = d->windowTitle();
    } else if (auto *n = qobject_cast<QLCDNumber *>(w)) {
        // A display that carries a displayText property is reported by that text. Without the
        // property the QVariant is invalid and the plain number is used.
        const QVariant shown = n->property("displayText");
        info["text"] = shown.isValid() ? shown.toString() : QString::number(n->value());
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        info["text"] = c->currentText();
        info["current"] = c->currentIndex();
        info["rows"] = c->count();
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
        info["text"] = s->text();
        // A date field's calendar shows the month by name.
        auto *date = qobject_cast<QDateTimeEdit *>(w);
        if (date && date->calendarPopup() && date->calendarWidget()) {
            // The month's name stands on a tool button inside Qt's calendar widget, which can be
            // reached by this object name but not through the calendar's public interface.
            if (auto *month = date->calendarWidget()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton")))
                info["month"] = month->text();
        }
    } else if (auto *sl = qobject_cast<QSlider *>(w)) {
        info["text"] = QString::number(sl->value());
    } else if (auto *t = qobject_cast<QTabWidget *>(w)) {
        QJsonArray tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs.append(t->tabText(i));
        info["tabs"] = tabs;
        info["current"] = t->currentIndex();
        // The current index is -1 for a tab widget without pages, and tabText must not be asked
        // for that.
        info["text"] = t->currentIndex() >= 0 ? t->tabText(t->currentIndex()) : QString();
    } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
        const QAbstractItemModel *model = v->model();
        // Called without a parent index, so for a tree these are the top-level rows; children
        // under them are not counted.
        info["rows"] = model ? model->rowCount() : 0;
        info["columns"] = model ? model->columnCount() : 0;
        if (auto *tree = qobject_cast<QTreeView *>(v); tree && model) {
            // Each shown column's width and what its rows in sight need on one line.
            QJsonArray widths;
            QJsonArray contents;
            QJsonArray positions;
            for (int c = 0; c < model->columnCount(); ++c) {
                // Hidden columns keep their place in the three lists, so that entry c belongs to
                // model column c throughout. They get width 0, content 0 and position -1, because
                // 0 is a real position.
                const bool shown = !tree->isColumnHidden(c);
                widths.append(shown ? tree->columnWidth(c) : 0);
                // Asked through the base class pointer on purpose: QTreeView overrides this method
                // as protected, while it is public in QAbstractItemView.
                contents.append(shown ? v->sizeHintForColumn(c) : 0);
                positions.append(shown ? tree->header()->sectionPosition(c) : -1);
            }
            info["columnWidths"] = widths;
            info["columnContents"] = contents;
            // Where each column starts in the list's width (as the mouse finds it, unscrolled).
            info["columnPositions"] = positions;
            info["viewportWidth"] = v->viewport()->width();
        }
        if (model && withCells) {
            // Enough rows to see what a test needs without flooding the log.
            QJsonArray cells;
            // "rows" above still tells the full count: a model of 1200 rows reports 1200 there and
            // sends 500 rows in "cells".
            const int rows = qMin(model->rowCount(), 500);
            for (int r = 0; r < rows; ++r) {
                QJsonArray row;
                for (int c = 0; c < model->columnCount(); ++c)
                    row.append(model->index(r, c).data().toString());
                cells.append(row);
            }
            info["cells"] = cells;
            QJsonArray headers;
            for (int c = 0; c < model->columnCount(); ++c)
                headers.append(model->headerData(c, Qt::Horizontal).toString());
            info["headers"] = headers;
        }
    }
    return info;
}

// The cell of a view a command names by "row" and "column"; invalid without a view or model.
QModelIndex cellOf(const QAbstractItemView *view, const QJsonObject &command)
{
    if (!view || !view->model())
        return QModelIndex();
    // A missing row or column reads as 0, so a command that names just the view means its first
    // cell.
    return view->model()->index(command.value(QStringLiteral("row")).toInt(), command.value(QStringLiteral("column")).toInt());
}

} // namespace

// Reads its settings from a file beside the library. For /opt/p/ProbeA.so, base is /opt/p/ProbeA:
// settings come from ProbeA.probe.json, the default log is ProbeA.events.jsonl and the default
// module id is "probea". The order matters: the module id and the log must exist before the first
// record(), and the move to another thread comes before the control server is asked for.
ProbePlugin::ProbePlugin()
{
    const QFileInfo self(ownLibraryPath());
    const QString base = self.absolutePath() + QLatin1Char('/') + self.completeBaseName();

    // Stays empty when the file is missing or does not hold a JSON object; every setting below
    // then takes its default and the probe still loads.
    QJsonObject config;
    QFile configFile(base + QStringLiteral(".probe.json"));
    if (configFile.open(QIODevice::ReadOnly))
        config = QJsonDocument::fromJson(configFile.readAll()).object();

    m_moduleId = config.value(QStringLiteral("moduleId")).toString(self.completeBaseName().toLower());
    m_displayName = m_moduleId;
    setObjectName(config.value(QStringLiteral("objectName")).toString(QStringLiteral("Probe ") + m_moduleId));
    buildNum = config.value(QStringLiteral("buildNum")).toInt(0);
    m_sent = toStringList(config.value(QStringLiteral("sent")));
    m_received = toStringList(config.value(QStringLiteral("received")));
    m_actions = config.value(QStringLiteral("actions")).toArray();
    m_wantsMainWidget = config.value(QStringLiteral("mainWidget")).toBool(false);
    m_settingsCaption = config.value(QStringLiteral("settingsPage")).toString();

    // record() uses m_log without testing it, so nothing may be recorded ahead of this line.
    m_log = std::make_unique<ProbeLog>(config.value(QStringLiteral("log")).toString(base + QStringLiteral(".events.jsonl")));
    record({{QStringLiteral("event"), QStringLiteral("__constructed")}});

    // Answers by address ("sender") only reach registered requesters.
    if (config.value(QStringLiteral("requester")).toBool(false)) {
        // Remembered so that the destructor takes the probe out of the registry again. The sender
        // value is logged because a test needs it to address an answer to this probe.
        m_requester = true;
        RequesterRegistry::add(this);
        record({{QStringLiteral("event"), QStringLiteral("__requester")},
                {QStringLiteral("payload"), QJsonObject{{QStringLiteral("sender"), RequesterRegistry::senderValue(this)}}}});
    }
    const QString control = config.value(QStringLiteral("controlSocket")).toString();

    if (config.value(QStringLiteral("ownThread")).toBool(false)) {
        // The QThread object itself stays in the thread that creates it; the probe moves. From
        // here on, queued calls to the probe and its timers run in the new thread's event loop. Qt
        // refuses such a move for an object that has a parent.
        m_thread = new QThread;
        m_thread->setObjectName(m_moduleId);
        moveToThread(m_thread);
        m_thread->start();
    }
    // Queued, so that the server is created in the thread the probe lives in by now. Sockets and
    // their notifiers have to be made in the thread whose event loop serves them.
    if (!control.isEmpty())
        QMetaObject::invokeMethod(this, [this, control] { startControlServer(control); }, Qt::QueuedConnection);
}

// The probe leaves the registry first, so that it is no longer listed while it is taken apart. The
// log goes last, since the settings page holds a callback into record() and the probe's thread may
// still be finishing a call that logs.
ProbePlugin::~ProbePlugin()
{
    if (m_requester)
        RequesterRegistry::remove(this);
    record({{QStringLiteral("event"), QStringLiteral("__unloaded")}});
    delete m_control;
    // The three widgets are made on demand, so each may be null here, and deleting null does
    // nothing.
    delete m_mainWidget.data();
    delete m_settingsPage.data();
    delete m_tabPage.data();
    if (m_thread) {
        // Deleting a QThread that still runs ends the program. quit() lets the event loop return
        // after the event in hand, and wait() blocks until the thread has really ended.
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    m_log.reset(); // writes what is still queued
}

// Made on the first call and the same widget is given afterwards, as long as it exists. Returns
// null when the configuration does not ask for a main widget. Creates a widget, so it has to be
// called in the GUI thread.
QWidget *ProbePlugin::mainWidget()
{
    if (m_wantsMainWidget && !m_mainWidget) {
        m_mainWidget = new QWidget;
        m_mainWidget->setWindowTitle(m_moduleId);
        m_mainWidget->resize(200, 100);
    }
    return m_mainWidget;
}

// Works on a copy and sets its three fields last, so a caller's own "t", "receiver" or
// "mainThread" would be replaced. The time is taken here and not when the line is written. May be
// called from the GUI thread and from the probe's own, since append() takes its own locks.
void ProbePlugin::record(const QJsonObject &line)
{
    QJsonObject entry = line;
    entry[QStringLiteral("t")] = QDateTime::currentMSecsSinceEpoch();
    entry[QStringLiteral("receiver")] = m_moduleId;
    // Needs a living application object. False for what a probe with its own thread logs from that
    // thread, true for its GUI commands, which run in the application's thread.
    entry[QStringLiteral("mainThread")] = QThread::currentThread() == QCoreApplication::instance()->thread();
    m_log->append(entry);
}

// Logs the event before it reacts to it, so the line for a received event stands ahead of the
// "__sent" lines it causes. After that the settings page is offered if asked for, and the
// configured actions are tried in the order of the configuration.
void ProbePlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // Marked ahead of the logging, so that copying and queueing a large payload does not delay the
    // mark.
    if (event == QLatin1String("refresh_run_results"))
        HopTrace::mark(HopTrace::ProbeReceived, 0);
    record({{QStringLiteral("module"), module},
            {QStringLiteral("event"), event},
            {QStringLiteral("payload"), jsonData}});

    // The page is a widget and must be made in the GUI thread. With the application object as
    // context, the call runs at once when this slot already runs there, and is queued when the
    // probe has its own thread.
    if (event == QLatin1String("send_settings_dialogs") && !m_settingsCaption.isEmpty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { offerSettingsPage(); }, Qt::AutoConnection);

    // Several actions may answer one event; a match does not end the loop. An action without
    // "fromModule" takes the event from every module. For example, on "start" with fromModule "a"
    // and delayMs 50 runs 50 ms after "a" sends start and ignores the same event from "b".
    for (const QJsonValue &value : qAsConst(m_actions)) {
        const QJsonObject action = value.toObject();
        if (action.value(QStringLiteral("on")).toString() != event)
            continue;
        const QString from = action.value(QStringLiteral("fromModule")).toString();
        if (!from.isEmpty() && from != module)
            continue;
        const int delay = action.value(QStringLiteral("delayMs")).toInt(0);
        // The timer has the probe as its context: it fires in the probe's thread and is dropped if
        // the probe is destroyed first. With a delay of 0 or less the action runs inside this slot
        // call, so an event it sends is emitted before the slot returns.
        if (delay > 0)
            QTimer::singleShot(delay, this, [this, action] { runAction(action); });
        else
            runAction(action);
    }
}

// Must run in the GUI thread. The page is made once and offered again on later requests, so a
// repeated request hands out the same pointer while the page exists.
void ProbePlugin::offerSettingsPage()
{
    if (!m_settingsPage)
        m_settingsPage = new ProbeSettingsPage([this](const QJsonObject &line) { record(line); });
    // JSON has no pointers, so the address travels as a number and makes sense only to a receiver
    // in this process. The command has no widget key, so runCommand() logs it as "__sent" and
    // emits it straight away.
    runCommand({{"event", "settings_dialog"},
                {"payload", QJsonObject{{"settingsPagePtr", qint64(quintptr(m_settingsPage.data()))},
                                        {"settingsCaption", m_settingsCaption},
                                        {"moduleName", m_moduleId}}}});
}

// "quit" wins over "send" when an action has both. It is queued, so the slot that led here returns
// before the application's event loop is told to end.
void ProbePlugin::runAction(const QJsonObject &action)
{
    if (action.value(QStringLiteral("quit")).toBool(false)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        return;
    }
    const QJsonValue send = action.value(QStringLiteral("send"));
    // One object is treated as a list of one, so both forms take the same path. An action without
    // "send" becomes an empty command, which runCommand() drops.
    const QJsonArray list = send.isArray() ? send.toArray() : QJsonArray{send};
    for (const QJsonValue &item : list)
        runCommand(item.toObject());
}

// The keys are tested in a fixed order and the first kind that fits is the only one carried out:
// widget command, quit, exit, event. A command with both "click" and "event" therefore clicks and
// sends nothing. To do both, give two commands.
void ProbePlugin::runCommand(const QJsonObject &command)
{
    if (isGuiCommand(command)) {
        // Widgets live in the GUI thread, whichever thread the probe runs in. Always queued: a
        // click may open a modal dialog, whose event loop must not run inside a socket's handler.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, command] { runGuiCommand(command); },
                                  Qt::QueuedConnection);
        return;
    }
    if (command.value(QStringLiteral("quit")).toBool(false)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        return;
    }
    // Tested by presence and not by value, since 0 is a proper exit code: {"exit": 0} ends the
    // program with success.
    if (command.contains(QStringLiteral("exit"))) {
        // Ends the program from inside, as a library that calls exit() does.
        const int code = command.value(QStringLiteral("exit")).toInt();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { std::exit(code); }, Qt::QueuedConnection);
        return;
    }
    const QString event = command.value(QStringLiteral("event")).toString();
    // Also where a socket line that is not valid JSON ends: it parses to an empty object, matches
    // none of the kinds above and is dropped without a log line.
    if (event.isEmpty())
        return;
    // An event normally goes out under the probe's own id; "module" lets it speak in the name of
    // another one.
    const QString module = command.value(QStringLiteral("module")).toString(m_moduleId);
    const QJsonObject payload = command.value(QStringLiteral("payload")).toObject();
    // Logged before the signal is emitted. Receivers may run inside the emit, and probes sharing
    // this log file write in the order of their turns, so "__sent" stands before the lines of
    // those who received the event.
    record({{QStringLiteral("event"), QStringLiteral("__sent")},
            {QStringLiteral("sentModule"), module},
            {QStringLiteral("sentEvent"), event},
            {QStringLiteral("payload"), payload}});
    Q_EMIT pluginSignal(module, event, payload);
}

// Runs in the probe's thread, from the queued call of the constructor. Success or failure is
// logged, so a test can wait for "__control_ready" before it connects.
void ProbePlugin::startControlServer(const QString &name)
{
    // On Unix a program that ended abruptly leaves its socket file behind, and listen() would then
    // fail because the address is in use.
    QLocalServer::removeServer(name);
    m_control = new QLocalServer;
    if (!m_control->listen(name)) {
        // The server object is kept after a failure too; the destructor deletes it.
        record({{QStringLiteral("event"), QStringLiteral("__control_failed")},
                {QStringLiteral("error"), m_control->errorString()}});
        return;
    }
    connect(m_control, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = m_control->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                QList<QJsonObject> commands;
                // Only complete lines are taken. If one and a half commands have arrived, the
                // first is read now and the half stays in the socket's buffer until a later
                // readyRead brings the rest and its line break.
                while (socket->canReadLine())
                    commands.append(QJsonDocument::fromJson(socket->readLine()).object());
                // Run once the socket's signal has returned: a command may run an event loop (a
                // dialog) in which the sender hangs up and the socket is deleted, and the socket's
                // own emission then went on in freed memory.
                QMetaObject::invokeMethod(
                    this,
                    [this, commands] {
                        // The commands of one batch start in their order, but widget commands are
                        // queued once more for the GUI thread. With a click followed by an event
                        // in one batch, the event is emitted before the click happens. A sender
                        // that needs the click first has to wait for its "__clicked" line.
                        for (const QJsonObject &command : commands)
                            runCommand(command);
                    },
                    Qt::QueuedConnection);
            });
            // The sockets are children of the server and would otherwise stay until it is deleted.
            // deleteLater waits until the socket's own signal has returned.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    record({{QStringLiteral("event"), QStringLiteral("__control_ready")}});
}

// Has to list every key that runGuiCommand() handles. A new branch there without its key here is
// never reached: runCommand() would look for an event name instead and drop the command. The key's
// presence counts, whatever its value.
bool ProbePlugin::isGuiCommand(const QJsonObject &command) const
{
    for (const char *key : {"windows", "widgets", "click", "trigger", "close", "set", "doubleClick", "modal", "insertTab", "edit",
                            "contextMenu", "menuAction", "select", "fit", "geometry", "standardMenu", "walk",
                            "resize", "hover", "key", "cellClick", "choose"}) {
        if (command.contains(QLatin1String(key)))
            return true;
    }
    return false;
}

// Runs in the GUI thread, from the event loop. The first branch whose key is present wins, and the
// order matters: "hover" takes an optional "key" of its own, so it must be tested before the "key"
// branch. Branches that can open a dialog or end the program log their answer first and return;
// the others fill in answer and let the last line log it.
void ProbePlugin::runGuiCommand(const QJsonObject &command)
{
    QJsonObject answer;
    // Handed back unchanged, so that a test can match the answer with its command among the other
    // lines of the log.
    if (command.contains(QStringLiteral("tag")))
        answer[QStringLiteral("tag")] = command.value(QStringLiteral("tag"));
    if (command.contains(QStringLiteral("windows"))) {
        QJsonArray windows;
        const QWidgetList tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops) {
            windows.append(QJsonObject{{"objectName", w->objectName()},
                                       {"className", QString::fromLatin1(w->metaObject()->className())},
                                       {"title", w->windowTitle()},
                                       {"visible", w->isVisible()}});
        }
        answer[QStringLiteral("event")] = QStringLiteral("__windows");
        answer[QStringLiteral("windows")] = windows;
    } else if (command.contains(QStringLiteral("widgets"))) {
        const bool cells = command.value(QStringLiteral("cells")).toBool(false);
        QJsonObject widgets;
        const QJsonArray names = command.value(QStringLiteral("widgets")).toArray();
        // The answers are keyed by the name as it was asked, path included. A name that is not
        // found still gets its entry, with "found" false.
        for (const QJsonValue &name : names)
            widgets[name.toString()] = describe(findNamed(name.toString()), cells);
        answer[QStringLiteral("event")] = QStringLiteral("__widgets");
        answer[QStringLiteral("widgets")] = widgets;
    } else if (command.contains(QStringLiteral("click")) || command.contains(QStringLiteral("trigger"))) {
        const QString name = command.value(command.contains(QStringLiteral("click")) ? QStringLiteral("click")
                                                                                       : QStringLiteral("trigger")).toString();
        QObject *object = findNamed(name);
        bool ok = false;
        answer[QStringLiteral("event")] = QStringLiteral("__clicked");
        answer[QStringLiteral("name")] = name;
        if (auto *button = qobject_cast<QAbstractButton *>(object)) {
            // A disabled button is still sent the click, which Qt ignores; "ok" tells the test
            // that nothing will come of it.
            ok = button->isEnabled();
            answer[QStringLiteral("ok")] = ok;
            record(answer);   // logged before the click: the click may end the program
            // The mouse way needs a native window. Before the window has one, the command falls
            // through to the ways below, which go to the button directly.
            if (command.value(QStringLiteral("mouse")).toBool(false) && button->window()->windowHandle()) {
                // Through the window system, as a mouse click comes: a window under a modal
                // dialog does not get it.
                QWidget *top = button->window();
                QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  button->mapTo(top, button->rect().center()));
            } else if (command.value(QStringLiteral("ctrl")).toBool(false)) {
                // A real press and release with Ctrl held, for owners that read the modifiers.
                const QPoint at = button->rect().center();
                // The press reports the left button among those held, the release no longer does,
                // as real events do. Both go straight to the button and not through the window
                // system, so a modal dialog in front does not stop them by way of the native
                // window.
                QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                  Qt::ControlModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                    Qt::ControlModifier);
                QApplication::sendEvent(button, &press);
                QApplication::sendEvent(button, &release);
            } else {
                button->click();
            }
            return;
        }
        // "click" and "trigger" are the same command: either one works on a button or an action,
        // whichever the name leads to. An action that is disabled ignores trigger().
        if (auto *action = qobject_cast<QAction *>(object)) {
            ok = action->isEnabled();
            answer[QStringLiteral("ok")] = ok;
            record(answer);
            action->trigger();
            return;
        }
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("close"))) {
        const QString name = command.value(QStringLiteral("close")).toString();
        auto *w = qobject_cast<QWidget *>(findNamed(name));
        answer[QStringLiteral("event")] = QStringLiteral("__closed");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("found")] = w != nullptr;
        if (w) {
            // Logged first: closing the main window may end the program.
            record(answer);
            // False when the window refused, for example because its close handler ignored the
            // event. A window that was found thus gives two lines, "__closed" before the attempt
            // and "__closeResult" after it; one that was not found gives just the first. The
            // pointer is not used after this call, as closing may delete the window.
            const bool closed = w->close();
            answer[QStringLiteral("event")] = QStringLiteral("__closeResult");
            answer[QStringLiteral("closed")] = closed;
        }
    } else if (command.contains(QStringLiteral("set"))) {
        const QString name = command.value(QStringLiteral("set")).toString();
        QObject *object = findNamed(name);
        const QJsonValue value = command.value(QStringLiteral("value"));
        bool ok = true;
        // "ok" means that the object is of a type handled here, not that the value was taken as
        // given: a spin box limits it to its range, so 500 on a range up to 99 becomes 99. A combo
        // box takes a text or an index, and a text it does not have gives -1, which clears the
        // selection. Setters emit the change signals but not those reserved for the user, such as
        // clicked or textEdited.
        if (auto *spin = qobject_cast<QSpinBox *>(object))
            spin->setValue(value.toInt());
        else if (auto *slider = qobject_cast<QSlider *>(object))
            slider->setValue(value.toInt());
        else if (auto *edit = qobject_cast<QLineEdit *>(object))
            edit->setText(value.toString());
        else if (auto *box = qobject_cast<QAbstractButton *>(object))
            box->setChecked(value.toBool());
        else if (auto *combo = qobject_cast<QComboBox *>(object))
            combo->setCurrentIndex(value.isString() ? combo->findText(value.toString()) : value.toInt());
        else if (auto *tabs = qobject_cast<QTabWidget *>(object))
            tabs->setCurrentIndex(value.toInt());
        else
            ok = false;
        answer[QStringLiteral("event")] = QStringLiteral("__set");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("modal"))) {
        const QJsonObject how = command.value(QStringLiteral("modal")).toObject();
        QWidget *modal = QApplication::activeModalWidget();
        answer[QStringLiteral("event")] = QStringLiteral("__modal");
        answer[QStringLiteral("found")] = modal != nullptr;
        // With no modal window, or one that is not a QDialog, nothing is closed and the answer is
        // logged at the end with "found" alone.
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            answer[QStringLiteral("className")] = QString::fromLatin1(dialog->metaObject()->className());
            answer[QStringLiteral("objectName")] = dialog->objectName();
            answer[QStringLiteral("title")] = dialog->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                answer[QStringLiteral("text")] = box->text();
            QJsonArray buttons;
            // Hidden buttons are left out, so the list shows what the operator could press.
            for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
                if (button->isVisible())
                    buttons.append(button->text());
            }
            answer[QStringLiteral("buttons")] = buttons;
            if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
                answer[QStringLiteral("text")] = input->labelText();
                if (input->inputMode() == QInputDialog::IntInput) {
                    answer[QStringLiteral("intValue")] = input->intValue();
                    answer[QStringLiteral("intMaximum")] = input->intMaximum();
                }
                if (how.contains(QStringLiteral("text")))
                    input->setTextValue(how.value(QStringLiteral("text")).toString());
            }
            // Logged before the dialog is closed, because slots connected to its accepted or
            // rejected signal may run inside that call.
            record(answer);
            // Acceptance is the default: {"modal": {}} reports the dialog and accepts it. Only
            // "accept": false rejects it, so this command always ends the dialog it describes.
            if (how.value(QStringLiteral("accept")).toBool(true))
                dialog->accept();
            else
                dialog->reject();
            return;
        }
    } else if (command.contains(QStringLiteral("insertTab"))) {
        // One page serves every insertTab of this probe, so a second command offers the same
        // widget again under the new caption.
        if (!m_tabPage) {
            m_tabPage = new QWidget;
            m_tabPage->setObjectName(QStringLiteral("probeTabPage"));
        }
        QJsonObject payload{{"tabWidget", qint64(quintptr(m_tabPage.data()))},
                            {"tabCaption", command.value(QStringLiteral("insertTab")).toString()},
                            {"moduleName", m_moduleId}};
        // Passed on only when given, so that the receiver can tell index 0 from no index at all.
        if (command.contains(QStringLiteral("index")))
            payload.insert("index", command.value(QStringLiteral("index")).toInt());
        answer[QStringLiteral("event")] = QStringLiteral("__insertTab");
        record(answer);
        // The outer object has no widget key, so this emits right here, in the GUI thread, even
        // for a probe with its own thread.
        runCommand({{"event", "insert_tab"}, {"payload", payload}});
        return;
    } else if (command.contains(QStringLiteral("edit"))) {
        // What an editor commits: the model's setData on that cell.
        const QString name = command.value(QStringLiteral("edit")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        bool ok = false;
        if (view && view->model()) {
            const QModelIndex index = view->model()->index(command.value(QStringLiteral("row")).toInt(),
                                                           command.value(QStringLiteral("column")).toInt());
            // setData writes to the edit role and returns false when the model refuses the value,
            // so "ok" covers both a wrong cell and a rejected value.
            ok = index.isValid() && view->model()->setData(index, command.value(QStringLiteral("value")).toVariant());
        }
        answer[QStringLiteral("event")] = QStringLiteral("__edited");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("doubleClick"))) {
        const QString name = command.value(QStringLiteral("doubleClick")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        bool ok = false;
        if (view && view->model()) {
            const QModelIndex index = view->model()->index(command.value(QStringLiteral("row")).toInt(),
                                                           command.value(QStringLiteral("column")).toInt());
            ok = index.isValid();
        }
        answer[QStringLiteral("event")] = QStringLiteral("__doubleClicked");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
        // Logged first: the owner may open a dialog that runs until it is answered.
        record(answer);
        if (ok) {
            const QModelIndex index = view->model()->index(command.value(QStringLiteral("row")).toInt(),
                                                           command.value(QStringLiteral("column")).toInt());
            // The cell becomes current first, as with a real double click, for owners that read
            // the view's current index instead of the signal's argument.
            view->setCurrentIndex(index);
            emit view->doubleClicked(index);
        }
        return;
    } else if (command.contains(QStringLiteral("contextMenu"))) {
        // A right click on a cell of a view whose owner shows its own menu.
        const QString name = command.value(QStringLiteral("contextMenu")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        bool ok = false;
        if (view && view->model()) {
            const QModelIndex index = view->model()->index(command.value(QStringLiteral("row")).toInt(),
                                                           command.value(QStringLiteral("column")).toInt());
            // A view sends this signal by itself only under the custom policy. With another policy
            // the command reports "ok" false instead of causing something a right click could not.
            ok = index.isValid() && view->contextMenuPolicy() == Qt::CustomContextMenu;
            if (ok) {
                // visualRect is relative to the viewport, so the cell must be scrolled into sight
                // before its centre is taken.
                view->scrollTo(index);
                const QPoint at = view->visualRect(index).center();
                if (command.value(QStringLiteral("ctrl")).toBool(false)) {
                    // The right press with Ctrl held comes first, as with a mouse, for views that
                    // remember the modifiers of their last press.
                    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                                      Qt::RightButton, Qt::ControlModifier);
                    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                                        Qt::NoButton, Qt::ControlModifier);
                    QApplication::sendEvent(view->viewport(), &press);
                    QApplication::sendEvent(view->viewport(), &release);
                }
                // The position is in the viewport's coordinates, as Qt gives it for item views.
                emit view->customContextMenuRequested(at);
            }
        }
        // An owner that shows its menu with exec() returns from the signal only once the menu is
        // closed. The "menuAction" command then runs inside the menu's event loop, and its answer
        // is logged before this one.
        answer[QStringLiteral("event")] = QStringLiteral("__contextMenu");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("menuAction"))) {
        // Chooses the entry of that text in a named menu, as a click on it would, and closes
        // the open menus as the click does.
        const QString name = command.value(QStringLiteral("menuAction")).toString();
        const QString text = command.value(QStringLiteral("text")).toString();
        QAction *chosen = nullptr;
        // No name: the menu that is open.
        QMenu *open = name.isEmpty() ? qobject_cast<QMenu *>(QApplication::activePopupWidget())
                                     : qobject_cast<QMenu *>(findNamed(name));
        if (QMenu *menu = open) {
            for (QAction *a : menu->actions()) {
                // The text is compared exactly, so a mnemonic's "&" belongs to it: "&Print" does
                // not match "Print". The first entry that fits is taken.
                if (a->text() == text && !a->isSeparator()) {
                    chosen = a;
                    break;
                }
            }
        }
        answer[QStringLiteral("event")] = QStringLiteral("__menuAction");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("text")] = text;
        answer[QStringLiteral("ok")] = chosen && chosen->isEnabled();
        // Logged before anything closes. The loop below then closes the open menus from the
        // innermost outwards, at most 8 times, so a popup that refuses to close cannot hold it
        // forever.
        record(answer);
        // The menus close before the entry acts, as after a click: the entry may open a dialog.
        for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
            QApplication::activePopupWidget()->close();
        if (chosen && chosen->isEnabled())
            chosen->trigger();
        return;
    } else if (command.contains(QStringLiteral("select"))) {
        // Makes a cell the view's current one, as a click on it would.
        const QString name = command.value(QStringLiteral("select")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        bool ok = false;
        if (view && view->model()) {
            const QModelIndex index = view->model()->index(command.value(QStringLiteral("row")).toInt(),
                                                           command.value(QStringLiteral("column")).toInt());
            ok = index.isValid();
            if (ok)
                view->setCurrentIndex(index);
        }
        answer[QStringLiteral("event")] = QStringLiteral("__selected");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("hover"))) {
        // The mouse moved onto a cell, as views that offer a button on the cell under it watch; the
        // column is given by number or by the value of a role its cells hold ("role", "key").
        const QString name = command.value(QStringLiteral("hover")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        bool ok = false;
        if (view && view->model()) {
            const int row = command.value(QStringLiteral("row")).toInt();
            int column = command.value(QStringLiteral("column")).toInt();
            if (command.contains(QStringLiteral("key"))) {
                // With a "key" the given column is ignored and looked up in the row. If column 3
                // holds the key, the loop ends with column 3; if none does, column stays -1, the
                // index is invalid and "ok" is false. A missing "role" reads as 0, the display
                // role.
                column = -1;
                const int role = command.value(QStringLiteral("role")).toInt();
                for (int c = 0; c < view->model()->columnCount() && column < 0; ++c) {
                    if (view->model()->index(row, c).data(role).toString() == command.value(QStringLiteral("key")).toString())
                        column = c;
                }
            }
            const QModelIndex index = view->model()->index(row, column);
            ok = index.isValid();
            if (ok) {
                view->scrollTo(index);
                const QPoint at = view->visualRect(index).center();
                // Sent to the viewport, because item views get their mouse events there, and with
                // no button held, so that it counts as hovering and not as dragging.
                QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(view->viewport(), &move);
            }
        }
        answer[QStringLiteral("event")] = QStringLiteral("__hovered");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = ok;
    } else if (command.contains(QStringLiteral("key"))) {
        // A key typed on the keyboard: the window system hands it to the active window, where
        // shortcuts take it before the widget with the focus. "focus" names a widget to give the
        // focus first (its window made the active one).
        answer[QStringLiteral("event")] = QStringLiteral("__key");
        answer[QStringLiteral("key")] = command.value(QStringLiteral("key"));
        // The portable form uses the English names, such as "Ctrl+S", whatever the language of the
        // program.
        const QKeySequence sequence = QKeySequence::fromString(command.value(QStringLiteral("key")).toString(),
                                                               QKeySequence::PortableText);
        if (command.contains(QStringLiteral("focus"))) {
            auto *w = qobject_cast<QWidget *>(findNamed(command.value(QStringLiteral("focus")).toString()));
            if (w) {
                w->window()->activateWindow();
                w->setFocus(Qt::OtherFocusReason);
                QElapsedTimer waited;
                waited.start();
                // The window system grants activation some time after it is asked, so events are
                // handled until it has, for at most 10 seconds. If the time runs out the key goes
                // to whichever window is active then; "activeWindow" in the answer shows which.
                while (QApplication::activeWindow() != w->window() && waited.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
        }
        QWidget *active = QApplication::activeWindow();
        QWidget *focus = QApplication::focusWidget();
        // Exactly one key combination can be typed. "Ctrl+K, Ctrl+C" counts 2 and an empty text 0,
        // and both give "ok" false.
        const bool ok = active && active->windowHandle() && sequence.count() == 1;
        answer[QStringLiteral("ok")] = ok;
        answer[QStringLiteral("activeWindow")] = active ? active->objectName() : QString();
        answer[QStringLiteral("focus")] = focus ? focus->objectName() : QString();
        // Logged first: the key may open a dialog that runs until it is answered.
        record(answer);
        if (ok) {
            // Key and modifiers are packed into one number and taken apart by the mask. Ctrl+S is
            // 0x04000053: without the modifier bits 0x53 is left, the key S, and the masked part
            // 0x04000000 is Ctrl.
            const int combined = sequence[0];
            QTest::keyClick(active->windowHandle(), Qt::Key(combined & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
        }
        return;
    } else if (command.contains(QStringLiteral("cellClick"))) {
        // A left click on a cell as the mouse makes it: moved onto it, pressed and released there.
        const QString name = command.value(QStringLiteral("cellClick")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        const QModelIndex index = cellOf(view, command);
        answer[QStringLiteral("event")] = QStringLiteral("__cellClicked");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = index.isValid();
        // Logged first: the owner may open a dialog that runs until it is answered.
        record(answer);
        if (index.isValid()) {
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            const QPoint global = view->viewport()->mapToGlobal(at);
            // The move comes first, for views or delegates that remember which cell the mouse is
            // over and act on the press accordingly. The events go to the viewport, where item
            // views handle the mouse.
            QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
            QApplication::sendEvent(view->viewport(), &press);
            QApplication::sendEvent(view->viewport(), &release);
        }
        return;
    } else if (command.contains(QStringLiteral("choose"))) {
        // The entry of that text picked in the cell's drop-down editor, the one open on the cell or
        // opened as an edit of it opens it, and the editor closed with it.
        const QString name = command.value(QStringLiteral("choose")).toString();
        auto *view = qobject_cast<QAbstractItemView *>(findNamed(name));
        const QModelIndex index = cellOf(view, command);
        // Finds the editor open on the cell by place: a visible combo box directly in the viewport
        // whose area overlaps the cell's. Looking at direct children only leaves out combo boxes
        // nested inside other cell widgets. Call it with a valid index that has been scrolled into
        // sight.
        const auto openEditor = [view, index]() -> QComboBox * {
            const QRect cell = view->visualRect(index);
            for (QComboBox *combo : view->viewport()->findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly))
                if (combo->isVisible() && combo->geometry().intersects(cell))
                    return combo;
            return nullptr;
        };
        QComboBox *combo = nullptr;
        if (index.isValid()) {
            view->scrollTo(index);
            combo = openEditor();
            // An editor that is already open is used as it is. Otherwise one is asked for, and the
            // pending events are handled so that it is shown and placed before the second search.
            // The result stays null if the cell cannot be edited or its editor is no combo box,
            // and "ok" is then false.
            if (!combo) {
                view->setCurrentIndex(index);
                view->edit(index);
                QCoreApplication::processEvents();
                combo = openEditor();
            }
        }
        const int entry = combo ? combo->findText(command.value(QStringLiteral("text")).toString()) : -1;
        answer[QStringLiteral("event")] = QStringLiteral("__chosen");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = entry >= 0;
        if (entry >= 0) {
            // The signals below may lead the view to close and delete the editor; the guarded
            // pointer then turns null and the closing step is skipped.
            QPointer<QComboBox> editor(combo);
            combo->setCurrentIndex(entry);
            // setCurrentIndex reports a change of index but not a choice by the user, so activated
            // is emitted by hand for delegates that commit on it.
            emit combo->activated(entry);
            QCoreApplication::processEvents();
            // Without the window's focus the editor is not left by its focus: committed and closed
            // as the view does (nothing for an editor the view has closed already).
            if (editor) {
                // Commit first, close second: the commit writes the chosen entry into the model,
                // and closing alone would lose it.
                emit view->itemDelegate(index)->commitData(editor);
                emit view->itemDelegate(index)->closeEditor(editor);
            }
        }
    } else if (command.contains(QStringLiteral("geometry"))) {
        // Where a window is, its frame included, and the part of its screen it may take.
        const QString name = command.value(QStringLiteral("geometry")).toString();
        auto *w = name.isEmpty() ? QApplication::activeModalWidget() : qobject_cast<QWidget *>(findNamed(name));
        const auto rect = [](const QRect &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; };
        answer[QStringLiteral("event")] = QStringLiteral("__geometry");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("found")] = w != nullptr;
        if (w) {
            // The name may be that of any widget; what is reported is the window it belongs to.
            // Without a name the active modal window is taken.
            QWidget *top = w->window();
            QScreen *screen = top->screen();
            answer[QStringLiteral("visible")] = top->isVisible();
            answer[QStringLiteral("frame")] = rect(top->frameGeometry());
            answer[QStringLiteral("geometry")] = rect(top->geometry());
            // The minimum set on the window itself. What its layout needs is not part of this; the
            // "walk" command reports the larger of the two.
            answer[QStringLiteral("least")] = QJsonArray{top->minimumWidth(), top->minimumHeight()};
            if (screen) {
                answer[QStringLiteral("screen")] = rect(screen->geometry());
                answer[QStringLiteral("available")] = rect(screen->availableGeometry());
            }
        }
    } else if (command.contains(QStringLiteral("standardMenu"))) {
        // The menu a right click on a text box shows: built by the box as the click builds it.
        const QString name = command.value(QStringLiteral("standardMenu")).toString();
        QObject *object = findNamed(name);
        auto *edit = qobject_cast<QLineEdit *>(object);
        // Spin boxes and date fields keep their text in a line edit of their own, and that one
        // builds the menu.
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
            edit = spin->findChild<QLineEdit *>();
        QJsonArray texts;
        if (edit) {
            // The caller owns the menu that Qt builds here. It is never shown, only read, and
            // deleted at the end of this block.
            std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator())
                    texts.append(a->text());
            }
        }
        answer[QStringLiteral("event")] = QStringLiteral("__standardMenu");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("found")] = edit != nullptr;
        answer[QStringLiteral("texts")] = texts;
    } else if (command.contains(QStringLiteral("resize"))) {
        // A window made the size the operator gives it on his screen (without a width, only the
        // room its screen has is told).
        const QString name = command.value(QStringLiteral("resize")).toString();
        auto *window = qobject_cast<QWidget *>(findNamed(name));
        answer[QStringLiteral("event")] = QStringLiteral("__resized");
        answer[QStringLiteral("name")] = name;
        answer[QStringLiteral("ok")] = window != nullptr;
        if (window && window->screen()) {
            answer[QStringLiteral("screenWidth")] = window->screen()->availableSize().width();
            answer[QStringLiteral("screenHeight")] = window->screen()->availableSize().height();
        }
        // A missing width reads as 0 and leaves the window alone. The size is read back afterwards
        // because it can differ from what was asked: a window with a minimum width of 500 told to
        // be 300 wide stays at 500.
        if (window && command.value(QStringLiteral("width")).toInt() > 0) {
            window->move(0, 0);
            window->resize(command.value(QStringLiteral("width")).toInt(), command.value(QStringLiteral("height")).toInt());
            TextFit::settle();
            answer[QStringLiteral("width")] = window->width();
            answer[QStringLiteral("height")] = window->height();
        }
    } else if (command.contains(QStringLiteral("walk"))) {
        // A window or dialog as it is shown (the active modal one when no name is given), every
        // page of its tabs in turn: its size, its least size, its screen's room, what it cuts and
        // (unless told not to) what scrolls sideways.
        answer[QStringLiteral("event")] = QStringLiteral("__walk");
        const QString name = command.value(QStringLiteral("walk")).toString();
        QWidget *window = name.isEmpty() ? QApplication::activeModalWidget() : qobject_cast<QWidget *>(findNamed(name));
        answer[QStringLiteral("found")] = window != nullptr;
        if (window) {
            // The larger of the layout's need and the set minimum, taken for each direction on its
            // own: a hint of 640 by 400 with a minimum of 500 by 450 gives 640 by 450. A window
            // without a layout has a hint of -1, which the minimum replaces.
            const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
            const QScreen *screen = window->screen();
            answer[QStringLiteral("objectName")] = window->objectName();
            answer[QStringLiteral("className")] = QString::fromLatin1(window->metaObject()->className());
            answer[QStringLiteral("width")] = window->width();
            answer[QStringLiteral("height")] = window->height();
            answer[QStringLiteral("minWidth")] = least.width();
            answer[QStringLiteral("minHeight")] = least.height();
            answer[QStringLiteral("screenWidth")] = screen ? screen->availableSize().width() : 0;
            answer[QStringLiteral("screenHeight")] = screen ? screen->availableSize().height() : 0;
            // Only the sizes, to wait for a window that the X server has not yet given its size.
            if (!command.value(QStringLiteral("sizesOnly")).toBool(false)) {
                // Handed to checkPages by pointer, so "pages" must be put into the answer after
                // that call and not before.
                QStringList pages;
                answer[QStringLiteral("faults")] = QJsonArray::fromStringList(
                    TextFit::checkPages(window, command.value(QStringLiteral("sideways")).toBool(true),
                                        command.value(QStringLiteral("picture")).toString(), &pages));
                answer[QStringLiteral("pages")] = QJsonArray::fromStringList(pages);
            }
        }
    } else if (command.contains(QStringLiteral("fit"))) {
        // The main window on the smallest screen with each of its tabs current in turn: its least
        // size, its size, every text it cuts and every list that scrolls sideways.
        answer[QStringLiteral("event")] = QStringLiteral("__fit");
        QWidget *window = qobject_cast<QWidget *>(findNamed(command.value(QStringLiteral("fit")).toString()));
        auto *tabs = window ? window->findChild<QTabWidget *>(QStringLiteral("mainTabContainer")) : nullptr;
        QJsonArray shown;
        // Without the window or its tab widget the answer is still logged, with an empty "tabs"
        // list.
        if (window && tabs) {
            window->resize(TextFit::screenSize().width(), 740);
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                // Lets the new page be laid out and shown before it is measured; otherwise the
                // figures could still be those of the tab before.
                QCoreApplication::processEvents();
                const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
                QWidget *page = tabs->widget(i);
                // Whether the page needs more room than its tab gives: then it shows scroll bars.
                bool scrolls = false;
                if (auto *scroll = qobject_cast<QScrollArea *>(page)) {
                    // For a page inside a scroll area, the content is measured and named in the
                    // answer, not the scroll area around it.
                    page = scroll->widget() ? scroll->widget() : page;
                    const QSize need = page->minimumSizeHint().expandedTo(page->minimumSize());
                    // The room the viewport would have with no scroll bars showing, so bars
                    // already there do not influence the result. A page that needs 900 by 600 in a
                    // room of 1000 by 580 fits in width but not in height, and scrolls is true.
                    const QSize room = scroll->maximumViewportSize();
                    scrolls = need.width() > room.width() || need.height() > room.height();
                }
                shown.append(QJsonObject{{"tab", tabs->tabText(i)},
                                         {"page", page ? page->objectName() : QString()},
                                         {"minWidth", least.width()},
                                         {"minHeight", least.height()},
                                         {"width", window->width()},
                                         {"height", window->height()},
                                         {"scrolls", scrolls},
                                         {"cut", QJsonArray::fromStringList(TextFit::cutTexts(window))},
                                         {"sideways", QJsonArray::fromStringList(TextFit::sidewaysScrolls(window))}});
                // The tab's number, from 0, keeps the pictures apart: with "picture" set to "main"
                // the third tab is saved under the name "main-tab2".
                TextFit::saveScreenshot(window, command.value(QStringLiteral("picture")).toString(QStringLiteral("mainwindow"))
                                                    + QStringLiteral("-tab%1").arg(i));
            }
        }
        answer[QStringLiteral("tabs")] = shown;
    }
    // Reached by the branches that did not return. After a "close" that found its window this is
    // the second line, now with the result.
    record(answer);
}
