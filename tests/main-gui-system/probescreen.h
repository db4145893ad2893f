#ifndef PROBESCREEN_H
#define PROBESCREEN_H

#include "e2etrack.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <functional>

// What the window shows and the operator's hands, through the probe's control socket: every
// command carries a tag and its answer is the probe's log line with that tag.
class ProbeScreen
{
public:
    ProbeScreen(const QString &control, E2E::LogTail &log) : control(control), log(log) {}

    // Sends a command and returns the probe's answer (an empty object after timeoutMs without one).
    QJsonObject ask(QJsonObject command, const QString &answerEvent, int timeoutMs = 10000)
    {
        const QString tag = QString::number(++serial);
        command.insert(QStringLiteral("tag"), tag);
        TestSupport::sendToProbe(control, command);
        QJsonObject found;
        TestSupport::waitFor([&] {
            for (const QJsonObject &line : log.named(answerEvent)) {
                if (line.value(QStringLiteral("tag")).toString() == tag) {
                    found = line;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }

    QJsonObject widgets(const QStringList &names, bool cells = false)
    {
        return ask({{"widgets", QJsonArray::fromStringList(names)}, {"cells", cells}}, QStringLiteral("__widgets"))
            .value(QStringLiteral("widgets")).toObject();
    }
    QJsonObject widget(const QString &name, bool cells = false) { return widgets({name}, cells).value(name).toObject(); }
    QJsonArray windows()
    {
        return ask({{"windows", true}}, QStringLiteral("__windows")).value(QStringLiteral("windows")).toArray();
    }
    bool click(const QString &name)
    {
        return ask({{"click", name}}, QStringLiteral("__clicked")).value(QStringLiteral("ok")).toBool();
    }
    bool contextMenu(const QString &view, int row, int column, bool ctrl = false)
    {
        return ask({{"contextMenu", view}, {"row", row}, {"column", column}, {"ctrl", ctrl}}, QStringLiteral("__contextMenu"))
            .value(QStringLiteral("ok")).toBool();
    }
    bool chooseMenuEntry(const QString &menu, const QString &text)
    {
        return ask({{"menuAction", menu}, {"text", text}}, QStringLiteral("__menuAction")).value(QStringLiteral("ok")).toBool();
    }
    bool select(const QString &view, int row, int column)
    {
        return ask({{"select", view}, {"row", row}, {"column", column}}, QStringLiteral("__selected"))
            .value(QStringLiteral("ok")).toBool();
    }
    // The texts of a named menu's entries.
    QStringList menuEntries(const QString &menu)
    {
        QStringList texts;
        for (const QJsonValue &v : widget(menu).value(QStringLiteral("actions")).toArray()) {
            if (!v.toObject().value(QStringLiteral("separator")).toBool())
                texts << v.toObject().value(QStringLiteral("text")).toString();
        }
        return texts;
    }
    // Polls until the widget's answer satisfies cond.
    bool waitWidget(const QString &name, const std::function<bool(const QJsonObject &)> &cond, bool cells, int timeoutMs,
                    QJsonObject *last = nullptr)
    {
        QJsonObject w;
        const bool ok = TestSupport::waitFor([&] {
            w = widget(name, cells);
            return cond(w);
        }, timeoutMs);
        if (last)
            *last = w;
        return ok;
    }

    static QByteArray text(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    // A rectangle of a "geometry" answer ([x, y, width, height]).
    static QRect rectOf(const QJsonValue &v)
    {
        const QJsonArray a = v.toArray();
        return a.size() == 4 ? QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()) : QRect();
    }
    // What a window's frame passes its screen's available part by, or empty.
    static QString outside(const QJsonObject &g)
    {
        const QRect frame = rectOf(g.value(QStringLiteral("frame")));
        const QRect available = rectOf(g.value(QStringLiteral("available")));
        if (frame.isValid() && available.isValid() && available.contains(frame))
            return QString();
        return QStringLiteral("frame %1,%2 %3x%4 outside %5,%6 %7x%8 (least %9)")
            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
            .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height())
            .arg(QString::fromUtf8(QJsonDocument(g.value(QStringLiteral("least")).toArray()).toJson(QJsonDocument::Compact)));
    }

private:
    QString control;
    E2E::LogTail &log;
    int serial = 0;
};

// Every plug-in the build made, copied into app; false when one is missing.
inline bool addEveryPlugin(TestSupport::AppFolder &app)
{
    const QStringList plugins =
        QDir(TestSupport::binDir() + QStringLiteral("/plugins")).entryList({QStringLiteral("*.so")}, QDir::Files);
    if (plugins.size() < 16)
        return false;
    for (const QString &plugin : plugins)
        if (!app.addPlugin(plugin))
            return false;
    return true;
}

// The program's folder holding every plug-in of the build and the probe, named to load last (every
// other plug-in's tab is in by its load_complete), with its control socket in the folder; false
// when the build lacks plug-ins. The probe's log path goes to *log.
inline bool everyPluginAndProbe(TestSupport::AppFolder &app, QString *control, QString *log)
{
    if (!addEveryPlugin(app))
        return false;
    *control = app.root() + QStringLiteral("/probe.sock");
    *log = app.addProbe(QStringLiteral("zz_probe.so"), {{"moduleId", "screen_probe"}, {"controlSocket", *control}});
    return true;
}

// The whole program in a folder of its own with the screen probe, named to load last (every other
// plug-in's tab is in by its load_complete), and fresh data and settings: the interface language
// ("ru" or "en") and font size, and a desk that takes cash and bank cards (its payment method
// column as wide as they need).
struct ProgramWithProbe
{
    QTemporaryDir tmp;
    std::unique_ptr<TestSupport::AppFolder> app;
    QString control;
    QString log;

    // probe: what else the probe sends and receives; false when a file cannot be written.
    bool prepare(const QString &lang, int fontSize, QJsonObject probe = {})
    {
        if (!tmp.isValid())
            return false;
        app.reset(new TestSupport::AppFolder(tmp.path()));
        if (!addEveryPlugin(*app))
            return false;
        control = tmp.path() + QStringLiteral("/probe.sock");
        probe.insert(QStringLiteral("moduleId"), QStringLiteral("screen_probe"));
        probe.insert(QStringLiteral("controlSocket"), control);
        log = app->addProbe(QStringLiteral("zz_probe.so"), probe);
        QDir(LapvanePaths::dataDir()).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/.config/ru.marvot42")).removeRecursively();
        LapvanePaths::ensureDir(LapvanePaths::dataDir());
        QFile langFile(LapvanePaths::dataFile(QStringLiteral("lang.json")));
        if (!langFile.open(QIODevice::WriteOnly)
            || langFile.write(QJsonDocument(QJsonObject{{"lang", lang == QLatin1String("en") ? "en_EN" : "ru_RU"}}).toJson()) <= 0)
            return false;
        // The interface settings' font size, where the main window keeps it.
        QSettings gui(QStringLiteral("ru.marvot42"), QStringLiteral("gui"));
        gui.setValue(QStringLiteral("fontSize"), fontSize);
        gui.sync();
        QSettings desk(QStringLiteral("ru.marvot42"), QStringLiteral("prices"));
        desk.setValue(QStringLiteral("paymethods"), QByteArray(R"(["Наличные","Банковская карта"])"));
        desk.sync();
        return gui.status() == QSettings::NoError && desk.status() == QSettings::NoError;
    }
};

// Fresh data folders with the operator's language set to Russian, so the window shows its own
// texts; false when the language file cannot be written.
inline bool freshRussianData()
{
    E2E::freshData();
    if (!LapvanePaths::ensureDir(LapvanePaths::dataDir()))
        return false;
    QFile lang(LapvanePaths::dataFile(QStringLiteral("lang.json")));
    return lang.open(QIODevice::WriteOnly) && lang.write(R"({"lang": "ru_RU"})") > 0;
}

#endif // PROBESCREEN_H
