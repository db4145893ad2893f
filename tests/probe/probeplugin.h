#ifndef PROBEPLUGIN_H
#define PROBEPLUGIN_H

#include "vexoplugininterface.h"
#include "probelog.h"

#include <QWidget>

#include <QFile>
#include <QJsonArray>
#include <QPointer>

#include <functional>
#include <memory>

class QLocalServer;
class QThread;

// Test-only plug-in. Reads "<its file name without .so>.probe.json" beside itself:
//   moduleId, objectName, buildNum, sent, received, log (JSON-lines file),
//   mainWidget (bool), ownThread (bool), controlSocket (local socket name),
//   requester (bool: registers as a requester and logs "__requester" {"sender"}),
//   actions: [{"on": event, "fromModule": m, "delayMs": n,
//              "send": {"module","event","payload"} | "quit": true}]
// It records every event it receives and can send any event under any module name,
// scripted or through the control socket (one JSON object per line).
// Through the socket it also looks at the program's windows, always in the GUI thread (a name
// "a/b" is the object b inside the object a):
//   {"windows": true}                      logs "__windows" {"windows": [{objectName, className, title, visible}]}
//   {"widgets": [names], "cells": bool}    logs "__widgets" {"widgets": {name: {found, className, visible,
//                                          enabled, text, checked, rows, columns, cells, tabs, current}}}
//   {"click": name} / {"trigger": name}    clicks a button or triggers an action; logs "__clicked"
//                                          ("ctrl": true presses and releases the button with Ctrl held)
//   {"close": name}                        closes a widget; logs "__closed" {name, closed}
//   {"set": name, "value": v}              sets a spin box, slider, line edit, check box, combo or tab index
//   {"doubleClick": name, "row": r, "column": c}  emits a view's doubleClicked at that cell (logged first)
//   {"modal": {"text": t, "accept": bool}}  answers the open modal dialog (input text, then accept
//                                          or reject); logs "__modal" {className, title, text}
//   {"edit": name, "row": r, "column": c, "value": v}  commits v to that cell of a view's model
//   {"insertTab": caption, "index": n}     hands a page of its own ("probeTabPage") over with "insert_tab"
//   {"contextMenu": name, "row": r, "column": c, "ctrl": bool}  asks a view for its menu at that cell
//                                          (with "ctrl" a right press with Ctrl held comes first)
//   {"menuAction": menu, "text": t}        closes the open menus and triggers the entry of that text in a
//                                          named menu (the open one for ""); logs "__menuAction" {ok}
//   {"hover": name, "row": r, "column": c} moves the mouse onto that cell of a view ("role": n, "key": k
//                                          instead of a column: the first whose cell holds k in role n);
//                                          logs "__hovered" {ok}
//   {"select": name, "row": r, "column": c} makes that cell a view's current one; logs "__selected"
//   {"geometry": name}                     logs "__geometry" {frame, geometry, least, screen, available}
//                                          of the window that holds it ([x, y, width, height]); the
//                                          active modal dialog's for ""
//   {"standardMenu": name}                 logs "__standardMenu" {texts} of a text box's right-click menu
//   {"key": "F5", "focus": name}           types a key (any "Ctrl+B" form) into the active window, as the
//                                          window system does, after giving name the focus; logs "__key"
//                                          {ok, activeWindow, focus} before
// A modal dialog's "__modal" lists its visible "buttons"; a date field's "widgets" answer its
// calendar's "month".
// A named menu's answer to "widgets" lists its "actions" [{text, objectName, visible, enabled, menu}].
// With "settingsPage": caption in its config it answers "send_settings_dialogs" with a page of its
// own whose pluginSlot logs "__page" {module, event}.
// Every answer carries the command's "tag" when it has one.
// The probe's settings page: logs what the settings dialog tells it.
class ProbeSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ProbeSettingsPage(std::function<void(const QJsonObject &)> record)
        : log(std::move(record))
    {
        setObjectName(QStringLiteral("probeSettingsPage"));
    }
public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject)
    {
        log({{"event", "__page"}, {"module", module}, {"pageEvent", event}});
    }
private:
    std::function<void(const QJsonObject &)> log;
};

class ProbePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    ProbePlugin();
    ~ProbePlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override;
    QString displayName() override { return m_displayName; }
    QString moduleId() override { return m_moduleId; }
    QStringList sentEvents() override { return m_sent; }
    QStringList receivedEvents() override { return m_received; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    void record(const QJsonObject &line);
    void runAction(const QJsonObject &action);
    void runCommand(const QJsonObject &command);
    void startControlServer(const QString &name);
    bool isGuiCommand(const QJsonObject &command) const;
    void offerSettingsPage();
    void runGuiCommand(const QJsonObject &command);

    QString m_moduleId;
    QString m_displayName;
    QStringList m_sent;
    QStringList m_received;
    QJsonArray m_actions;
    std::unique_ptr<ProbeLog> m_log;
    QPointer<QWidget> m_mainWidget;
    bool m_wantsMainWidget = false;
    bool m_requester = false;
    QThread *m_thread = nullptr;
    QLocalServer *m_control = nullptr;
    QString m_settingsCaption;
    QPointer<QWidget> m_settingsPage;
    QPointer<QWidget> m_tabPage;
};

#endif // PROBEPLUGIN_H
