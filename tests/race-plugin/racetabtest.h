#ifndef RACETABTEST_H
#define RACETABTEST_H

// What the in-process tests of the race tab share: the plug-in's bus log and answers to the
// modal windows the tab opens.
#include "lapvaneraceplugin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace RaceTabTest {

struct Sent
{
    QString module;
    QString event;
    QJsonObject payload;
};

// Everything the plug-in puts on the bus, in order.
struct BusLog
{
    explicit BusLog(LapvaneRacePlugin *plugin)
    {
        connection = QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                                      [this](const QString &m, const QString &e, const QJsonObject &p) {
                                          list.append({m, e, p});
                                      });
    }
    ~BusLog() { QObject::disconnect(connection); }
    QStringList events() const
    {
        QStringList names;
        for (const Sent &s : list)
            names << s.event;
        return names;
    }
    QList<QJsonObject> named(const QString &event) const
    {
        QList<QJsonObject> out;
        for (const Sent &s : list)
            if (s.event == event)
                out << s.payload;
        return out;
    }
    QJsonObject last(const QString &event) const
    {
        const QList<QJsonObject> all = named(event);
        return all.isEmpty() ? QJsonObject() : all.last();
    }
    int count(const QString &event) const { return named(event).size(); }
    QList<Sent> list;
    QMetaObject::Connection connection;
};

// Runs action on the next modal window that opens (polled until it shows or the limit passes).
inline QPointer<QTimer> onNextModal(const std::function<void(QWidget *)> &action)
{
    auto *timer = new QTimer;
    auto *tries = new int(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal || ++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
            delete tries;
            if (modal)
                action(modal);
        }
    });
    timer->start();
    return timer;
}

// Answers the next message box and hands back its text.
inline QPointer<QTimer> answerNextMessage(QString *text, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    return onNextModal([text, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        *text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
    });
}

} // namespace RaceTabTest

#endif // RACETABTEST_H
