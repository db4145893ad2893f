// The race tab's batch edits on a race of 300 racers: 500 names pasted from the clipboard and
// 100 racers removed from the list, each batch stored and published once. Runs offscreen in a
// temporary HOME of its own.
#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "racemanagerform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    // A platform already set in the environment wins, so the same run can be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        QSqlDatabase db = DbWrite::openConnection("benchSchema", VexoRace::mainDatabaseFile(), nullptr);
        DbSchema::Options options;
        options.adminPassword = "3784";
        options.hitsDatabaseFile = LapvanePaths::dbDir() + "/lapvane-hits.sqlite";
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase("benchSchema");

    RaceManagerForm form;
    VexoRace *race = form.race();
    race->resetRace();
    race->saveRace(false, true);
    // The lock is held over the 300 additions and dropped before the one explicit save; that save
    // would otherwise meet a locked race.
    race->mSaveLocked = true;
    for (int i = 0; i < 300; ++i) {
        const int id = race->addRacer(-1, -1, false);
        race->setRacerName(id, QString("Racer %1").arg(id), false);
    }
    race->mSaveLocked = false;
    race->saveRace(false, false);
    // The form is filled before any clock starts, so building the list of 300 is not part of
    // either figure.
    form.fillFromRace();
    int saves = 0;
    // A save is counted by its "update_race_internal" signal. The connection is made after the
    // setup's own saves, which therefore stay out of the count.
    QObject::connect(race, &VexoRace::pluginSignal, [&saves](const QString &, const QString &event, const QJsonObject &) {
        if (event == QLatin1String("update_race_internal"))
            ++saves;
    });

    QStringList lines;
    // Each line is a name and a number parted by a tab: the first is "Pasted 0" with 1, the last
    // "Pasted 499" with 500.
    for (int i = 0; i < 500; ++i)
        lines << QString("Pasted %1\t%2").arg(i).arg(i + 1);
    QApplication::clipboard()->setText(lines.join('\n'));
    QElapsedTimer t;
    t.start();
    // trigger() runs directly connected slots before it returns, so the time read on the next line
    // covers their work.
    form.findChild<QAction *>("actionInsertRacersList")->trigger();
    const double pasteMs = t.nsecsElapsed() / 1e6;
    // Kept aside because the counter is set back to zero for the removal.
    const int pasteSaves = saves;

    auto *view = form.findChild<QTreeView *>("tvRacersList");
    // Every third row from 0 to 297 is picked, so the batch is scattered over the list and not one
    // solid block. The Select flag adds to the selection; with ClearAndSelect only the last row
    // would remain.
    for (int row = 0; row < 100; ++row)
        view->selectionModel()->select(view->model()->index(row * 3, 0), QItemSelectionModel::Select);
    // The deletion asks first; the answer is given as soon as the question shows.
    QTimer answer;
    // The timer has to be running before the action is triggered: a modal question holds trigger()
    // in a nested event loop, and only a tick inside that loop can answer it. Ticks that find no
    // message box do nothing, and the timer stops before the click so that it answers once.
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answer.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start(1);
    saves = 0;
    QElapsedTimer r;
    r.start();
    form.findChild<QAction *>("actionRemoveRacers")->trigger();
    const double removeMs = r.nsecsElapsed() / 1e6;
    std::printf("paste 500 racer names into 300 racers: %.1f ms, %d saves (target < 1000 ms, one save)\n", pasteMs,
                pasteSaves);
    std::printf("remove 100 of 800 racers (incl. the question): %.1f ms, %d saves, %d racers left (target < 1000 ms, "
                "one save)\n",
                removeMs, saves, race->getRacersCount());
    // The targets are printed for the reader only; the exit code is 0 whether or not they are met.
    return 0;
}
