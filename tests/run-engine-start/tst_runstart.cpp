/*
 * Checks how a run is started, how its parameters are changed or restored, and how it is rebuilt
 * from its own passings. startRun takes a request and the settings; the tests vary these two
 * objects and look at the run's fields, the journal lines and the signals that result. The journal
 * is the link between the parts: what the start writes as RUNPARAMS is what restoreRunParams reads
 * back. As the clock stands at t0 + 1000 while most requests ask for t0, a time shows which of the
 * two it came from.
 */
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "startutil.h"

#include <QDir>
#include <QtTest>

// The runs are local to their tests and only the constant start time is shared, so the slots can
// run in any order or alone.
class TestRunStart : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();

    // Lets a braced list of pairs stand where a JSON object is wanted, also nested in another one.
    // obj({}) is an empty object.
    static QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> list) { return QJsonObject(list); }

private slots:
    // Set before each test and data row, so "now" is one second later than the start time in the
    // requests.
    void init() { LapvaneClock::setFixed(t0 + 1000); }
    // Undoes the global clock override and removes what was written to the data directory, so the
    // next test begins clean.
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // The first five journal lines come in a fixed order: the three presets, the flag, then the
    // parameters. The presets are written even when empty, so a replay begins from a defined
    // state.
    void startRun_journalBeginsWithPresetsFlagAndParams()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        run.startRun(obj({{"startTimestamp", double(t0)}}), QJsonObject());

        const QStringList lines = journal.lines();
        // The checks below index the list directly, so a short journal has to stop the test here.
        // The message shows the lines that were written.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join('\n')));
        QCOMPARE(lines.at(0), QStringLiteral("SETPILOTSPRESET:[]"));
        QCOMPARE(lines.at(1), QStringLiteral("SETTEAMSPRESET:[]"));
        QCOMPARE(lines.at(2), QStringLiteral("SETPREPARATION:[]"));
        // The start flag is journaled like a passing, with the start time in the second field and
        // lane -2 for green in the last.
        QCOMPARE(lines.at(3), QStringLiteral("HIT:0,%1,0,-2").arg(t0));
        QVERIFY(lines.at(4).startsWith(QStringLiteral("RUNPARAMS:")));
        const QJsonObject params = jsonAfter(lines.at(4), QStringLiteral("RUNPARAMS:"));
        QCOMPARE(qint64(params.value("runOpenedTs").toDouble()), t0);
        QCOMPARE(qint64(params.value("runStartTs").toDouble()), t0);
        // Guards the whole set of keys: a parameter added to or taken from the record changes this
        // number.
        QCOMPARE(params.size(), 23);
        // The run's clock: where its spans are measured from, for a replay after a crash.
        const QJsonObject clock = params.value("runClock").toObject();
        QCOMPARE(clock.value("boot").toString(), LapvaneClock::bootId());
        QVERIFY(clock.value("steady").isDouble());
        // The wall time is taken from the clock, not from the request, hence one second after the
        // start.
        QCOMPARE(qint64(clock.value("wall").toDouble()), t0 + 1000);
        QCOMPARE(params.value("runGuid").toString(), run.runGuid);

        const QJsonObject started = link.lastSignal(RunEvent::newRunStarted());
        QCOMPARE(started.value("flagState").toString(), QStringLiteral("green"));
        QCOMPARE(qint64(started.value("runOpenedTs").toDouble()), t0);
        // Both keys are left out when the request does not have them, instead of being sent with a
        // default.
        QVERIFY(!started.contains("startType"));
        QVERIFY(!started.contains("startLightsVariant"));
        QCOMPARE(run.state, int(VexoRun::Running));
        QVERIFY(link.named(RunEvent::makeStartSignals()).isEmpty());

        // Order of the events after the start: comments, laps, run id, results.
        QStringList order;
        for (const RecordingLink::Call &c : link.calls) {
            // The link records other kinds of calls as well, and only signals count for the order.
            if (c.kind == QLatin1String("signal"))
                order.append(c.event);
        }
        // Comparing five entries from the last start signal leaves room for events before and
        // after them.
        const int at = order.lastIndexOf(RunEvent::newRunStarted());
        QCOMPARE(order.mid(at, 5),
                 (QStringList{RunEvent::newRunStarted(), RunEvent::runCommentsList(), RunEvent::runUpdated(),
                              RunEvent::runIdUpdated(), RunEvent::refreshRunResults()}));
    }

    // Without a start time the clock decides. No passing is fed, so the one lap is that of the
    // start flag, and it carries the same time as the opening.
    void startRun_withoutTimestampOpensNow()
    {
        VexoRun run;
        run.startRun(QJsonObject(), QJsonObject());
        QCOMPARE(run.runOpenedTs, t0 + 1000);
        QCOMPARE(run.laps.size(), 1);
        QCOMPARE(run.laps.first()->timestamp, run.runOpenedTs);
    }

    // The finish type is 1 for TIME, 2 for LAPS and 0 for anything else. Request values take
    // precedence over the settings.
    void startRun_finishRule_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<int>("finishType");
        QTest::addColumn<int>("finishParam");
        const QJsonObject lapsSettings = obj({{"useAutoFinish", "LAPS"}, {"autoFinishParam", 12}});
        QTest::newRow("settings only") << QJsonObject() << lapsSettings << 2 << 12;
        QTest::newRow("request overrides")
            << obj({{"useAutoFinish", "TIME"}, {"autoFinishParam", 300}}) << lapsSettings << 1 << 300;
        // The remote duration is in minutes and the finish parameter in seconds, so 3 becomes 180.
        // It also turns a finish by laps into one by time.
        QTest::newRow("remote duration over laps")
            << obj({{"useAutoFinish", "LAPS"}, {"autoFinishParam", 5}, {"remoteRunDuration", 3}}) << QJsonObject() << 1
            << 180;
        QTest::newRow("remote duration as text") << obj({{"remoteRunDuration", "4"}}) << QJsonObject() << 1 << 240;
        // A duration of 0 counts as not given, so the 12 laps from the settings stay.
        QTest::newRow("remote duration 0 changes nothing")
            << obj({{"remoteRunDuration", 0}}) << lapsSettings << 2 << 12;
        // Type and parameter are read independently: an unknown type gives 0, but the 7 is still
        // stored.
        QTest::newRow("unknown text keeps the parameter")
            << obj({{"useAutoFinish", "NONE"}, {"autoFinishParam", 7}}) << QJsonObject() << 0 << 7;
        // The number 1 is not read as the type for time. Only text is understood, so the type is
        // 0.
        QTest::newRow("setting not a string") << obj({}) << obj({{"useAutoFinish", 1}, {"autoFinishParam", 9}}) << 0
                                              << 9;
    }
    void startRun_finishRule()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, settings);
        QFETCH(int, finishType);
        QFETCH(int, finishParam);
        request.insert("startTimestamp", double(t0));
        VexoRun run;
        run.startRun(request, settings);
        QCOMPARE(run.finishType, finishType);
        QCOMPARE(run.finishParam, finishParam);
        QCOMPARE(run.state, int(VexoRun::Running));
    }

    // A start signal is sent only if variant and flag fit together: 1 with green gives a standing
    // start, 2 with warm-up a rolling one. The modifier "control" is what turns the start flag
    // into warm-up, lane -1.
    void startRun_startSignals_data()
    {
        QTest::addColumn<QString>("modifier");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("lane");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("flagState");
        QTest::newRow("standing start") << QString() << 1 << -2 << "STANDING_START" << "green";
        QTest::newRow("rolling start") << "control" << 2 << -1 << "ROLLING_START" << "warmup";
        QTest::newRow("variant 1 under warm-up") << "control" << 1 << -1 << QString() << "warmup";
        QTest::newRow("variant 2 under green") << "other" << 2 << -2 << QString() << "green";
        QTest::newRow("no variant") << QString() << 0 << -2 << QString() << "green";
    }
    void startRun_startSignals()
    {
        QFETCH(QString, modifier);
        QFETCH(int, variant);
        QFETCH(int, lane);
        QFETCH(QString, signal);
        QFETCH(QString, flagState);
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        QJsonObject request{{"startTimestamp", double(t0)}};
        // Rows without a modifier or variant leave the key out of the request, so they test its
        // absence and not an empty value.
        if (!modifier.isEmpty())
            request.insert("modifier", modifier);
        if (variant)
            request.insert("startLightsVariant", variant);
        run.startRun(request, QJsonObject());

        // Compares the complete list, which also proves that the start writes exactly one flag.
        QCOMPARE(journal.tagged("HIT:"), QStringList{QStringLiteral("HIT:0,%1,0,%2").arg(t0).arg(lane)});
        const QList<RecordingLink::Call> signals_ = link.named(RunEvent::makeStartSignals());
        if (signal.isEmpty()) {
            QVERIFY(signals_.isEmpty());
        } else {
            QCOMPARE(signals_.size(), 1);
            // The payload is compared as a whole, so an additional key would fail too.
            QCOMPARE(signals_.first().payload, obj({{"startVariant", signal}}));
        }
        const QJsonObject started = link.lastSignal(RunEvent::newRunStarted());
        QCOMPARE(started.value("flagState").toString(), flagState);
        if (variant)
            QCOMPARE(started.value("startLightsVariant").toInt(), variant);
        // The run remembers the variant only under "control". The rolling start keeps 2, while the
        // standing start ends with -1 although its variant was announced in the start signal.
        QCOMPARE(run.startLightsVariant, modifier == QLatin1String("control") ? (variant ? variant : -1) : -1);
    }

    // Here the wish to wait comes from the settings. The run is opened but has no start time, and
    // the first passing sets it to its own time, t0 + 5000, not to the clock's.
    void startRun_waitFirstPassingEndsWaiting()
    {
        VexoRun run;
        run.startRun(obj({{"startTimestamp", double(t0)}}), obj({{"waitFirstPassing", true}}));
        QVERIFY(run.waitFirstPassing);
        QCOMPARE(run.state, int(VexoRun::Waiting));
        QCOMPARE(run.runStartTs, qint64(0));
        feed(run, t0 + 5000, RunLine::SF);
        QCOMPARE(run.runStartTs, t0 + 5000);
        QCOMPARE(run.state, int(VexoRun::Running));
    }

    // A missing race run id gives -1, but one that is present and not a number gives 0. Sort mode
    // and track configuration fall back to the settings, 3 and 4.
    void startRun_requestFields_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("raceRunId");
        QTest::addColumn<int>("sortMode");
        QTest::addColumn<int>("trackConfigId");
        QTest::newRow("defaults") << QJsonObject() << -1 << 3 << 4;
        QTest::newRow("race run id without a number") << obj({{"raceRunId", "x"}}) << 0 << 3 << 4;
        QTest::newRow("request values")
            << obj({{"raceRunId", 6}, {"sortMode", 1}, {"trackConfigId", 2}}) << 6 << 1 << 2;
    }
    void startRun_requestFields()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, raceRunId);
        QFETCH(int, sortMode);
        QFETCH(int, trackConfigId);
        request.insert("startTimestamp", double(t0));
        VexoRun run;
        run.startRun(request, obj({{"sortMode", 3}, {"trackConfigId", 4}}));
        QCOMPARE(run.raceRunId, raceRunId);
        QCOMPARE(run.sortMode, sortMode);
        QCOMPARE(run.trackConfigId, trackConfigId);
        // The requested configuration is kept in a field of its own, which the start fills with
        // the same value.
        QCOMPARE(run.requestedTrackConfigId, trackConfigId);
    }

    // Sends a request with presets and race fields together and follows the values into the run,
    // the journal and the signals.
    void startRun_presetsAndRaceFields()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        const QJsonArray pilots{obj({{"pilotId", 7}, {"name", "Ann"}})};
        const QJsonArray teams{obj({{"competitorId", 3}, {"name", "Team"}, {"pilotId", 7}})};
        // sourceSet makes the start create competitor 3 at once, without a passing.
        const QJsonArray prep{prepEntry(3, 303, -1, true)};
        run.startRun(obj({{"startTimestamp", double(t0)},
                          {"runId", 41},
                          {"runNum", 9},
                          {"runName", "Heat"},
                          {"raceId", 2},
                          {"raceName", "Cup"},
                          {"extraLaps", 1},
                          {"runQueueGuid", "{q}"},
                          {"startType", "STANDING"},
                          {"raceAdditionalParams", obj({{"pitInAsLap", true}})},
                          {"pilotsPreset", pilots},
                          {"teamsPreset", teams},
                          {"preparation", prep}}),
                     QJsonObject());
        QCOMPARE(run.pilots.value(7).name, QStringLiteral("Ann"));
        QCOMPARE(run.teams.value(3).pilotId, 7);
        QVERIFY(run.competitors.contains(3));
        // pitInAsLap comes out of the nested raceAdditionalParams. Its counterpart is not in there
        // and stays false.
        QVERIFY(run.pitInAsLap);
        QVERIFY(!run.pitOutAsLap);
        QCOMPARE(journal.lines().at(0), QStringLiteral("SETPILOTSPRESET:")
                     + QString::fromUtf8(QJsonDocument(pilots).toJson(QJsonDocument::Compact)));
        const QJsonObject params = jsonAfter(journal.tagged("RUNPARAMS:").last(), QStringLiteral("RUNPARAMS:"));
        QCOMPARE(params.value("runId").toInt(), 41);
        QCOMPARE(params.value("runNum").toInt(), 9);
        QCOMPARE(params.value("raceName").toString(), QStringLiteral("Cup"));
        QCOMPARE(params.value("runQueueGuid").toString(), QStringLiteral("{q}"));
        QCOMPARE(params.value("startType").toString(), QStringLiteral("STANDING"));
        QCOMPARE(params.value("extraLaps").toInt(), 1);
        // In the journal the option stands at the top level, no longer nested as in the request.
        QVERIFY(params.value("pitInAsLap").toBool());
        const QJsonObject started = link.lastSignal(RunEvent::newRunStarted());
        QCOMPARE(started.value("startType").toString(), QStringLiteral("STANDING"));
        QCOMPARE(started.value("runId").toInt(), 41);
        QCOMPARE(link.lastSignal(RunEvent::runIdUpdated()).value("runId").toInt(), 41);
    }

    // Writing and reading have to be exact inverses: the parameters of a fresh run restored from
    // the line must equal those of the run that wrote it.
    void restoreRunParams_readsBackTheJournalRecord()
    {
        QString line;
        QJsonObject written;
        {
            VexoRun run;
            JournalTap journal(&run);
            run.startRun(obj({{"startTimestamp", double(t0)},
                              {"runId", 8},
                              {"raceRunId", 2},
                              {"runName", "Heat"},
                              {"trackConfigId", 3},
                              {"smsRaceId", 11},
                              {"closeJustAfterFinish", true},
                              {"printParams", obj({{"_RACENAME", "Cup"}})},
                              {"remoteRunDuration", 5}}),
                         QJsonObject());
            // Line and parameters are copied out of the block, so the writing run is gone before
            // the replay begins.
            line = journal.tagged("RUNPARAMS:").last();
            written = run.runParamsJson();
        }
        VexoRun replay;
        replay.replaying = true;
        replay.restoreRunParams(jsonAfter(line, "RUNPARAMS:"));
        QCOMPARE(replay.runParamsJson(), written);
        QCOMPARE(replay.requestedTrackConfigId, 3);

        // The same record changed to that of a run still waiting: no start time yet and the wish
        // to wait set. It has to come back as waiting, not as running.
        QJsonObject waiting = jsonAfter(line, "RUNPARAMS:");
        waiting.insert("waitFirstPassing", true);
        waiting.insert("runStartTs", 0);
        waiting.insert("runGuid", "");
        VexoRun again;
        again.restoreRunParams(waiting);
        QCOMPARE(again.state, int(VexoRun::Waiting));
        // QUuid is null for text it cannot parse, so this demands a real id even though the record
        // brings none.
        QVERIFY(!QUuid(again.runGuid).isNull());
    }

    // A finish by time is given in minutes here and stored in seconds, so 10 becomes 600. This
    // differs from autoFinishParam in startRun, where 300 is stored as it is.
    void updateRunParams_finishParameter_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<int>("finishType");
        QTest::addColumn<int>("finishParam");
        QTest::newRow("time in minutes") << obj({{"finishType", 1}, {"finishParam", 10}}) << 1 << 600;
        QTest::newRow("laps") << obj({{"finishType", 2}, {"finishParam", 10}}) << 2 << 10;
        // With no finish rule the parameter is not touched, so the 180 from the start remains.
        QTest::newRow("no finish ignores it") << obj({{"finishType", 0}, {"finishParam", 10}}) << 0 << 180;
        // Without a type in the call the run's present one decides the unit. The run was started
        // by time, so 2 becomes 120.
        QTest::newRow("parameter alone, by time") << obj({{"finishParam", 2}}) << 1 << 120;
    }
    void updateRunParams_finishParameter()
    {
        QFETCH(QJsonObject, params);
        QFETCH(int, finishType);
        QFETCH(int, finishParam);
        VexoRun run;
        JournalTap journal(&run);
        // Three minutes give every row the same beginning: finish by time after 180 s.
        run.startRun(obj({{"startTimestamp", double(t0)}, {"remoteRunDuration", 3}}), QJsonObject());
        QCOMPARE(run.finishParam, 180);
        const int before = journal.tagged("RUNPARAMS:").size();
        run.updateRunParams(params);
        QCOMPARE(run.finishType, finishType);
        QCOMPARE(run.finishParam, finishParam);
        // One update adds one record, and that record holds the converted value, so a replay must
        // not multiply it again.
        QCOMPARE(journal.tagged("RUNPARAMS:").size(), before + 1);
        QCOMPARE(jsonAfter(journal.tagged("RUNPARAMS:").last(), "RUNPARAMS:").value("finishParam").toInt(), finishParam);
    }

    // Only a change of the sort order has to send new results; name, closing and extra laps do
    // not. The keys differ from the fields: closeAfterFinish sets closeJustAfterFinish and
    // sortType sets sortMode.
    void updateRunParams_otherKeys()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.startRun(obj({{"startTimestamp", double(t0)}, {"extraLaps", 1}}), QJsonObject());
        // Set by hand, as if the finish lap were already fixed. Going from 1 to 3 extra laps has
        // to move it by the difference, from 8 to 10.
        run.finishLap = 8;
        link.calls.clear();
        run.updateRunParams(obj({{"runName", "Final"}, {"closeAfterFinish", true}, {"extraLaps", 3}}));
        QCOMPARE(run.runName, QStringLiteral("Final"));
        QVERIFY(run.closeJustAfterFinish);
        QCOMPARE(run.finishLap, qint64(10));
        QCOMPARE(run.extraLaps, 3);
        QVERIFY(link.named(RunEvent::refreshRunResults()).isEmpty());

        run.updateRunParams(obj({{"sortType", 1}}));
        QCOMPARE(run.sortMode, 1);
        QCOMPARE(link.named(RunEvent::refreshRunResults()).size(), 2); // slot and bus
        QVERIFY(link.lastSignal(RunEvent::refreshRunResults()).value("forceUpdate").toBool());
        link.calls.clear();
        // The same value once more is no change, so no results are sent.
        run.updateRunParams(obj({{"sortType", 1}}));
        QVERIFY(link.named(RunEvent::refreshRunResults()).isEmpty());
        // The mark for changes is for archived runs. A running one has its journal and stays
        // unmarked.
        QVERIFY(!run.modified);
    }

    // The counterpart for an archived run: the change is kept as a mark on the run, and nothing
    // goes to the journal.
    void updateRunParams_archivedRunIsMarkedAndNotJournaled()
    {
        VexoRun run;
        JournalTap journal(&run);
        run.fromArchive = true;
        run.updateRunParams(obj({{"runName", "Renamed"}}));
        QVERIFY(run.modified);
        QVERIFY(journal.lines().isEmpty());
    }

    // The mark is set only when a value really differs. Neither the same name nor an unknown key
    // may set it.
    void updateRaceParams_marksArchivedRunOnlyOnChange()
    {
        VexoRun run;
        run.fromArchive = true;
        run.raceName = QStringLiteral("Cup");
        run.updateRaceParams(obj({{"raceName", "Cup"}}));
        QVERIFY(!run.modified);
        run.updateRaceParams(obj({{"other", 1}}));
        QVERIFY(!run.modified);
        run.updateRaceParams(obj({{"raceName", "Cup 2"}}));
        QVERIFY(run.modified);
        QCOMPARE(run.raceName, QStringLiteral("Cup 2"));
    }

    // The first id has no stored data to move, so it is only announced. The second replaces 12,
    // and what is kept under that id has to be renamed.
    void updateRunId_rekeysOnlyAStoredId()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.updateRunId(12);
        QVERIFY(link.named("12").isEmpty());
        for (const RecordingLink::Call &c : link.calls)
            QVERIFY(c.kind != QLatin1String("rename"));
        QCOMPARE(run.runId, 12);
        QCOMPARE(link.lastSignal(RunEvent::runIdUpdated()).value("runId").toInt(), 12);
        // An id update carries no list of competitors.
        QVERIFY(!link.lastSignal(RunEvent::runIdUpdated()).contains("competitors"));

        link.calls.clear();
        run.updateRunId(13);
        // The rename has to be the first call, before listeners hear of the new id. For this kind
        // the recorder holds the old id in module and the new one in event.
        QCOMPARE(link.calls.first().kind, QStringLiteral("rename"));
        QCOMPARE(link.calls.first().module, QStringLiteral("12"));
        QCOMPARE(link.calls.first().event, QStringLiteral("13"));
    }

    // A rebuild throws away laps, competitors, comments and presets and makes the laps again from
    // the stored passings with the new kart list. Start time and lap times have to come out as
    // before.
    void rebuildAndClean_rebuildsLapsFromPassings()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.startRun(obj({{"startTimestamp", double(t0)}, {"preparation", QJsonArray{prepEntry(1, 101)}}}),
                     QJsonObject());
        // The karts lap in 30 s and 31 s, so a best time credited to the wrong one would show.
        for (int i = 1; i <= 4; ++i) {
            feed(run, t0 + i * 30000, RunLine::SF, 101);
            feed(run, t0 + i * 31000, RunLine::SF, 202);
        }
        run.addComment(QStringLiteral("note"), QDateTime::currentDateTime(), false);
        const QJsonObject before = run.calculateResults(false);
        const int lapCount = run.laps.size();
        const int hitCount = run.hits.size();
        // The number of live passings must be the same afterwards, which proves that the old ones
        // were freed once the new ones were made.
        const int liveHits = RunHit::liveCount();
        // Kart 5 was not known during the run, so transponder 202 can get it only through the
        // rebuild.
        QMap<int, RunCar> cars{{5, {5, 202, "5", "Kart"}}};

        link.calls.clear();
        run.rebuildAndClean(QJsonObject(), &cars);

        QCOMPARE(run.cars, &cars);
        QCOMPARE(run.laps.size(), lapCount);
        QCOMPARE(run.hits.size(), hitCount);
        QCOMPARE(RunHit::liveCount(), liveHits);
        QVERIFY(run.comments.isEmpty());
        QVERIFY(run.presetCompetitors.isEmpty());
        QCOMPARE(run.runStartTs, t0);
        // The preset is gone: the racer comes back as an anonymous kart with its laps.
        QCOMPARE(run.competitors.size(), 2);
        // Temporary ids count downwards in the order of the first passing: 101 gets -10000 and 202
        // gets -10001. The map sorts ascending, so the later one is its first key.
        QCOMPARE(run.competitors.firstKey(), -10001);
        const QJsonObject after = link.lastSignal(RunEvent::refreshRunResults());
        // The row now under -10000 is compared with the one that was under 1: same kart, same
        // laps, another id.
        QCOMPARE(resultRowOf(after, -10000).value("laps").toInt(), resultRowOf(before, 1).value("laps").toInt());
        QCOMPARE(resultRowOf(after, -10000).value("bestLapTime").toInt(),
                 resultRowOf(before, 1).value("bestLapTime").toInt());
        QCOMPARE(run.competitors.value(-10001)->carId, 5);
        QVERIFY(link.lastSignal(RunEvent::runUpdated()).value("reloadAll").toBool());
    }

    // The rebuild copies the passings a piece at a time and frees each piece's old ones: the
    // same run and events as copying them all at once, and no passing left behind.
    void rebuildAndClean_inPieces_sameAsAtOnce_data()
    {
        QTest::addColumn<int>("piece");
        // Small sizes put the borders between pieces at many different places, down to one passing
        // at a time.
        for (int piece : {1, 2, 3, 5})
            QTest::newRow(qPrintable(QStringLiteral("pieces of %1").arg(piece))) << piece;
    }
    void rebuildAndClean_inPieces_sameAsAtOnce()
    {
        QFETCH(int, piece);
        QMap<int, RunCar> cars{{5, {5, 202, "5", "Kart"}}};
        // Feeds both runs the same history, with sector times, a pit stop and two finish flags, so
        // that their rebuilds can be compared event by event.
        auto fedRun = [&](VexoRun &run) {
            run.startRun(obj({{"startTimestamp", double(t0)}, {"preparation", QJsonArray{prepEntry(1, 101)}}}),
                         QJsonObject());
            qint64 t = t0;
            for (int i = 1; i <= 8; ++i) {
                t += 30000;
                for (int transponder : {101, 202}) {
                    // The transponder number doubles as a millisecond offset: the karts cross the
                    // line at t + 101 and t + 202 and do not share a time. Kart 202's sector
                    // passing also arrives after 101's line passing although it is earlier.
                    feed(run, t + transponder - 14000, RunLine::S1, transponder);
                    feed(run, t + transponder, RunLine::SF, transponder);
                }
                if (i == 3) {
                    feed(run, t + 5000, RunLine::PitIn, 202);
                    feed(run, t + 9000, RunLine::PitOut, 202);
                }
                // A later finish takes the first one's place.
                if (i == 4 || i == 6)
                    run.insertFlag(t + 1000, RunLine::Finish, 0);
            }
        };
        VexoRun atOnce;
        WriterLink atOnceLink;
        atOnce.setPlugin(&atOnceLink);
        fedRun(atOnce);
        VexoRun inPieces;
        WriterLink piecesLink;
        inPieces.setPlugin(&piecesLink);
        fedRun(inPieces);
        // Makes sure that the rebuild needs more than three pieces. Otherwise a row could pass
        // without crossing a border often enough to mean anything.
        QVERIFY(inPieces.hits.size() > 3 * piece);
        // Counts the passings of both runs together, so one left behind by either rebuild is
        // noticed.
        const int liveHits = RunHit::liveCount();

        // Drops what the feeding recorded, here and for the other link below, so that only the
        // rebuilds are compared.
        atOnceLink.calls.clear();
        // A piece size of 0 copies all passings in one go, which is the reference for the
        // comparison.
        atOnce.rebuildPiece = 0;
        atOnce.rebuildAndClean(QJsonObject(), &cars);
        piecesLink.calls.clear();
        inPieces.rebuildPiece = piece;
        inPieces.rebuildAndClean(QJsonObject(), &cars);

        // Proves that the reference really announced a full reload, since two empty recordings
        // would be equal as well.
        QVERIFY(atOnceLink.lastSignal(RunEvent::runUpdated()).value("reloadAll").toBool());
        sameEvents(atOnceLink, piecesLink, "rebuild in pieces");
        QCOMPARE(RunHit::liveCount(), liveHits);
        QCOMPARE(inPieces.hits.size(), atOnce.hits.size());
    }
};

// A core application is enough, as no window is used. The include below brings in the meta-object
// code for the class defined above.
QTEST_GUILESS_MAIN(TestRunStart)
#include "tst_runstart.moc"
