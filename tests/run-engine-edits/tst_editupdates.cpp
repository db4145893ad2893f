#include "editutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>

// A run log holds the laps list and keeps it by the laps updates ("run_updated") alone. Updates
// carry only the laps whose values changed: two runs get the same random passings and edits, one
// listing every lap an edit touches and sending every lap listed (as the edits did before). After
// every step the log of the other must hold right every value the first one's log holds right,
// and its updates must never send a lap the log holds as it is.
// A run and its twin fed alike; only the run is edited, the twin shows what it should hold.
struct Twins
{
    VexoRun run, twin;
    RecordingLink link, twinLink;
};

class TestEditUpdates : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();
    QMap<int, RunCar> carMap;
    // The steps weighted as with EDIT_MIX, for the row running now.
    bool mixedSteps = false;
    // Steps drawn as edits only (a run of edits after the last passings).
    bool editsOnly = false;


    // The log's copy, by lap id.
    struct LapLog {
        QHash<int, QJsonObject> laps;
        // Laps an update carried exactly as the log held them, and laps carried.
        QList<int> resent;
        int sent = 0;

        void apply(const QJsonObject &update)
        {
            if (update.value(QStringLiteral("reloadAll")).toBool())
                laps.clear();
            for (const QJsonValue &v : update.value(QStringLiteral("laps")).toArray()) {
                const QJsonObject o = v.toObject();
                const int id = o.value(QStringLiteral("lapId")).toInt();
                ++sent;
                auto it = laps.find(id);
                if (it != laps.end() && *it == o)
                    resent << id;
                laps.insert(id, o);
            }
            for (const QJsonValue &v : update.value(QStringLiteral("deletedLaps")).toArray())
                laps.remove(v.toObject().value(QStringLiteral("lapId")).toInt());
        }
        void applyFrom(const RecordingLink &link, int &seen)
        {
            resent.clear();
            sent = 0;
            for (int i = seen; i < link.calls.size(); ++i) {
                if (link.calls.at(i).event == RunEvent::runUpdated())
                    apply(link.calls.at(i).payload);
            }
            seen = link.calls.size();
        }
    };

    // The stints a client holds: every "intervals_report" merged competitor by competitor (an
    // entry replaces the competitor's stints and pilots' totals), and with `removals` a
    // competitor dropped when "remove_competitors_from_run" names it (as the live views do; a
    // loaded run's views get reports only). An empty entry shows nothing, as no entry.
    struct StintLog {
        QMap<int, QPair<QJsonArray, QJsonArray>> held;
        void applyFrom(const RecordingLink &link, int &seen, bool removals)
        {
            for (int i = seen; i < link.calls.size(); ++i) {
                const RecordingLink::Call &call = link.calls.at(i);
                if (call.kind != QLatin1String("signal"))
                    continue;
                if (call.event == RunEvent::intervalsReport()) {
                    for (const QJsonValue &v : call.payload.value(QStringLiteral("intervalsData")).toArray()) {
                        const QJsonObject e = v.toObject();
                        held.insert(e.value(QStringLiteral("competitorId")).toInt(),
                                    {e.value(QStringLiteral("intervals")).toArray(), e.value(QStringLiteral("pilotsTotal")).toArray()});
                    }
                } else if (removals && call.event == RunEvent::removeCompetitorsFromRun()) {
                    for (const QJsonValue &v : call.payload.value(QStringLiteral("removedList")).toArray())
                        held.remove(v.toInt());
                }
            }
            seen = link.calls.size();
        }
        // A stint marked current runs on the clock (the open one, and one a pit entry closed at
        // lap 1): the views take that time from the results, so it is left out, with what
        // carries it (the next stint's time before, the pilot's session and total).
        static QMap<int, QPair<QJsonArray, QJsonArray>> shownOf(const QMap<int, QPair<QJsonArray, QJsonArray>> &m)
        {
            QMap<int, QPair<QJsonArray, QJsonArray>> out;
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                if (it->first.isEmpty() && it->second.isEmpty())
                    continue;
                QJsonArray stints = it->first, totals = it->second;
                QHash<int, int> onClock;
                for (int i = 0; i < stints.size(); ++i) {
                    QJsonObject s = stints.at(i).toObject();
                    if (!s.value(QStringLiteral("isCurrent")).toBool())
                        continue;
                    onClock[s.value(QStringLiteral("pilotId")).toInt()] += s.value(QStringLiteral("intervalTime")).toInt();
                    s.remove(QStringLiteral("endTime"));
                    s.remove(QStringLiteral("intervalTime"));
                    stints[i] = s;
                    if (i + 1 < stints.size()) {
                        QJsonObject next = stints.at(i + 1).toObject();
                        next.remove(QStringLiteral("prevIntervalTime"));
                        stints[i + 1] = next;
                    }
                }
                // The totals come longest first: by pilot here (the times on the clock order them).
                QMap<int, QJsonObject> byPilot;
                for (int i = 0; i < totals.size(); ++i) {
                    QJsonObject t = totals.at(i).toObject();
                    t.remove(QStringLiteral("currentSession"));
                    const int pilot = t.value(QStringLiteral("pilotId")).toInt();
                    if (onClock.contains(pilot))
                        t.insert(QStringLiteral("totalTime"), t.value(QStringLiteral("totalTime")).toInt() - onClock.value(pilot));
                    byPilot.insert(pilot, t);
                }
                totals = QJsonArray();
                for (const QJsonObject &t : qAsConst(byPilot))
                    totals.append(t);
                out.insert(it.key(), {stints, totals});
            }
            return out;
        }
        // What a full report carries now: every competitor's stints as the run holds them.
        static QMap<int, QPair<QJsonArray, QJsonArray>> fullOf(const VexoRun &run)
        {
            QMap<int, QPair<QJsonArray, QJsonArray>> out;
            for (const RunCompetitor *c : run.competitors)
                out.insert(c->competitorId, {c->stints.intervals, c->stints.pilotsTotal});
            return out;
        }
        // The first competitor shown otherwise than in `full`, or "".
        QString differenceFrom(const QMap<int, QPair<QJsonArray, QJsonArray>> &full) const
        {
            const auto a = shownOf(held), b = shownOf(full);
            QList<int> ids = a.keys() + b.keys();
            std::sort(ids.begin(), ids.end());
            for (int id : qAsConst(ids)) {
                if (a.value(id) == b.value(id))
                    continue;
                return QStringLiteral("competitor %1: held %2 stints %3, full report %4 stints %5")
                    .arg(id).arg(a.value(id).first.size())
                    .arg(text(a.contains(id) ? QJsonValue(QJsonArray{a.value(id).first, a.value(id).second}) : QJsonValue()))
                    .arg(b.value(id).first.size())
                    .arg(text(b.contains(id) ? QJsonValue(QJsonArray{b.value(id).first, b.value(id).second}) : QJsonValue()));
            }
            return QString();
        }
    };

    // How many random streams a table runs: EDIT_SEEDS, else the table's own count.
    static int seedsOr(int fallback)
    {
        const int seeds = qEnvironmentVariableIntValue("EDIT_SEEDS");
        return seeds > 0 ? seeds : fallback;
    }

    // What a view shows of a lap. The type bits a lap is sent with trail its best marks by one
    // build of the lap (the marks themselves are in lapFlags), and the runs build different laps;
    // the sectors a run adds are zero on the laps already sent.
    static QJsonObject shown(QJsonObject o)
    {
        const int bestBits = RunLap::BESTLAP | (0x1F * RunLap::BESTSECTOR_0);
        o.insert(QStringLiteral("intLapType"), o.value(QStringLiteral("intLapType")).toInt() & ~bestBits);
        // As many sectors as the run has: the update says how many ("sectorsCount").
        QJsonArray sectors = o.value(QStringLiteral("sectors")).toArray();
        while (!sectors.isEmpty() && sectors.last().toInt() == 0)
            sectors.removeLast();
        o.insert(QStringLiteral("sectors"), sectors);
        return o;
    }

    static QString text(const QJsonValue &v)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    }

    static QHash<int, QJsonObject> byId(const QJsonArray &list)
    {
        QHash<int, QJsonObject> out;
        for (const QJsonValue &v : list)
            out.insert(v.toObject().value(QStringLiteral("lapId")).toInt(), v.toObject());
        return out;
    }

    // Where a log differs from the list a full build gives: "lapId field" per value, "lapId"
    // for a lap held that is gone or missing.
    static QSet<QString> differences(const QHash<int, QJsonObject> &log, const QHash<int, QJsonObject> &full)
    {
        QSet<QString> out;
        for (auto it = full.cbegin(); it != full.cend(); ++it) {
            auto held = log.constFind(it.key());
            if (held == log.constEnd()) {
                out << QString::number(it.key());
                continue;
            }
            const QJsonObject a = shown(it.value());
            const QJsonObject b = shown(*held);
            for (const QString &k : a.keys() + b.keys()) {
                if (a.value(k) != b.value(k))
                    out << QStringLiteral("%1 %2").arg(it.key()).arg(k);
            }
        }
        for (auto it = log.cbegin(); it != log.cend(); ++it) {
            if (!full.contains(it.key()))
                out << QString::number(it.key());
        }
        return out;
    }

    static void compareLaps(const QHash<int, QJsonObject> &got, const QHash<int, QJsonObject> &want, const QString &what)
    {
        const QSet<QString> d = differences(got, want);
        if (d.isEmpty())
            return;
        const QString first = *std::min_element(d.cbegin(), d.cend());
        const int id = first.section(QLatin1Char(' '), 0, 0).toInt();
        const QString key = first.section(QLatin1Char(' '), 1);
        QFAIL(qPrintable(QStringLiteral("%1: %2 differences, first lap %3 %4: %5, expected %6")
                             .arg(what).arg(d.size()).arg(id).arg(key,
                                  text(shown(got.value(id)).value(key)), text(shown(want.value(id)).value(key)))));
    }

    // A competitor holds only passings the run has (a freed one, read later, set two runs given
    // the same steps apart).
    static void holdsOnlyRunPassings(const VexoRun &run, const QString &where)
    {
        const QSet<const RunHit *> runHits(run.hits.cbegin(), run.hits.cend());
        for (const RunCompetitor *c : run.competitors) {
            for (const RunHit *h : c->hits) {
                if (!runHits.contains(h))
                    QFAIL(qPrintable(QStringLiteral("%1: competitor %2 holds a passing the run does not have")
                                         .arg(where).arg(c->competitorId)));
            }
        }
    }

    // Every lap with an end key ranked holds a place: a kart's lap (not a flag's) past lap 0, complete
    // (it took its end passing; the open lap shows its last sector's key, which may have none),
    // not a pit lap, neither invalid nor deleted (those put no key in). Rejected and manual laps
    // keep theirs. The first lap of the full list without a place, or "".
    static QString lapWithoutPlace(const QJsonArray &laps)
    {
        const int noKey = RunLap::INVALID | RunLap::DELETED | RunLap::PITIN | RunLap::PITOUT;
        for (const QJsonValue &v : laps) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("lapCommand")).toInt() < 0 || o.value(QStringLiteral("lapNum")).toInt() < 1
                || !o.value(QStringLiteral("isComplete")).toInt() || (o.value(QStringLiteral("intLapType")).toInt() & noKey))
                continue;
            if (o.value(QStringLiteral("lapPosition")).toInt() <= 0)
                return QStringLiteral("competitor %1 lap %2 (id %3) shows lapPosition %4")
                    .arg(o.value(QStringLiteral("competitorId")).toInt()).arg(o.value(QStringLiteral("lapNum")).toInt())
                    .arg(o.value(QStringLiteral("lapId")).toInt()).arg(o.value(QStringLiteral("lapPosition")).toInt());
        }
        return QString();
    }

    // Every ranked entry's change is the place at the key before it less its own place (none
    // there: 0), as a ranking of its key counts it, whatever ranked it last.
    static void changesFollowPlaces(VexoRun &run, const QString &where)
    {
        for (RunCompetitor *c : qAsConst(run.competitors)) {
            for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it) {
                if (it->pos == 0)
                    continue;
                int prev = 0, next = 0;
                c->neighbourKeys(it.key(), prev, next);
                const auto before = c->findPosition(prev);
                const int change = before != c->positions.constEnd() && before->pos != 0 ? before->pos - it->pos : 0;
                if (it->posChange != change)
                    QFAIL(qPrintable(QStringLiteral("%1: competitor %2 at key %3 (place %4) shows change %5, the place at key %6 gives %7")
                                         .arg(where).arg(c->competitorId).arg(it.key()).arg(it->pos).arg(it->posChange)
                                         .arg(prev).arg(change)));
            }
        }
    }

    // Place and change of every position entry, by competitor and key.
    using KeyPlaces = QMap<QPair<int, int>, QPair<int, int>>;
    static KeyPlaces keyPlaces(const VexoRun &run)
    {
        KeyPlaces out;
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it)
                out.insert({c->competitorId, it.key()}, {it->pos, it->posChange});
        }
        return out;
    }

    // Every key ranked afresh and the lap pass from the first lap, as a restored run ends.
    static void rankAfresh(VexoRun &run)
    {
        run.rebuildLapPositions();
        run.clearLapMarks();
        run.updatedLaps = run.laps;
        run.firstChangedLap = 0;
        run.processChangedLaps();
    }

    // Ranks every key afresh: no entry may come or go, and no place or change move.
    static void sameAsFreshRanking(VexoRun &run, const QString &where)
    {
        const KeyPlaces live = keyPlaces(run);
        run.rebuildLapPositions();
        const KeyPlaces fresh = keyPlaces(run);
        if (fresh.keys() != live.keys())
            QFAIL(qPrintable(QStringLiteral("%1: a fresh ranking holds %2 entries, live %3")
                                 .arg(where).arg(fresh.size()).arg(live.size())));
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            if (live.value(it.key()) != it.value())
                QFAIL(qPrintable(QStringLiteral("%1: competitor %2 at key %3: place/change %4/%5, fresh ranking %6/%7")
                                     .arg(where).arg(it.key().first).arg(it.key().second)
                                     .arg(live.value(it.key()).first).arg(live.value(it.key()).second)
                                     .arg(it.value().first).arg(it.value().second)));
        }
    }

    // What the run would answer now, asked with what it last looked at and from lap 0; the run
    // is left as it was (asking moves its marks).
    static bool keysOutOfOrderAsked(VexoRun &run, RunCompetitor *c, bool fromStart)
    {
        const bool found = c->keysOutOfOrder;
        const qint64 dirty = c->keysDirtyFrom;
        if (fromStart) {
            c->keysOutOfOrder = false;
            c->keysDirtyFrom = std::numeric_limits<qint64>::min();
        }
        const bool out = run.keysOutOfOrder(c);
        c->keysOutOfOrder = found;
        c->keysDirtyFrom = dirty;
        return out;
    }
    // Keys in order only where a walk over all laps finds them so.
    static void keysOrderAsFullWalk(VexoRun &run, const QString &where)
    {
        for (RunCompetitor *c : qAsConst(run.competitors)) {
            if (!keysOutOfOrderAsked(run, c, false) && keysOutOfOrderAsked(run, c, true))
                QFAIL(qPrintable(QStringLiteral("%1: competitor %2 keys in order as looked at from %3, out of order from lap 0")
                                     .arg(where).arg(c->competitorId).arg(c->keysDirtyFrom)));
        }
    }

    // Every lap holds the running lap number of the race the lap pass gives it from the lap
    // before it and its place (the leader's lap sets it), whichever key was ranked last: a
    // restored run walks every lap once more and shows that (seed 4: a lap deleted moved the
    // lead at a key after a restart, 2 restored, 7 live; seed 52: the run's first lap deleted,
    // the laps after it kept the number it held; seed 56 with mixed steps: an open lap showing
    // the key of a later lap, which the walk ranked).
    static void lapNumbersAsPass(const VexoRun &run, const QString &where)
    {
        const RunLap *prev = nullptr;
        for (int idx = 0; idx < run.laps.size(); ++idx) {
            const RunLap *lap = run.laps.at(idx);
            if (lap->has(RunLap::DELETED))
                continue;
            if (idx == 0) {
                prev = lap;
                continue;
            }
            int want = prev ? prev->currentLapNum : 0;
            if (!lap->isPit() && lap->lapNum > want)
                want = lap->lapNum;
            if (lap->competitor && lap->positionAtLap() == 1)
                want = lap->lapNum;
            if (want != lap->currentLapNum)
                QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3, place %4) running lap number %5, the lap pass gives %6")
                                     .arg(where).arg(lap->lapId).arg(lap->lapNum).arg(lap->competitor ? lap->positionAtLap() : 0)
                                     .arg(lap->currentLapNum).arg(want)));
            prev = lap;
        }
    }

    // Every sector a lap holds is shown: the run has as many sectors as its laps hold, whichever
    // lap gained one (seed 572 with pit entries counted: a lap deleted gave the lap after it two
    // more, shown only when a newer lap of another kart brought them, and then not sent).
    static void sectorsAllShown(const VexoRun &run, const QString &where)
    {
        for (const RunLap *lap : qAsConst(run.laps)) {
            if (lap->isFlag())
                continue;
            for (int i = run.sectorsCount; i < RunLap::MaxSectors; ++i) {
                if (lap->sectorEntries[i].passTimestamp != 0) {
                    QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3) holds sector %4, the run shows %5")
                                         .arg(where).arg(lap->lapId).arg(lap->lapNum).arg(i + 1).arg(run.sectorsCount)));
                }
            }
        }
    }

    // A lap holds the passings of one kart's lap: the line passed at its ends only, however a
    // kart's laps taken over lie among the racer's (a lap deleted or restored there took the
    // other kart's end as its neighbour's). Evaluated again, it holds the same sectors (a line
    // passing inside closed a sector more every time). Its kart counts as many sectors as it
    // holds (the lap-end keys read that count).
    static void lapsOfOneKart(const VexoRun &run, const QString &where)
    {
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            for (const RunLap *l : qAsConst(c->trackLaps)) {
                for (int i = 1; i + 1 < l->hits.size(); ++i) {
                    if (l->hits.at(i)->laneId == RunLine::SF)
                        QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3) passes the line at its passing %4 of %5")
                                             .arg(where).arg(l->lapId).arg(l->lapNum).arg(i + 1).arg(l->hits.size())));
                }
                RunLap again;
                again.competitor = l->competitor;
                again.intLapType = l->intLapType;
                again.lapNum = l->lapNum;
                again.isReversed = l->isReversed;
                again.sectorsCount = l->sectorsCount;
                again.hits = l->hits;
                again.evaluate(nullptr);
                const int count = again.sectorsCount;
                const int passedOnce = again.sectorsPassed;
                again.evaluate(nullptr);
                if (again.sectorsCount != count || again.sectorsPassed != passedOnce)
                    QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3) evaluated again: %4 sectors, %5 passed; before %6, %7")
                                         .arg(where).arg(l->lapId).arg(l->lapNum).arg(again.sectorsCount).arg(again.sectorsPassed)
                                         .arg(count).arg(passedOnce)));
                int passed = 0;
                for (int i = 0; i < RunLap::MaxSectors; ++i) {
                    if (l->sectorEntries[i].passTimestamp != 0)
                        passed = qMax(passed, l->isReversed && i < l->sectorsCount - 1 ? l->sectorsCount - 1 - i : i + 1);
                }
                if (passed > c->sectorsCount)
                    QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3) passed sector %4, its competitor %5 counts %6")
                                         .arg(where).arg(l->lapId).arg(l->lapNum).arg(passed).arg(c->competitorId)
                                         .arg(c->sectorsCount)));
            }
        }
    }

    // Every competitor's distance (before a time penalty) is its reference lap's key: the last
    // counted lap, else the last track lap, as the laps stand now. The rankings read it for the
    // karts that have not reached a key (seed 21: a restart renumbered a team's laps after a
    // later restart, the team kept the distance of its old numbers and led a key it was fifth at).
    static void distancesAsLaps(const VexoRun &run, const QString &where)
    {
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            const RunLap *ref = !c->countedLaps.isEmpty() ? c->countedLaps.last() : (!c->trackLaps.isEmpty() ? c->trackLaps.last() : nullptr);
            const int want = ref ? RunCompetitor::lapDistance(ref) : c->rawDistance;
            if (ref && c->rawDistance != want)
                QFAIL(qPrintable(QStringLiteral("%1: competitor %2 distance %3, its lap %4 (lap %5) gives %6")
                                     .arg(where).arg(c->competitorId).arg(c->rawDistance).arg(ref->lapId).arg(ref->lapNum).arg(want)));
        }
    }

    // A kart's laps count and stand in its best lists by the flags they hold, as each lap fed in
    // time order with those flags would: none under a red or warm-up counts or is best, every
    // other lap that counts as a lap (not deleted, not invalid) counts. A flag or an edit that
    // put laps under a red or took them out left them counted, in the best laps, or uncounted.
    static void countedAsFlags(const VexoRun &run, const QString &where)
    {
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            for (const RunLap *l : qAsConst(c->allLaps)) {
                if (!l->isReal())
                    continue;
                const bool flagged = l->hasFlag(RunLap::RED) || l->hasFlag(RunLap::WARMUP);
                const bool asLap = l->isTrack() || (l->has(RunLap::PITIN) && c->pitInAsLap)
                    || (l->has(RunLap::PITOUT) && c->pitOutAsLap);
                const bool want = asLap && !flagged && !l->has(RunLap::INVALID) && !l->has(RunLap::DELETED);
                const bool counted = c->countedLaps.contains(const_cast<RunLap *>(l));
                QString best;
                if (flagged) {
                    if (c->best.laps().indexOf(l) >= 0)
                        best = QStringLiteral("best laps");
                    for (int k = 0; k < RunLap::MaxSectors && best.isEmpty(); ++k) {
                        if (c->best.sector(k).indexOf(l) >= 0)
                            best = QStringLiteral("best sector %1").arg(k + 1);
                    }
                }
                if (counted != want || !best.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("%1: competitor %2 lap %3 (lap %4, flags %5, type %6) %7%8")
                                         .arg(where).arg(c->competitorId).arg(l->lapId).arg(l->lapNum)
                                         .arg(l->intLapFlags, 0, 16).arg(l->intLapType, 0, 16)
                                         .arg(counted == want ? QString() : counted ? QStringLiteral("counted") : QStringLiteral("not counted"))
                                         .arg(best.isEmpty() ? QString() : QStringLiteral(" in the ") + best)));
            }
        }
    }

    const QList<int> transponders{101, 202, 303, 404, 505, 606};
    const QList<int> pilotIds{501, 502, 601, 602};
    QByteArray pitLapsCounted; // as EDIT_PIT_AS_LAP, for one test
    bool restoreEveryStep = false; // as EDIT_RESTORE, for one test

    // Racers in karts and two teams changing pilots, every one past the line once.
    void startRuns(const QList<VexoRun *> &runs)
    {
        // EDIT_PIT_AS_LAP set to "in", "out" or "both": pit entries, exits or both count as laps.
        const QByteArray pitAsLap = !pitLapsCounted.isEmpty() ? pitLapsCounted : qgetenv("EDIT_PIT_AS_LAP");
        for (VexoRun *r : runs) {
            r->runGuid = runs.first()->runGuid; // made at random per run
            QJsonObject request{{"startTimestamp", double(t0)},
                                {"runId", 4},
                                {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                            QJsonObject{{"pilotId", 502}, {"name", "Bob"}},
                                                            QJsonObject{{"pilotId", 601}, {"name", "Cid"}},
                                                            QJsonObject{{"pilotId", 602}, {"name", "Dan"}}}},
                                {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                                       {"pilotId", 501}, {"name", "Team A"}},
                                                           QJsonObject{{"competitorId", 60}, {"transponderId", 606},
                                                                       {"pilotId", 601}, {"name", "Team B"}}}},
                                {"preparation", QJsonArray{prepEntry(1, 101, 11), prepEntry(2, 202, 12)}}};
            if (!pitAsLap.isEmpty())
                request.insert(QStringLiteral("raceAdditionalParams"),
                               QJsonObject{{"pitInAsLap", pitAsLap == "in" || pitAsLap == "both"},
                                           {"pitOutAsLap", pitAsLap == "out" || pitAsLap == "both"}});
            r->startRun(request, QJsonObject());
            for (int k = 0; k < transponders.size(); ++k)
                feed(*r, t0 + 3000 + k * 100, RunLine::SF, transponders.at(k));
        }
    }

    // One random step, the same in every run (laps are picked in the first: the others hold the
    // same laps under the same ids): passings (late ones, sectors, pit stops, manual ones), pilot
    // changes, moves to another kart, flags and restarts, the finish set, moved and deleted,
    // laps deleted, restored and rejected, pit laps moved. False: nothing done.
    bool randomStep(QRandomGenerator &rnd, const QList<VexoRun *> &runs, qint64 &now, QString &name)
    {
        VexoRun &run = *runs.first();
        auto both = [&](const std::function<void(VexoRun &)> &f) {
            for (VexoRun *r : runs)
                f(*r);
        };
        auto anyLap = [&](bool real) -> RunLap * {
            QList<RunLap *> pick;
            for (RunLap *l : qAsConst(run.laps)) {
                if (l->isReal() == real)
                    pick.append(l);
            }
            return pick.isEmpty() ? nullptr : pick.at(int(rnd.bounded(pick.size())));
        };
        int what = int(rnd.bounded(100));
        // EDIT_MIX set: a quarter kart switches and reseats, more flags, flag and lap deletions
        // (the steps that move laps between a kart's lists), fewer passings.
        if (mixedSteps || qEnvironmentVariableIsSet("EDIT_MIX")) {
            static const int mix[] = {0, 10, 20, 30, 40, 56, 57, 58, 59, 60, 62, 65, 70, 80, 82, 84, 86, 88, 90, 98};
            what = mix[what % 20];
        }
        if (editsOnly && what < 45)
            what = 45 + int(rnd.bounded(55));
        now += 1500 + rnd.bounded(9000);
        LapvaneClock::setFixed(now + 50);
        if (what < 45) {
            static const int lines[] = {RunLine::SF, RunLine::SF, RunLine::SF, RunLine::S1, RunLine::S2,
                                        RunLine::PitIn, RunLine::PitOut};
            const int line = lines[rnd.bounded(7)];
            // Now and then a passing reaches the run late, behind laps already built.
            const qint64 ts = rnd.bounded(8) == 0 ? now - 20000 - rnd.bounded(60000) : now;
            RunHit h = hitAt(ts, line, transponders.at(int(rnd.bounded(transponders.size()))));
            h.manual = rnd.bounded(6) == 0;
            both([&](VexoRun &r) {
                QList<RunHit> list{h};
                r.processHits(list);
            });
            name = QStringLiteral("passing");
        } else if (what < 55) {
            const QList<int> ids = run.competitors.keys();
            const int id = ids.at(int(rnd.bounded(ids.size())));
            RunCompetitor *c = run.competitors.value(id);
            QJsonObject change{{"runId", 4}, {"competitorId", id},
                               {"pilotId", pilotIds.at(int(rnd.bounded(pilotIds.size())))}};
            if (!c->allLaps.isEmpty() && rnd.bounded(3))
                change.insert(QStringLiteral("lapId"), c->allLaps.at(int(rnd.bounded(c->allLaps.size())))->lapId);
            if (rnd.bounded(4) == 0) {
                both([&](VexoRun &r) { r.setPendingPilotChange(change); });
                name = QStringLiteral("pending pilot change");
            } else {
                both([&](VexoRun &r) { r.changePilot(change); });
                name = QStringLiteral("pilot change");
            }
        } else if (what < 62) {
            const bool malfunction = rnd.bounded(2);
            const QJsonObject sw{{"runId", 4}, {"competitorId", 1 + int(rnd.bounded(2))},
                                 {"carId", 11 + int(rnd.bounded(4))},
                                 {"switchReason", malfunction ? "malfunction" : "wrong_seat"}};
            both([&](VexoRun &r) { r.switchCar(sw); });
            name = malfunction ? QStringLiteral("kart switch") : QStringLiteral("reseat");
        } else if (what < 72) {
            static const int flags[] = {RunLine::Red, RunLine::Green, RunLine::Yellow, RunLine::Green};
            const int flag = flags[rnd.bounded(4)];
            const qint64 ts = rnd.bounded(2) ? now : t0 + 1000 + rnd.bounded(int(now - t0));
            both([&](VexoRun &r) { r.insertFlag(ts, flag, 0); });
            name = QStringLiteral("flag %1").arg(flag);
        } else if (what < 79) {
            const int kind = int(rnd.bounded(3));
            const RunLap *finish = run.finishFlagLap;
            if (kind == 0 || !finish) {
                const qint64 ts = rnd.bounded(2) ? -1 : now - rnd.bounded(120000);
                both([&](VexoRun &r) { r.finishRun(ts); });
                name = QStringLiteral("finish");
            } else if (kind == 1) {
                const QJsonObject move{{"runId", 4}, {"lapId", finish->lapId},
                                   {"newTimestamp", double(finish->timestamp + 30000 - rnd.bounded(60000))}};
                both([&](VexoRun &r) { r.moveLap(move); });
                name = QStringLiteral("finish moved");
            } else {
                const int id = finish->lapId;
                both([&](VexoRun &r) { r.deleteLap(id); });
                name = QStringLiteral("finish deleted");
            }
        } else if (what < 85) {
            const RunLap *flag = anyLap(false);
            if (!flag)
                return false;
            const int id = flag->lapId;
            name = QStringLiteral("flag %1 deleted").arg(flag->lapCommand);
            both([&](VexoRun &r) { r.deleteLap(id); });
        } else if (what < 93) {
            const RunLap *lap = anyLap(true);
            if (!lap)
                return false;
            const int id = lap->lapId;
            if (lap->has(RunLap::DELETED)) {
                both([&](VexoRun &r) { r.undeleteLap(QJsonObject{{"runLapId", id}}); });
                name = QStringLiteral("lap restored");
            } else {
                both([&](VexoRun &r) { r.deleteLap(id); });
                name = QStringLiteral("lap deleted");
            }
        } else if (what < 97) {
            const RunLap *lap = anyLap(true);
            if (!lap)
                return false;
            const int id = lap->lapId;
            if (lap->has(RunLap::REJECTED))
                both([&](VexoRun &r) { r.unrejectLap(QJsonObject{{"runLapId", id}}); });
            else
                both([&](VexoRun &r) { r.rejectLap(id); });
            name = QStringLiteral("lap rejected or not");
        } else {
            const RunLap *lap = anyLap(true);
            if (!lap || !lap->isPit())
                return false;
            const QJsonObject move{{"runId", 4}, {"lapId", lap->lapId},
                                   {"newTimestamp", double(lap->timestamp + 8000 - rnd.bounded(16000))}};
            both([&](VexoRun &r) { r.moveLap(move); });
            name = QStringLiteral("pit lap moved");
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        carMap = editCars(4, true);
    }
    void init()
    {
        LapvaneClock::setFixed(t0 + 3600000);
        mixedSteps = false;
        editsOnly = false;
    }
    void cleanup()
    {
        pitLapsCounted.clear();
        restoreEveryStep = false;
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void editsListOnlyChangedLaps_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        // The sanitizer build runs the same streams shorter: every step builds four full lists.
        const int scale = TestSupport::timeScale();
        for (quint32 seed : {1u, 2u, 3u, 7u, 42u, 99u, 1234u, 65521u})
            QTest::addRow("seed %u", seed) << seed << 300 / scale;
    }
    // Racers in karts and teams changing pilots get random passings (late ones too, pit stops,
    // sectors, manual ones) and random edits: pilot changes, moves to another kart, flags and
    // restarts, the finish set, moved and deleted, laps deleted, restored and rejected. Before
    // each step a log takes the full list; after it, it applies the step's updates.
    void editsListOnlyChangedLaps()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QRandomGenerator rnd(seed);
        struct Side {
            VexoRun run;
            RecordingLink link;
            LapLog log;
            int seen = 0;
        } listing, every;
        const QList<Side *> sides{&listing, &every};
        VexoRun &run = listing.run;
        for (Side *side : sides) {
            side->run.setPlugin(&side->link);
            side->run.setCarsList(&carMap);
        }
        startRuns({&run, &every.run});
        qint64 now = t0 + 3000;
        int listedUnchanged = 0, everyListedUnchanged = 0, missedByBoth = 0;
        // Over every seed, per kind of step: [0] laps sent, [1] of them unchanged, when every
        // lap listed is sent.
        static QMap<QString, std::array<int, 2>> byKind;
        every.run.results().dropUnchangedLaps = false;
        for (int step = 0; step < steps; ++step) {
            // The other run lists every lap an edit touches, as the edits did before.
            for (RunCompetitor *c : qAsConst(every.run.competitors))
                c->editShown.listEveryTouchedLap = true;
            for (Side *side : sides) {
                side->log.laps = byId(side->run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
                side->seen = side->link.calls.size();
            }
            QString name;
            if (!randomStep(rnd, {&run, &every.run}, now, name))
                continue;
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            for (Side *side : sides)
                side->log.applyFrom(side->link, side->seen);
            for (Side *side : sides)
                holdsOnlyRunPassings(side->run, where);
            // The two runs are the same run ...
            const QHash<int, QJsonObject> full = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
            compareLaps(full, byId(every.run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()),
                        where + QStringLiteral(", full lists"));
            // ... and the log of the one listing only changed laps holds every lap as the full list
            // has it where the log of the one listing every touched lap does (laps no edit touched,
            // or that it left unchanged before a later change in the same step, are missed by
            // both: counted below).
            const QSet<QString> missed = differences(listing.log.laps, full);
            const QSet<QString> missedByEvery = differences(every.log.laps, full);
            for (const QString &d : missed) {
                if (!missedByEvery.contains(d)) {
                    const int id = d.section(QLatin1Char(' '), 0, 0).toInt();
                    const QString key = d.section(QLatin1Char(' '), 1);
                    QFAIL(qPrintable(QStringLiteral("%1: lap %2 %3 left out: held %4, full list %5")
                                         .arg(where).arg(id).arg(key, text(shown(listing.log.laps.value(id)).value(key)),
                                                                 text(shown(full.value(id)).value(key)))));
                }
            }
            missedByBoth += missed.size();
            // No lap sent as the log holds it, whatever the step: an edit may mark laps it leaves as
            // they were (flags, restarts, the finish and lap deletes mark every lap after them), the
            // update leaves those out.
            if (!listing.log.resent.isEmpty()) {
                const int id = listing.log.resent.first();
                const RunLap *l = run.findLapById(id);
                QFAIL(qPrintable(QStringLiteral("%1: %2 laps sent unchanged (%3 when every touched lap is listed), first lap %4 (%5 lap %6)")
                                     .arg(where).arg(listing.log.resent.size()).arg(every.log.resent.size()).arg(id)
                                     .arg(l && l->competitor ? l->competitor->competitorId : -1).arg(l ? l->lapNum : -1)));
            }
            listedUnchanged += listing.log.resent.size();
            everyListedUnchanged += every.log.resent.size();
            byKind[name][0] += every.log.sent;
            byKind[name][1] += every.log.resent.size();
            if (QTest::currentTestFailed())
                return;
        }
        // The steps marked laps they left as they were: the filter had something to do.
        QVERIFY(everyListedUnchanged > 0);
        qInfo("unchanged laps sent: %d, %d listing every touched lap; values no update carried (in both): %d",
              listedUnchanged, everyListedUnchanged, missedByBoth);
        if (qEnvironmentVariableIsSet("EDIT_REPORT") && seed == 65521u) {
            for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
                qInfo("every listed lap sent, %s: %d laps, %d unchanged", qPrintable(it.key()), it.value()[0], it.value()[1]);
        }
    }

    // The journal so far replayed as the timing plug-in recovers a run after a crash. The live
    // run's laps are the list the step built anyway: the check changes nothing in it.
    // False when the restored run shows other laps than the live one: failed, or with `report`
    // counted by step kind and first value and printed.
    // `liveAgain` builds the live run once more as it stands (the stream run again up to this step).
    bool restoredEqualsLive(VexoRun &live, const QHash<int, QJsonObject> &want, const JournalTap &journal, int journalBefore,
                            const QString &what, bool report, const QString &name, QMap<QString, int> &counts,
                            const std::function<void(VexoRun &, RecordingLink &)> &liveAgain = {})
    {
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const QHash<int, QJsonObject> got = byId(restored.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        // The restored run ranks every key at the end of the replay, as a fresh ranking does; live
        // ranks only new keys, and a key's place follows the karts' distances at that moment (the
        // ranking's own rule: lapPlacesAsFreshRanking counts those, fails only a place shown or
        // not). So places are held to the same rule here, changes of place not at all.
        QSet<QString> d = differences(got, want);
        for (auto it = d.begin(); it != d.end();) {
            const int lap = it->section(QLatin1Char(' '), 0, 0).toInt();
            const QString k = it->section(QLatin1Char(' '), 1);
            const bool placeBoth = k == QLatin1String("lapPosition")
                && (got.value(lap).value(k).toInt() == 0) == (want.value(lap).value(k).toInt() == 0);
            if (k == QLatin1String("posChange") || placeBoth)
                it = d.erase(it);
            else
                ++it;
        }
        // A running lap number follows the lap placed 1 at each key, so the same rule holds for
        // it: where the live places are not those of a fresh ranking, the live run ranked afresh
        // must show the restored number (seeds 48, 50, 86: the leader at a key was another when
        // live ranked it). The restored run is taken as it stands: a replay's own lap pass is
        // held to its places.
        const QString lapNumKey = QStringLiteral("currentLapNum");
        if (liveAgain && std::any_of(d.cbegin(), d.cend(), [&](const QString &k) { return k.section(QLatin1Char(' '), 1) == lapNumKey; })) {
            RecordingLink link;
            VexoRun again;
            liveAgain(again, link);
            if (byId(again.lapsJson(0, false).value(QStringLiteral("laps")).toArray()) != want) {
                QTest::qFail(qPrintable(what + QStringLiteral(": the stream run again shows other laps than live")), __FILE__, __LINE__);
                return false;
            }
            rankAfresh(again);
            const QHash<int, QJsonObject> fresh = byId(again.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
            const QString placeKey = QStringLiteral("lapPosition");
            const bool placesMoved = std::any_of(fresh.cbegin(), fresh.cend(), [&](const QJsonObject &o) {
                return o.value(placeKey) != want.value(o.value(QStringLiteral("lapId")).toInt()).value(placeKey);
            });
            for (auto it = d.begin(); placesMoved && it != d.end();) {
                const int lap = it->section(QLatin1Char(' '), 0, 0).toInt();
                if (it->section(QLatin1Char(' '), 1) == lapNumKey && fresh.value(lap).value(lapNumKey) == got.value(lap).value(lapNumKey))
                    it = d.erase(it);
                else
                    ++it;
            }
        }
        if (d.isEmpty())
            return true;
        const QString first = *std::min_element(d.cbegin(), d.cend());
        const int id = first.section(QLatin1Char(' '), 0, 0).toInt();
        const QString key = first.contains(QLatin1Char(' ')) ? first.section(QLatin1Char(' '), 1) : QStringLiteral("(lap)");
        if (!report) {
            QTest::qFail(qPrintable(QStringLiteral("%1 restored: %2 differences, first lap %3 %4: %5, live %6")
                                        .arg(what).arg(d.size()).arg(id).arg(key, text(shown(got.value(id)).value(key)),
                                                                             text(shown(want.value(id)).value(key)))),
                         __FILE__, __LINE__);
            return false;
        }
        QSet<QString> keys;
        for (const QString &k : d)
            keys << (k.contains(QLatin1Char(' ')) ? k.section(QLatin1Char(' '), 1) : QStringLiteral("(lap)"));
        QStringList keyList = keys.values();
        keyList.sort();
        ++counts[QStringLiteral("restored parts at ") + name + QStringLiteral(": ") + key];
        qInfo("%s restored: %d differences (%s), first lap %d %s: restored %s live %s", qPrintable(what), int(d.size()),
              qPrintable(keyList.join(QLatin1Char(','))), id, qPrintable(key), qPrintable(text(got.value(id).value(key))),
              qPrintable(text(want.value(id).value(key))));
        if (qEnvironmentVariableIsSet("EDIT_DETAIL"))
            qInfo("  restored %s\n  live     %s", qPrintable(text(got.value(id))), qPrintable(text(want.value(id))));
        // EDIT_REFEREE set: the value also as a replay handing the passings over one at a time
        // shows it, and as the restored and the live run show it ranked afresh (the live run is
        // changed: the stream goes on only for its counts).
        if (qEnvironmentVariableIsSet("EDIT_REFEREE")) {
            auto valueIn = [&](VexoRun &r) {
                return text(shown(byId(r.lapsJson(0, false).value(QStringLiteral("laps")).toArray()).value(id)).value(key));
            };
            VexoRun single;
            single.setCarsList(&carMap);
            replayJournal(single, journal.lines(), 1);
            restored.rebuildLapPositions();
            live.rebuildLapPositions();
            qInfo("  referee: piece 1 %s, restored ranked afresh %s, live ranked afresh %s", qPrintable(valueIn(single)),
                  qPrintable(valueIn(restored)), qPrintable(valueIn(live)));
            live.recalculatePilotIntervals();
            qInfo("  referee: live with its stints computed afresh %s", qPrintable(valueIn(live)));
            live.firstChangedLap = 0;
            live.processChangedLaps();
            qInfo("  referee: live with the lap pass from its first lap %s", qPrintable(valueIn(live)));
            restored.firstChangedLap = 0;
            restored.processChangedLaps();
            qInfo("  referee: restored with the lap pass from its first lap %s", qPrintable(valueIn(restored)));
            // The lap as the replay holds it before its final pass, after the journal of the step
            // before and after this step's.
            for (const bool thisStep : {false, true}) {
                VexoRun pre;
                pre.setCarsList(&carMap);
                replayJournal(pre, thisStep ? journal.lines() : journal.lines().mid(0, journalBefore), 0, false);
                const RunLap *l = pre.findLapById(id);
                qInfo("  before the final pass, %s: lap %d flags %d type %d avg %d changing %d pilot %d", thisStep ? "after" : "before",
                      id, l ? l->intLapFlags : -1, l ? l->intLapType : -1, l ? l->avgLapTime : -1, l ? l->changingPilotId : -9,
                      l ? l->pilotId : -9);
            }
        }
        // EDIT_ORDER=n: the run's laps in order, n either side of the parting lap, in both runs and
        // in the replay before its final pass ("pre"); EDIT_UPTO=m: that replay takes the first m
        // journal lines only, and each competitor's newest entries are printed.
        if (qEnvironmentVariableIsSet("EDIT_ORDER")) {
            const int n = qMax(1, qEnvironmentVariableIntValue("EDIT_ORDER"));
            VexoRun pre; // the replay before its final pass
            pre.setCarsList(&carMap);
            replayJournal(pre, qEnvironmentVariableIsSet("EDIT_UPTO") ? journal.lines().mid(0, qEnvironmentVariableIntValue("EDIT_UPTO")) : journal.lines(), 0, false);
            if (qEnvironmentVariableIsSet("EDIT_UPTO")) {
                for (RunCompetitor *c : qAsConst(pre.competitors)) {
                    QStringList all;
                    for (const RunLap *l : qAsConst(c->allLaps))
                        all << QStringLiteral("%1/%2/%3").arg(l->lapId).arg(l->lapCommand).arg(l->intLapFlags);
                    qInfo("  pre comp %d: %s", c->competitorId, qPrintable(all.mid(qMax(0, all.size() - 6)).join(QLatin1Char(' '))));
                }
            }
            for (VexoRun *r : {&pre, &restored, &live}) {
                int at = 0;
                for (int i = 0; i < r->laps.size(); ++i)
                    at = r->laps.at(i)->lapId == id ? i : at;
                for (int i = qMax(0, at - n); i < qMin(r->laps.size(), at + n + 1); ++i) {
                    const RunLap *l = r->laps.at(i);
                    qInfo("  %s %d: lap %d comp %d num %d cur %d cmd %d flags %d type %d pos %d force %d ts %lld", r == &live ? "live" : r == &pre ? "pre " : "rest", i,
                          l->lapId, l->competitor ? l->competitor->competitorId : 0, l->lapNum, l->currentLapNum, l->lapCommand, l->intLapFlags,
                          l->intLapType, l->competitor ? l->positionAtLap() : 0, l->forceRestart, l->timestamp);
                }
            }
        }
        // EDIT_JOURNAL=n: the last n journal lines (all with 0).
        if (qEnvironmentVariableIsSet("EDIT_JOURNAL")) {
            const QStringList lines = journal.lines();
            const int n = qEnvironmentVariableIntValue("EDIT_JOURNAL");
            for (int i = n > 0 ? qMax(0, lines.size() - n) : 0; i < lines.size(); ++i)
                qInfo("  journal %d: %s", i, qPrintable(lines.at(i).left(300)));
        }
        return false;
    }

    void restoredResultsEqualLive(VexoRun &live, const JournalTap &journal, const QString &what, bool report,
                                  QMap<QString, int> &counts)
    {
        const QJsonArray want = resultRows(live);
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const QJsonArray got = resultRows(restored);
        if (got == want)
            return;
        QString firstKey = QStringLiteral("(rows)");
        int row = 0;
        for (; row < qMin(got.size(), want.size()); ++row) {
            const QJsonObject a = got.at(row).toObject(), b = want.at(row).toObject();
            if (a == b)
                continue;
            for (const QString &k : b.keys() + a.keys()) {
                if (a.value(k) != b.value(k)) {
                    firstKey = k;
                    break;
                }
            }
            break;
        }
        const QString msg = QStringLiteral("%1 restored results: row %2 %3: restored %4 live %5")
                                .arg(what).arg(row).arg(firstKey, text(got.at(row).toObject().value(firstKey)),
                                                         text(want.at(row).toObject().value(firstKey)));
        if (!report)
            QFAIL(qPrintable(msg));
        ++counts[QStringLiteral("restored results: ") + firstKey];
        qInfo("%s", qPrintable(msg));
    }

    // A client merging every "run_updated" into its copy holds the full laps list after every
    // step: no lap whose shown values changed is left out of an update, none of the laps it
    // deletes is left in.
    void mergedUpdatesEqualFullList_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        const int scale = TestSupport::timeScale();
        const int seeds = seedsOr(40);
        const bool mix = qEnvironmentVariableIsSet("EDIT_MIX");
        // Streams past the default ones that showed faults, run every time (first: the reports
        // are written at the last seed of the range).
        for (quint32 seed : {401u, 572u, 1086u, 1150u, 1173u, 1329u, 1366u, 1518u, 1656u, 1750u, 1875u, 2387u}) {
            if (seed > quint32(seeds))
                QTest::addRow("seed %u", seed) << seed << 200 / scale << false;
        }
        // Streams with the steps weighted as with EDIT_MIX that showed faults no small run shows:
        // a reversed run's sectors moved by a lap bringing one more (151), a lap deleted giving
        // its number to a lap of a late passing that sits before it in the kart's list (561), a
        // restart taken out joining a kart's open lap to a lap of that kart opening before the
        // open lap's last passing (a lap of two karts across a switch), which then held the line
        // inside it (179).
        for (quint32 seed : {151u, 179u, 561u}) {
            if (!mix || seed > quint32(seeds))
                QTest::addRow("seed %u, mixed steps", seed) << seed << 200 / scale << true;
        }
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
            QTest::addRow("seed %u", seed) << seed << 200 / scale << mix;
    }
    void mergedUpdatesEqualFullList()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        // EDIT_REPORT set: every difference counted by step and value instead of failing.
        const bool report = qEnvironmentVariableIsSet("EDIT_REPORT");
        static QMap<QString, int> counts;
        // EDIT_RESTORE set: after every step the journal so far is replayed into a fresh run, which
        // must show the same laps (and at the end the same results rows).
        const bool restore = restoreEveryStep || qEnvironmentVariableIsSet("EDIT_RESTORE");
        bool restoreParted = false;
        QRandomGenerator rnd(seed);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        JournalTap journal(&run);
        startRuns({&run});
        LapLog log;
        log.laps = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        int seen = link.calls.size();
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            QString name;
            const int journalBefore = journal.lines().size();
            if (!randomStep(rnd, {&run}, now, name))
                continue;
            log.applyFrom(link, seen);
            holdsOnlyRunPassings(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            changesFollowPlaces(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            keysOrderAsFullWalk(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            lapNumbersAsPass(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            sectorsAllShown(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            lapsOfOneKart(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            distancesAsLaps(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            countedAsFlags(run, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            if (QTest::currentTestFailed())
                return;
            const QJsonArray fullList = run.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
            const QHash<int, QJsonObject> full = byId(fullList);
            const QString placeless = lapWithoutPlace(fullList);
            // EDIT_WATCH=id,id...: those laps after every step, live and restored; with
            // EDIT_WATCHKEY=step, from that step on each competitor at the first lap's key too
            // (its entry, its distance now and as of the key's last passing).
            if (qEnvironmentVariableIsSet("EDIT_WATCH")) {
                VexoRun rest;
                restoreFrom(rest, journal, &carMap);
                for (const QString &w : qEnvironmentVariable("EDIT_WATCH").split(QLatin1Char(','))) {
                    const RunLap *a = run.findLapById(w.toInt());
                    const RunLap *b = rest.findLapById(w.toInt());
                    auto show = [](const RunLap *l) {
                        return l ? QStringLiteral("num %1 cur %2 key %3 pos %4 flags %5 type %6 ts %7").arg(l->lapNum).arg(l->currentLapNum)
                                       .arg(l->positionKey()).arg(l->competitor ? l->positionAtLap() : 0).arg(l->intLapFlags).arg(l->intLapType).arg(l->timestamp)
                                 : QStringLiteral("-");
                    };
                    qInfo("watch step %d (%s) j%d lap %s: live %s | rest %s", step, qPrintable(name), int(journal.lines().size()), qPrintable(w),
                          qPrintable(show(a)), qPrintable(show(b)));
                    if (a && b && qEnvironmentVariableIsSet("EDIT_WATCHKEY") && step >= qEnvironmentVariableIntValue("EDIT_WATCHKEY")) {
                        const int key = a->positionKey();
                        for (VexoRun *r : {&run, &rest}) {
                            qint64 reached = 0;
                            for (const RunCompetitor *c : qAsConst(r->competitors)) {
                                auto e = c->findPosition(key);
                                if (e != c->positions.constEnd())
                                    reached = qMax(reached, e->timestamp);
                            }
                            for (const RunCompetitor *c : qAsConst(r->competitors)) {
                                auto e = c->findPosition(key);
                                int d = 0; qint64 dts = 0;
                                c->distanceAt(reached, d, dts);
                                const RunLap *tail = c->trackLaps.isEmpty() ? nullptr : c->trackLaps.last();
                                qInfo("   %s key %d comp %d: has %d pos %d ts %lld lap %d | dist %d at(reached %lld) %d/%lld tail %d flags %d type %d counted %d", r == &run ? "live" : "rest", key,
                                      c->competitorId, e != c->positions.constEnd(), e != c->positions.constEnd() ? e->pos : -1,
                                      e != c->positions.constEnd() ? e->timestamp : 0, e != c->positions.constEnd() && e->lap ? e->lap->lapId : -1,
                                      c->distance, reached, d, dts, tail ? tail->lapId : -1, tail ? tail->intLapFlags : 0, tail ? tail->intLapType : 0, int(c->countedLaps.size()));
                            }
                        }
                    }
                }
            }
            if (restore && !restoreParted) {
                const auto liveAgain = [this, seed, step](VexoRun &again, RecordingLink &againLink) {
                    QRandomGenerator againRnd(seed);
                    again.setPlugin(&againLink);
                    again.setCarsList(&carMap);
                    startRuns({&again});
                    qint64 againNow = t0 + 3000;
                    QString againName;
                    for (int s = 0; s <= step; ++s)
                        randomStep(againRnd, {&again}, againNow, againName);
                };
                restoreParted = !restoredEqualsLive(run, full, journal, journalBefore, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name),
                                                    report, name, counts, liveAgain);
                if (QTest::currentTestFailed())
                    return;
            }
            if (!report && !placeless.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1 step %2 (%3): %4").arg(seed).arg(step).arg(name, placeless)));
            if (report && !placeless.isEmpty()) {
                ++counts[name + QStringLiteral(": lap without place")];
                qInfo("seed %u step %d (%s): %s", seed, step, qPrintable(name), qPrintable(placeless));
            }
            if (!report) {
                compareLaps(log.laps, full, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
                if (QTest::currentTestFailed())
                    return;
                continue;
            }
            for (const QString &d : differences(log.laps, full)) {
                QString key = d.contains(QLatin1Char(' ')) ? d.section(QLatin1Char(' '), 1) : QStringLiteral("(lap)");
                if (key == QLatin1String("lapPosition") || key == QLatin1String("posChange")) {
                    const RunLap *l = run.findLapById(d.section(QLatin1Char(' '), 0, 0).toInt());
                    QString kind = QStringLiteral("gone");
                    if (l && l->competitor) {
                        auto e = l->competitor->findPosition(l->positionKey());
                        kind = e == l->competitor->positions.constEnd() ? QStringLiteral("none")
                            : e->lap == l ? QStringLiteral("own") : QStringLiteral("other's");
                        if (l->has(RunLap::DELETED))
                            kind += QStringLiteral(" deleted");
                        if (!l->isComplete)
                            kind += QStringLiteral(" open");
                        if (qEnvironmentVariableIsSet("EDIT_DETAIL") && e != l->competitor->positions.constEnd() && e->lap != l)
                            qInfo("%s competitor %d%s lap %d num %d type %x key %d holder %p num %d type %x ai %d hi %d", qPrintable(name),
                                  l->competitor->competitorId, l->competitor->keysRepeat ? " (keys repeat)" : "", l->lapId, l->lapNum,
                                  l->intLapType, l->positionKey(), (void *)e->lap, e->lap ? e->lap->lapNum : -1,
                                  e->lap ? e->lap->intLapType : -1, l->competitor->allLaps.indexOf(const_cast<RunLap *>(l)),
                                  l->competitor->allLaps.indexOf(e->lap));
                    }
                    key += QStringLiteral(" (") + kind + QLatin1Char(')');
                }
                if (qEnvironmentVariableIsSet("EDIT_DETAIL") && !d.contains(QLatin1Char(' '))) {
                    const int id = d.toInt();
                    const RunLap *l = run.findLapById(id);
                    qInfo("%s lap %d: in log %d in full %d found %d comp %d type %x", qPrintable(name), id, int(log.laps.contains(id)),
                          int(full.contains(id)), l != nullptr, l && l->competitor ? l->competitor->competitorId : -99, l ? l->intLapType : 0);
                }
                if (qEnvironmentVariableIsSet("EDIT_DETAIL") && (name == QLatin1String("passing") || key == QLatin1String("pilotId")) && d.contains(QLatin1Char(' ')) && !key.startsWith(QLatin1String("lapPos"))) {
                    const int id = d.section(QLatin1Char(' '), 0, 0).toInt();
                    const RunLap *l = run.findLapById(id);
                    qInfo("%s lap %d %s: log %s full %s mark %d", qPrintable(name), id, qPrintable(key), qPrintable(text(log.laps.value(id))),
                          qPrintable(text(full.value(id))), l ? l->markUpdated : -1);
                }
                if (qEnvironmentVariableIsSet("EDIT_DETAIL") && key == QLatin1String("competitorId")) {
                    const RunLap *l = run.findLapById(d.section(QLatin1Char(' '), 0, 0).toInt());
                    qInfo("%s lap %d: comp %d type %x runIndex %d in allLaps %d in removed %d", qPrintable(name), l ? l->lapId : -1,
                          l && l->competitor ? l->competitor->competitorId : -99, l ? l->intLapType : 0, l ? l->runIndex : -9,
                          l && l->competitor ? int(l->competitor->allLaps.contains(const_cast<RunLap *>(l))) : -1,
                          l && l->competitor ? int(l->competitor->removedLaps.contains(const_cast<RunLap *>(l))) : -1);
                }
                ++counts[name + QStringLiteral(": ") + key];
            }
            log.laps = full;
        }
        if (restore && !restoreParted)
            restoredResultsEqualLive(run, journal, QStringLiteral("seed %1 end").arg(seed), report, counts);
        if (report && seed == quint32(qMax(40, qEnvironmentVariableIntValue("EDIT_SEEDS")))) {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                qInfo("%s %d", qPrintable(it.key()), it.value());
        }
    }

    // The random streams as a race by laps (set again a few laps past the leader when the finish
    // is deleted or given by hand): after every step a run restored from the journal so far stands
    // where live does, finished at the same moment or not, with the same laps to go, flag and
    // finish type. Mixed 30 and 96: a pit lap moved carried out a finish an edit had found due,
    // which the journal did not hold.
    void lapRaceFinishAsRestored_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        const int scale = TestSupport::timeScale();
        for (quint32 seed : {30u, 96u})
            QTest::addRow("seed %u, mixed steps", seed) << seed << 200 / scale << true;
        const int seeds = seedsOr(20);
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
            QTest::addRow("seed %u", seed) << seed << 200 / scale << qEnvironmentVariableIsSet("EDIT_MIX");
    }
    void lapRaceFinishAsRestored()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        QRandomGenerator rnd(seed);
        VexoRun run;
        run.setCarsList(&carMap);
        JournalTap journal(&run);
        startRuns({&run});
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 4 + int(rnd.bounded(10))}});
        // EDIT_TIME_FINISH=n (probe, off by default): a race of 200 to 600 s with n extra laps
        // instead, its run information built before every step (where the time limit goes in).
        const bool timed = qEnvironmentVariableIsSet("EDIT_TIME_FINISH");
        if (timed) {
            run.setFinishParams(QJsonObject{{"useAutoFinish", "TIME"}, {"autoFinishParam", 200 + int(rnd.bounded(400))}});
            run.extraLaps = qEnvironmentVariableIntValue("EDIT_TIME_FINISH");
            run.writeRunParams();
        }
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            if (timed)
                run.runInfoJson(false);
            QString name;
            if (run.state != VexoRun::FinishedState && run.finishType == VexoRun::FinishNone && rnd.bounded(4) == 0) {
                const int done = run.leader ? run.leader->lapsDone : 0;
                run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", done + 1 + int(rnd.bounded(3))}});
                name = QStringLiteral("laps set");
            } else if (!randomStep(rnd, {&run}, now, name)) {
                continue;
            }
            VexoRun restored;
            restoreFrom(restored, journal, &carMap);
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            countedAsFlags(run, where);
            if (run.runFinishTs != restored.runFinishTs)
                QFAIL(qPrintable(QStringLiteral("%1: finish live %2, restored %3").arg(where).arg(run.runFinishTs).arg(restored.runFinishTs)));
            const QJsonObject a = run.runInfoJson(false), b = restored.runInfoJson(false);
            for (const char *k : {"runState", "lapsToGo", "flagStatus", "finishType"}) {
                const QString key = QLatin1String(k);
                if (a.value(key) != b.value(key))
                    QFAIL(qPrintable(QStringLiteral("%1: %2 live %3, restored %4").arg(where, key, text(a.value(key)), text(b.value(key)))));
            }
        }
    }

    // Runs of several edits after the last passings (the race set to laps among them): after
    // every step the finish a run restored from the journal holds pending (carried out by the
    // next flag or passing) is the one live holds. Before, 24 of these 40 rows parted: a finish
    // found due under a finish rule set otherwise since, or at a lap deleted since, stayed
    // pending live; a replay counted a pilot change as a pass from the lap the passings before
    // it changed. Seeds 16 and 76 (mixed steps) part nowhere, no step let through: a replay
    // took a flag deleted that moved no lap's flags (and a command that let no key go) for a
    // pass from the flag, which live walked no lap for. Seed 60 (mixed steps, step 193, a green
    // deleted): live began its pass at a lap it had listed already, whose start the edit then
    // moved earlier; the replay (listing none) began at that start and kept a finish found due
    // there. Seed 85 (mixed steps, step 199, a red deleted): the pass before found the finish
    // due at the leader's first lap and at the first lap after the red's restart, and live held
    // the later one only; the red deleted took that one back and live held none, where the
    // finish at the first lap, which no pass since took back, still stood restored. Seed 34
    // (mixed steps, pit laps counted, step 107, a lap deleted): an edit that touched laps but
    // listed none had the replay walk the run there, ranking every key it had left unranked; the
    // places moved at the run's first lap, and it took that lap for where live's pass began.
    void pendingFinishAsRestored_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("everyStep"); // no step kind let through
        QTest::addColumn<QByteArray>("counted"); // pit laps counted, as EDIT_PIT_AS_LAP (empty: as it says)
        for (quint32 seed : {16u, 60u, 76u, 85u})
            QTest::addRow("seed %u, mixed steps, every step", seed) << seed << 200 / TestSupport::timeScale() << true << true
                                                                   << QByteArray();
        QTest::addRow("seed 34, mixed steps, pit laps counted, every step")
            << 34u << 200 / TestSupport::timeScale() << true << true << QByteArray("both");
        const int seeds = seedsOr(20);
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed) {
            QTest::addRow("seed %u", seed) << seed << 200 / TestSupport::timeScale() << false << false << QByteArray();
            QTest::addRow("seed %u, mixed steps", seed) << seed << 200 / TestSupport::timeScale() << true << false << QByteArray();
        }
    }
    void pendingFinishAsRestored()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, mixed);
        QFETCH(bool, everyStep);
        QFETCH(QByteArray, counted);
        mixedSteps = mixed;
        pitLapsCounted = counted;
        QRandomGenerator rnd(seed);
        VexoRun run;
        run.setCarsList(&carMap);
        JournalTap journal(&run);
        startRuns({&run});
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 4 + int(rnd.bounded(10))}});
        qint64 now = t0 + 3000;
        int edits = 0;
        // Still parting, in about one stream of ten (more with pit laps counted), the last step an
        // edit that moves laps under flags (a flag or lap deleted or restored, a kart switch):
        // live ranked the keys the edit let go before its pass, the places moved at an earlier
        // lap and the pass began there, finding the finish due; the replay ranks no key until its
        // end and takes the pass to begin at the edit's own laps. Any other step parting fails.
        auto due = [](const VexoRun &r) {
            return r.state != VexoRun::FinishedState && r.pendingFinish ? r.pendingFinishTs : qint64(0);
        };
        for (int step = 0; step < steps; ++step) {
            if (edits == 0 && rnd.bounded(6) == 0)
                edits = 2 + int(rnd.bounded(5));
            editsOnly = edits > 0;
            QString name;
            if (run.state != VexoRun::FinishedState && rnd.bounded(editsOnly ? 3 : 6) == 0) {
                const int done = run.leader ? run.leader->lapsDone : 0;
                run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", qMax(1, done - 1 + int(rnd.bounded(4)))}});
                name = QStringLiteral("laps set");
            } else if (!randomStep(rnd, {&run}, now, name)) {
                continue;
            }
            if (edits > 0)
                --edits;
            VexoRun restored;
            restoreFrom(restored, journal, &carMap);
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            if (run.runFinishTs != restored.runFinishTs)
                QFAIL(qPrintable(QStringLiteral("%1: finish live %2, restored %3").arg(where).arg(run.runFinishTs).arg(restored.runFinishTs)));
            if (due(run) != due(restored)) {
                const bool knownKind = name == QLatin1String("lap deleted") || name == QLatin1String("lap restored")
                    || name == QLatin1String("kart switch") || (name.startsWith(QLatin1String("flag ")) && name.endsWith(QLatin1String(" deleted")));
                // Only that way round: a replay's pass beginning before live's fails.
                if (knownKind && !everyStep && due(run) != 0 && due(restored) == 0)
                    QEXPECT_FAIL("", "live's pass began where ranking the keys moved a place", Abort);
                QVERIFY2(false, qPrintable(QStringLiteral("%1: finish due live %2, restored %3").arg(where).arg(due(run)).arg(due(restored))));
            }
        }
    }

    // Streams whose run restored from the journal after every step showed other laps than the
    // live one: the running lap numbers where live ranked a key before the lead at it moved
    // (48, 50, 86: the same once live is ranked afresh); a key shown by two laps after a
    // restart that the replay gave to the older one (77: a key let go in a batch of passings
    // was still open when a late flag's deletion applied the older lap again); a restart walked
    // again renumbered a team's laps after a later restart and left it its old distance, live
    // and restored, until a yellow had the replay rank a key by it (21).
    void restoredEqualsLiveOverStreams_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        for (quint32 seed : {21u, 48u, 50u, 77u, 86u})
            QTest::addRow("seed %u", seed) << seed << 200 / TestSupport::timeScale() << false;
        // A green deleted in the replay let keys go that were settled only at the replay's end
        // (step 137: lap 53 placed 4 restored, 1 live and in a fresh ranking of either run).
        QTest::addRow("seed 66, mixed steps") << 66u << 200 / TestSupport::timeScale() << true;
    }
    void restoredEqualsLiveOverStreams()
    {
        restoreEveryStep = true;
        mergedUpdatesEqualFullList();
    }

    // Random streams with kart switches and reseats, pilot changes and the edits that move laps
    // between stints: after every step the stints a client holds equal a full report of the
    // run, and at the end a full report of every stint computed afresh. The views of a live
    // run also drop a competitor on "remove_competitors_from_run"; a loaded run's views get
    // the reports only (the same stream run as a loaded run). Before: a competitor merged by a
    // kart switch or given another id by a reseat stayed with a loaded run's views; stints
    // that a lap deletion emptied, or that a flag changed for a kart with no lap after it,
    // were not reported; after a pit lap moved, the totals left out the change announced.
    void reportedStintsEqualFullReport_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("mixed"); // the steps weighted as with EDIT_MIX: more switches
        const int seeds = seedsOr(30);
        const int steps = 200 / TestSupport::timeScale();
        // Seed 108: a late pit passing before every other one made the run's first lap; the lap
        // pass did not look at its kart's stints, which no report carried. Seed 175 (plain
        // steps): a pit lap of a team with a change announced was moved; the change was set
        // aside meanwhile and the totals no longer named the next pilot.
        if (seeds < 108)
            QTest::addRow("seed 108, live") << 108u << steps << false << true;
        if (seeds < 175)
            QTest::addRow("seed 175, live, plain steps") << 175u << steps << false << false;
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed) {
            QTest::addRow("seed %u, live", seed) << seed << steps << false << true;
            QTest::addRow("seed %u, loaded", seed) << seed << steps << true << true;
            QTest::addRow("seed %u, live, plain steps", seed) << seed << steps << false << false;
        }
    }
    void reportedStintsEqualFullReport()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, loaded);
        QFETCH(bool, mixed);
        const bool removals = !loaded;
        mixedSteps = mixed;
        QRandomGenerator rnd(seed);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        run.fromArchive = loaded;
        StintLog log;
        int seen = 0;
        log.applyFrom(link, seen, removals);
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            QString name;
            if (!randomStep(rnd, {&run}, now, name))
                continue;
            log.applyFrom(link, seen, removals);
            const QString d = log.differenceFrom(StintLog::fullOf(run));
            if (!d.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1 step %2 (%3): %4").arg(seed).arg(step).arg(name, d)));
        }
        run.recalculatePilotIntervals();
        const QString d = log.differenceFrom(StintLog::fullOf(run));
        if (!d.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1, stints computed afresh: %2").arg(seed).arg(d)));
    }

    // A call of several passings, as the decoder hands over the records of one datagram: karts
    // crossing lines at one moment, or (a resend after the link was down) passings of the last
    // minute in any order, a kart more than once, some behind laps already built.
    QList<RunHit> passingGroup(QRandomGenerator &rnd, qint64 &now)
    {
        static const int lines[] = {RunLine::SF, RunLine::SF, RunLine::SF, RunLine::S1, RunLine::S2,
                                    RunLine::PitIn, RunLine::PitOut};
        const bool resend = rnd.bounded(3) == 0;
        const int n = 2 + int(rnd.bounded(5));
        now += 1500 + rnd.bounded(9000);
        QList<RunHit> group;
        for (int k = 0; k < n; ++k) {
            const qint64 ts = resend ? now - rnd.bounded(60000) : now + k * (1 + rnd.bounded(400));
            RunHit h = hitAt(ts, lines[rnd.bounded(7)], transponders.at(int(rnd.bounded(transponders.size()))));
            h.manual = rnd.bounded(8) == 0;
            group.append(h);
        }
        now += n * 400;
        LapvaneClock::setFixed(now + 50);
        return group;
    }

    // A run's laps as shown, by kart, kind and times (lap ids follow the order laps are made
    // in, and a finish made at the end of a call takes its id later than one made in between).
    static QHash<QString, QJsonObject> byContent(VexoRun &run)
    {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue &v : run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()) {
            QJsonObject o = shown(v.toObject());
            const QString base = QStringLiteral("%1/%2/%3/%4/%5")
                                     .arg(o.value(QStringLiteral("competitorId")).toInt())
                                     .arg(o.value(QStringLiteral("lapCommand")).toInt())
                                     .arg(qint64(o.value(QStringLiteral("lapStartTimestamp")).toDouble()))
                                     .arg(qint64(o.value(QStringLiteral("timestamp")).toDouble()))
                                     .arg(o.value(QStringLiteral("intLapType")).toInt() & (RunLap::PITIN | RunLap::PITOUT));
            o.remove(QStringLiteral("lapId"));
            QString key = base;
            for (int k = 2; out.contains(key); ++k)
                key = base + QLatin1Char('#') + QString::number(k);
            out.insert(key, o);
        }
        return out;
    }

    // Each pit lap not deleted holds the time driven by the real lap before it (its stint's
    // average reads it): where one holds another, "" if none.
    static QString pitLapsOffTheirTimeDriven(const VexoRun &run)
    {
        QStringList out;
        for (const RunCompetitor *c : run.competitors) {
            int driven = 0;
            for (const RunLap *l : c->allLaps) {
                if (!l->isReal() || l->has(RunLap::DELETED))
                    continue;
                if (!l->isPit())
                    driven = l->cumulativeTime;
                else if (l->cumulativeTime != driven)
                    out << QStringLiteral("pit lap %1 (competitor %2) time driven %3, the lap before %4")
                               .arg(l->lapId).arg(c->competitorId).arg(l->cumulativeTime).arg(driven);
            }
        }
        return out.join(QStringLiteral("; "));
    }

    // Where two runs' laps differ: the places each shows or not (a place follows the karts'
    // distances when its key is ranked, and one call ranks a key once), not their values.
    static QStringList lapDifferences(VexoRun &got, VexoRun &want, const QString &wantName)
    {
        const QHash<QString, QJsonObject> a = byContent(got), b = byContent(want);
        QStringList out;
        for (const QString &key : (QSet<QString>(a.keyBegin(), a.keyEnd()) | QSet<QString>(b.keyBegin(), b.keyEnd()))) {
            if (!a.contains(key) || !b.contains(key)) {
                out << QStringLiteral("lap %1 only %2").arg(key, a.contains(key) ? QStringLiteral("here") : wantName);
                continue;
            }
            const QJsonObject x = a.value(key), y = b.value(key);
            for (const QString &k : x.keys() + y.keys()) {
                if (x.value(k) == y.value(k) || k == QLatin1String("posChange"))
                    continue;
                if (k == QLatin1String("lapPosition") && (x.value(k).toInt() == 0) == (y.value(k).toInt() == 0))
                    continue;
                out << QStringLiteral("lap %1 %2: %3, %4 %5").arg(key, k, text(x.value(k)), wantName, text(y.value(k)));
            }
        }
        out.removeDuplicates();
        out.sort();
        return out;
    }

    // The laps of two runs the same, but for places ranked at another moment: a lap's running
    // lap number follows the leader at its key. Then both are ranked afresh (and go on so).
    static QStringList differencesPastRanking(VexoRun &got, VexoRun &want, const QString &wantName, int &ranked)
    {
        if (lapDifferences(got, want, wantName).isEmpty())
            return {};
        ++ranked;
        for (VexoRun *r : {&got, &want}) {
            r->rebuildLapPositions();
            r->firstChangedLap = 0;
            r->processChangedLaps();
        }
        return lapDifferences(got, want, wantName);
    }

    static QJsonArray resultRows(VexoRun &r)
    {
        // Keys read from the clock, or drawn at random (the pit lane).
        static const QStringList clockKeys{QStringLiteral("currentLapTime"), QStringLiteral("sessionTime"),
                                           QStringLiteral("pitTime"), QStringLiteral("runTime"),
                                           QStringLiteral("timeLeft"), QStringLiteral("elapsedTime"),
                                           QStringLiteral("pitLaneSelect")};
        QJsonArray out = r.calculateResults(false).value(QStringLiteral("results")).toArray();
        for (int i = 0; i < out.size(); ++i) {
            QJsonObject o = out.at(i).toObject();
            for (const QString &k : clockKeys)
                o.remove(k);
            out[i] = o;
        }
        return out;
    }

    // A finish or time limit reached inside a call of several passings (a decoder's resend after
    // the link was down: a minute of passings, in no time order) goes in after the passing that
    // reaches it, as one call per passing puts it: the call's later passings come after it.
    // Before, it went in after all of them: the finish at the first finisher in time order (by
    // the extra laps after the time limit), or the karts' passings taken as laps of a run still
    // running (lap numbers one short once the clock had run out).
    void finishInsideGroupedCall_data()
    {
        QTest::addColumn<QString>("finish"); // LAPS n, or TIME seconds extra-laps
        QTest::addColumn<QString>("before"); // ms:transponder[:line], one call each
        QTest::addColumn<QString>("call"); // ms:transponder[:line], one call
        QTest::addColumn<int>("finishAt"); // ms after the start
        QTest::addColumn<QByteArray>("counted"); // pit laps counted, as EDIT_PIT_AS_LAP (empty: as it says)
        // transponder@ms: where the kart finished (its first lap counted after the finish; empty: not looked at)
        QTest::addColumn<QString>("finished");
        const QString threeLaps = QStringLiteral("33000:101 34000:202 63000:101 64000:202 93000:101 94000:202");
        // The time limit at 100 s, the leader on lap 3: lap 4 finishes.
        QTest::newRow("extra lap, the later finisher's passing first")
            << "TIME 100 1" << threeLaps << "124000:202 123000:101" << 123999 << QByteArray() << QString();
        QTest::newRow("extra lap, in time order")
            << "TIME 100 1" << threeLaps << "123000:101 124000:202" << 122999 << QByteArray() << QString();
        QTest::newRow("time over, the kart's lap before it resent after")
            << "TIME 80 0" << threeLaps << "123000:101 94500:303 124000:202 64500:303" << 80000 << QByteArray()
            << QString();
        QTest::newRow("laps, the leader's last lap, then a rival's next two")
            << "LAPS 3" << "33000:101 34000:202 63000:101 64000:202" << "93000:101 94000:202 124000:202" << 92999
            << QByteArray() << QString();
        // As far as the run knew, kart 202 completed lap 3 first.
        QTest::newRow("laps, the rival's passings first")
            << "LAPS 3" << "33000:101 34000:202 63000:101 64000:202" << "124000:202 94000:202 93000:101" << 123999
            << QByteArray() << QString();
        // A late pit entry counted as a lap numbers its kart's lap after the limit again: lap 4
        // finishes there, before the rival's passing later in the call (before, the cut looked
        // at the pit lap, before the limit, and the rival's passing finished).
        QTest::newRow("extra lap, a late counted pit entry numbers the lap after the limit")
            << "TIME 100 1" << "33000:101 34000:202 63000:101 64000:202 94000:202 123000:101"
            << "70000:101:3 110000:202" << 122999 << QByteArray("in") << QString();
        // The same pit entry not counted: 202's passing finishes.
        QTest::newRow("extra lap, a late pit entry not counted")
            << "TIME 100 1" << "33000:101 34000:202 63000:101 64000:202 94000:202 123000:101"
            << "70000:101:3 110000:202" << 109999 << QByteArray("none") << QString();
            // By laps, the leader's lap of the finish number a pit lap counted as a lap: it finishes the
        // race as a track lap does (before, no pit lap was looked at: the race never finished).
        // The others finish on their next counted lap, a pit lap as well.
        const QString twoLaps = QStringLiteral("33000:101 34000:202 63000:101 64000:202");
        QTest::newRow("laps, the leader's last lap a counted pit entry")
            << "LAPS 3" << twoLaps << "70000:202:3 93000:101 124000:202" << 69999 << QByteArray("in")
            << "202@70000 101@93000";
        QTest::newRow("laps, the leader's last lap a counted pit exit")
            << "LAPS 3" << twoLaps << "68000:202:3 70000:202:4 93000:101 124000:202" << 69999 << QByteArray("out")
            << "202@70000 101@93000";
        QTest::newRow("laps, the leader's pit entry, then the rival's")
            << "LAPS 3" << twoLaps << "70000:202:3 90000:101:3 95000:101:4 100000:202:4 124000:101 130000:202" << 69999
            << QByteArray("both") << "202@70000 101@90000";
        QTest::newRow("laps, the leader's pit entry fed after the rival's lap")
            << "LAPS 3" << twoLaps << "93000:101 70000:202:3 80000:202:4 124000:202" << 92999 << QByteArray("in")
            << "101@93000 202@124000";
        QTest::newRow("laps, a pit entry not counted is no lap")
            << "LAPS 3" << twoLaps << "70000:202:3 80000:202:4 93000:101 124000:202" << 92999 << QByteArray("none")
            << "101@93000 202@124000";
        // By time, the leader's last lap before the limit a lap not complete (a pit lap not counted,
        // a sector passed): it has driven its laps before that one. Before, it counted none there,
        // the finish lap fell by one and the rival's lap after the limit finished.
        const QString limitLaps = QStringLiteral("33000:101 34000:202 63000:101 64000:202 93000:101");
        QTest::newRow("extra lap, the leader's late pit stop before the limit")
            << "TIME 100 1" << limitLaps + " 104000:202" << "95000:101:3 97000:101:4 123000:101 134000:202" << 122999
            << QByteArray("none") << "101@123000 202@134000";
        QTest::newRow("extra lap, the leader's pit stop before the limit in time order")
            << "TIME 100 1" << limitLaps + " 95000:101:3 97000:101:4 104000:202" << "123000:101 134000:202" << 122999
            << QByteArray("none") << "101@123000 202@134000";
        QTest::newRow("extra lap, the leader's counted pit entry, its pit exit before the limit")
            << "TIME 100 1" << limitLaps + " 95000:101:3 97000:101:4 104000:202" << "123000:101 134000:202" << 122999
            << QByteArray("in") << "101@123000 202@134000";
        QTest::newRow("extra lap, the leader's sector before the limit")
            << "TIME 100 1" << limitLaps + " 97000:101:1 104000:202" << "123000:101 134000:202" << 122999
            << QByteArray("none") << "101@123000 202@134000";
    }

    void finishInsideGroupedCall()
    {
        QFETCH(QString, finish);
        QFETCH(QString, before);
        QFETCH(QString, call);
        QFETCH(int, finishAt);
        QFETCH(QByteArray, counted);
        QFETCH(QString, finished);
        pitLapsCounted = counted;
        auto passings = [this](const QString &list) {
            QList<RunHit> out;
            for (const QString &p : list.split(QLatin1Char(' ')))
                out.append(hitAt(t0 + p.section(QLatin1Char(':'), 0, 0).toLongLong(),
                                 p.count(QLatin1Char(':')) > 1 ? p.section(QLatin1Char(':'), 2, 2).toInt() : int(RunLine::SF),
                                 p.section(QLatin1Char(':'), 1, 1).toInt()));
            return out;
        };
        VexoRun grouped, single;
        JournalTap journal(&grouped);
        for (VexoRun *r : {&grouped, &single}) {
            r->setCarsList(&carMap);
        }
        startRuns({&grouped, &single});
        const QStringList f = finish.split(QLatin1Char(' '));
        for (VexoRun *r : {&grouped, &single}) {
            r->setFinishParams(QJsonObject{{"useAutoFinish", f.at(0)}, {"autoFinishParam", f.at(1).toInt()}});
            if (f.size() > 2)
                r->updateRunParams(QJsonObject{{"extraLaps", f.at(2).toInt()}});
        }
        qint64 latest = 0;
        for (const RunHit &h : passings(before)) {
            LapvaneClock::setFixed(h.timestamp + 50);
            for (VexoRun *r : {&grouped, &single})
                feed(*r, h.timestamp, h.laneId, h.transponderId);
            latest = h.timestamp;
        }
        const QList<RunHit> group = passings(call);
        for (const RunHit &h : group)
            latest = qMax(latest, h.timestamp);
        LapvaneClock::setFixed(latest + 50);
        QList<RunHit> copy = group;
        grouped.processHits(copy);
        for (const RunHit &h : group) {
            QList<RunHit> one{h};
            single.processHits(one);
        }
        QCOMPARE(single.runFinishTs, t0 + finishAt);
        QCOMPARE(grouped.runFinishTs, single.runFinishTs);
        const QStringList d = lapDifferences(grouped, single, QStringLiteral("one per call"));
        QVERIFY2(d.isEmpty(), qPrintable(d.join(QStringLiteral("; "))));
        QCOMPARE(resultRows(grouped), resultRows(single));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        QCOMPARE(restored.runFinishTs, grouped.runFinishTs);
        const QStringList r = lapDifferences(restored, grouped, QStringLiteral("live"));
        QVERIFY2(r.isEmpty(), qPrintable(r.join(QStringLiteral("; "))));
        // Each kart named finished on the lap named: its first lap counted after the finish.
        for (const QString &k : finished.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int transponder = k.section(QLatin1Char('@'), 0, 0).toInt();
            for (VexoRun *run : {&grouped, &single, &restored}) {
                const RunCompetitor *c = nullptr;
                for (const RunCompetitor *x : qAsConst(run->competitors)) {
                    if (x->transponderId == transponder)
                        c = x;
                }
                QVERIFY2(c, qPrintable(k));
                qint64 at = 0;
                for (const RunLap *l : c->allLaps) {
                    if (l->isReal() && !l->has(RunLap::DELETED) && l->hasFlag(RunLap::FINISH) && l->isComplete) {
                        at = l->has(RunLap::INVALID) ? -1 : l->timestamp - t0;
                        break;
                    }
                }
                QCOMPARE(QStringLiteral("%1@%2").arg(transponder).arg(at), k);
                QCOMPARE(c->state(), int(RunCompetitor::Finished));
            }
        }
    }

    // The passings of a datagram reach the run in one call: after it the run shows the laps it
    // shows given them one call each, and at the end the same results, as does the run restored
    // from its journal (which keeps no grouping). Streams of passing calls among the random
    // steps. Also streams of passing calls and flags only (no edit: the lap ids part) with the
    // finish by laps or by time set: a call's finish or time-limit flag goes in after the
    // passing that reaches it, as one call each puts it (the later passings of a resend then
    // come after it).
    void groupedPassingsAsOnePerCall_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<int>("extraLaps");
        QTest::addColumn<bool>("mixed");
        const int seeds = seedsOr(40);
        const bool mix = qEnvironmentVariableIsSet("EDIT_MIX");
        // Streams that parted before a call carried the flags between its passings: best marks
        // of a lap under red, a pit lap's average, a lap time.
        for (quint32 seed : {38u, 81u, 161u}) {
            if (seed > quint32(seeds))
                QTest::addRow("seed %u", seed) << seed << QString() << 0 << false;
        }
        // A pit entry under a red took an announced pilot change and gave it back at once: the
        // restored run's next lap took the announced pilot.
        if (seeds < 191)
            QTest::addRow("seed 191, change given back under a red") << 191u << QString() << 0 << false;
        // A passing let go a key another lap of its kart holds (put back at the call's end): the
        // next passing of the call worked out its kart's gap from the race order without it.
        if (seeds < 156)
            QTest::addRow("seed 156, key let go inside the call") << 156u << QString() << 0 << false;
        for (quint32 seed : {164u, 182u, 243u}) {
            if (!mix || seed > quint32(seeds))
                QTest::addRow("seed %u, mixed steps", seed) << seed << QString() << 0 << true;
        }
        // A late passing of a kart with laps after the time limit ends the extra laps: the call
        // is cut after it too (before, the grouped run's time-limit flag showed FINISH here).
        if (seeds < 200)
            QTest::addRow("seed 200, by time, extra laps") << 200u << QStringLiteral("TIME") << 1 << false;
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed) {
            QTest::addRow("seed %u", seed) << seed << QString() << 0 << mix;
            switch (seed % 3) {
            case 0: QTest::addRow("seed %u, by laps", seed) << seed << QStringLiteral("LAPS") << 0 << false; break;
            case 1: QTest::addRow("seed %u, by time", seed) << seed << QStringLiteral("TIME") << 0 << false; break;
            default: QTest::addRow("seed %u, by time, extra laps", seed) << seed << QStringLiteral("TIME") << 1 << false; break;
            }
        }
    }
    void groupedPassingsAsOnePerCall()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, finish);
        QFETCH(int, extraLaps);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        QRandomGenerator rnd(seed);
        VexoRun grouped, single;
        grouped.setCarsList(&carMap);
        single.setCarsList(&carMap);
        JournalTap journal(&grouped);
        startRuns({&grouped, &single});
        if (!finish.isEmpty()) {
            const int param = finish == QLatin1String("LAPS") ? 3 + int(rnd.bounded(4)) : 60 + int(rnd.bounded(90));
            // The extra laps through the run's parameters: the journal keeps them for the restore.
            for (VexoRun *r : {&grouped, &single}) {
                r->setFinishParams(QJsonObject{{"useAutoFinish", finish}, {"autoFinishParam", param}});
                r->updateRunParams(QJsonObject{{"extraLaps", extraLaps}});
            }
        }
        const int steps = (finish.isEmpty() ? 200 : 80) / TestSupport::timeScale();
        int ranked = 0;
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            QString name;
            if (!finish.isEmpty() || rnd.bounded(5) < 2) {
                if (!finish.isEmpty() && rnd.bounded(6) == 0) {
                    static const int flags[] = {RunLine::Red, RunLine::Green, RunLine::Yellow, RunLine::Green};
                    const int flag = flags[rnd.bounded(4)];
                    now += 1500 + rnd.bounded(9000);
                    LapvaneClock::setFixed(now + 50);
                    const qint64 ts = rnd.bounded(3) ? now : now - rnd.bounded(60000);
                    for (VexoRun *r : {&grouped, &single})
                        r->insertFlag(ts, flag, 0);
                    name = QStringLiteral("flag %1 at %2").arg(flag).arg(ts - t0);
                } else {
                    const QList<RunHit> group = passingGroup(rnd, now);
                    QList<RunHit> copy = group;
                    grouped.processHits(copy);
                    name = QStringLiteral("passings");
                    for (const RunHit &h : group) {
                        QList<RunHit> one{h};
                        single.processHits(one);
                        name += QStringLiteral(" %1@%2/%3").arg(h.transponderId).arg(h.timestamp - t0).arg(h.laneId);
                    }
                }
            } else if (!randomStep(rnd, {&grouped, &single}, now, name)) {
                continue;
            }
            countedAsFlags(grouped, QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name));
            const QStringList d = differencesPastRanking(grouped, single, QStringLiteral("one per call"), ranked);
            if (!d.isEmpty() && qEnvironmentVariableIsSet("EDIT_DETAIL")) {
                const int cid = d.first().section(QLatin1Char(' '), 1, 1).section(QLatin1Char('/'), 0, 0).toInt();
                for (VexoRun *r : {&grouped, &single}) {
                    for (const RunLap *x : r->laps) {
                        if ((x->competitor && x->competitor->competitorId == cid) || x->isFlag())
                            qInfo("  %s lap %d comp %d cmd %d num %d flags %x type %x start %lld ts %lld", r == &grouped ? "grouped" : "single ",
                                  x->lapId, x->competitor ? x->competitor->competitorId : -1, x->lapCommand, x->lapNum,
                                  x->intLapFlags, x->intLapType, x->lapStartTimestamp - t0, x->timestamp - t0);
                    }
                }
            }
            if (!d.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1 step %2 (%3): %4 differences, %5")
                                     .arg(seed).arg(step).arg(name).arg(d.size()).arg(d.mid(0, 4).join(QStringLiteral("; ")))));
        }
        if (ranked > 0)
            qInfo("seed %u: places ranked at another moment at %d steps", seed, ranked);
        const QJsonArray rows = resultRows(grouped);
        if (rows != resultRows(single))
            QFAIL(qPrintable(QStringLiteral("seed %1 results: %2").arg(seed).arg(rowDifferences(rows, resultRows(single)))));
        VexoRun restored;
        restoreFrom(restored, journal, &carMap);
        const QStringList d = differencesPastRanking(restored, grouped, QStringLiteral("live"), ranked);
        const bool report = qEnvironmentVariableIsSet("EDIT_REPORT");
        if (!d.isEmpty()) {
            const QString msg = QStringLiteral("seed %1 restored: %2 differences, %3").arg(seed).arg(d.size()).arg(d.first());
            if (!report)
                QFAIL(qPrintable(msg));
            qInfo("%s", qPrintable(msg));
        }
        const QJsonArray restoredRows = resultRows(restored);
        const QString msg = QStringLiteral("seed %1 restored results: %2").arg(seed).arg(rowDifferences(restoredRows, rows));
        if (report) {
            if (restoredRows != rows)
                qInfo("%s", qPrintable(msg));
            return;
        }
        QVERIFY2(restoredRows == rows, qPrintable(msg));
    }

    // The results rows of every "refresh_run_results" sent since `seen` (the pit lane's pick is
    // drawn at random per run).
    static QList<QJsonArray> resultsSent(const RecordingLink &link, int &seen)
    {
        QList<QJsonArray> out;
        for (int i = seen; i < link.calls.size(); ++i) {
            const RecordingLink::Call &call = link.calls.at(i);
            if (call.kind != QLatin1String("signal") || call.event != RunEvent::refreshRunResults())
                continue;
            QJsonArray rows = call.payload.value(QStringLiteral("results")).toArray();
            for (int r = 0; r < rows.size(); ++r) {
                QJsonObject o = rows.at(r).toObject();
                o.remove(QStringLiteral("pitLaneSelect"));
                rows[r] = o;
            }
            out.append(rows);
        }
        seen = link.calls.size();
        return out;
    }

    // "row competitorId key: value, sorted afresh value" for each value that differs.
    static QString rowDifferences(const QJsonArray &got, const QJsonArray &want)
    {
        QStringList out;
        for (int r = 0; r < qMax(got.size(), want.size()); ++r) {
            const QJsonObject a = got.at(r).toObject(), b = want.at(r).toObject();
            for (const QString &k : a.keys() + b.keys()) {
                if (a.value(k) != b.value(k))
                    out << QStringLiteral("row %1 (competitor %2) %3: %4, sorted afresh %5")
                               .arg(r).arg(a.value(QStringLiteral("competitorId")).toInt())
                               .arg(k, text(a.value(k)), text(b.value(k)));
            }
        }
        out.removeDuplicates();
        return out.join(QStringLiteral("; "));
    }

    // After every step of the random streams (passings one or several to a call, flags, kart
    // switches, edits, finishes, and the finish by laps or by time set) the results sent are
    // those of a twin run that sorts the race order afresh at every passing and every results
    // pass: the order kept between passings is the sorted one wherever the results take it.
    void resultsAsFullSort_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<int>("extraLaps");
        const auto add = [](quint32 seed) {
            switch (seed % 4) {
            case 0: QTest::addRow("seed %u, no finish set", seed) << seed << QString() << 0; break;
            case 1: QTest::addRow("seed %u, by laps", seed) << seed << QStringLiteral("LAPS") << 0; break;
            case 2: QTest::addRow("seed %u, by time", seed) << seed << QStringLiteral("TIME") << 0; break;
            default: QTest::addRow("seed %u, by time, extra laps", seed) << seed << QStringLiteral("TIME") << 1; break;
            }
        };
        const int seeds = seedsOr(40);
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
            add(seed);
        // Streams where an entry's time moves while the kart's distances stand (the kept order
        // held on to its effective time from before).
        for (quint32 seed : {93u, 139u}) {
            if (seed > quint32(seeds))
                add(seed);
        }
    }
    void resultsAsFullSort()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, finish);
        QFETCH(int, extraLaps);
        QRandomGenerator rnd(seed);
        // The passings-only part must reach the finish whatever the build's speed: only the
        // rest of the stream is shortened in slow builds.
        const int passingsOnly = 40;
        const int steps = qMax(passingsOnly + 10, 200 / TestSupport::timeScale());
        VexoRun run, sorted;
        sorted.results().keepRaceOrder = false;
        RecordingLink link, sortedLink;
        run.setPlugin(&link);
        sorted.setPlugin(&sortedLink);
        run.setCarsList(&carMap);
        sorted.setCarsList(&carMap);
        startRuns({&run, &sorted});
        if (!finish.isEmpty()) {
            // Reached in the stream's first part, passings only (some 120 over 3 minutes).
            const int param = finish == QLatin1String("LAPS") ? 2 + int(rnd.bounded(3)) : 60 + int(rnd.bounded(90));
            for (VexoRun *r : {&run, &sorted}) {
                r->setFinishParams(QJsonObject{{"useAutoFinish", finish}, {"autoFinishParam", param}});
                r->extraLaps = extraLaps;
            }
        }
        int seen = link.calls.size(), sortedSeen = sortedLink.calls.size();
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            if (step == passingsOnly && !finish.isEmpty()) {
                // The run finished by itself, or (extra laps) the time-limit flag is in.
                if (extraLaps != 0)
                    QVERIFY(run.runTimeIsOver != 0);
                else
                    QVERIFY(run.runFinishTs != 0);
            }
            QString name;
            if (step < passingsOnly || rnd.bounded(5) == 0) {
                // A call of passings, as a decoder groups them.
                QList<RunHit> list;
                const int n = step < passingsOnly ? 1 + int(rnd.bounded(5)) : 2 + int(rnd.bounded(4));
                for (int k = 0; k < n; ++k) {
                    now += 200 + rnd.bounded(3000);
                    const int line = rnd.bounded(3) ? RunLine::SF : RunLine::S1;
                    list.append(hitAt(now, line, transponders.at(int(rnd.bounded(transponders.size())))));
                }
                LapvaneClock::setFixed(now + 50);
                for (VexoRun *r : {&run, &sorted}) {
                    QList<RunHit> copy = list;
                    r->processHits(copy);
                }
                name = QStringLiteral("passings");
            } else if (!randomStep(rnd, {&run, &sorted}, now, name)) {
                continue;
            }
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            const QList<QJsonArray> got = resultsSent(link, seen);
            const QList<QJsonArray> want = resultsSent(sortedLink, sortedSeen);
            if (got.size() != want.size())
                QFAIL(qPrintable(QStringLiteral("%1: %2 results sent, sorted afresh %3").arg(where).arg(got.size()).arg(want.size())));
            for (int i = 0; i < got.size(); ++i) {
                if (got.at(i) != want.at(i))
                    QFAIL(qPrintable(QStringLiteral("%1, results %2: %3").arg(where).arg(i).arg(rowDifferences(got.at(i), want.at(i)))));
            }
        }
    }

    // After every step of the random streams a lap shows a place exactly where a twin run given
    // the same steps, its positions built afresh after each (every lap's keys put in again, every
    // key ranked), shows one. Places that differ otherwise are counted (EDIT_REPORT: by step).
    void lapPlacesAsFreshRanking_data()
    {
        mergedUpdatesEqualFullList_data();
    }
    void lapPlacesAsFreshRanking()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        static QMap<QString, int> counts;
        static int stepsOtherwise = 0, lapsOtherwise = 0;
        QRandomGenerator rnd(seed);
        VexoRun run, fresh;
        RecordingLink link, freshLink;
        run.setPlugin(&link);
        fresh.setPlugin(&freshLink);
        run.setCarsList(&carMap);
        fresh.setCarsList(&carMap);
        startRuns({&run, &fresh});
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            QString name;
            if (!randomStep(rnd, {&run, &fresh}, now, name))
                continue;
            // EDIT_TRACE=id: that lap of the stream after every step.
            if (const RunLap *t = qEnvironmentVariableIsSet("EDIT_TRACE") ? fresh.findLapById(qEnvironmentVariableIntValue("EDIT_TRACE")) : nullptr)
                qInfo("trace step %d (%s): num %d ts %lld-%lld flags %d type %d sectors %d/%d time %d cum %d", step, qPrintable(name), t->lapNum,
                      t->lapStartTimestamp - t0, t->timestamp - t0, t->intLapFlags, t->intLapType, t->sectorsPassed, t->sectorsCount, t->lapTime, t->cumulativeTime);
            if (const RunLap *t = qEnvironmentVariableIsSet("EDIT_TRACE") ? fresh.findLapById(qEnvironmentVariableIntValue("EDIT_TRACE")) : nullptr) {
                QString o;
                for (const RunHit *h : t->hits)
                    o += QStringLiteral("%1@%2/%3 ").arg(h->laneId).arg(h->timestamp - t0).arg(h->transponderId);
                QString b;
                if (t->competitor) {
                    for (int k = 0; k < 3; ++k)
                        b += QStringLiteral("s%1:%2 ").arg(k).arg(t->competitor->best.sector(k).indexOf(const_cast<RunLap *>(t)));
                }
                qInfo("   hits %s best %s", qPrintable(o), qPrintable(b));
            }
            fresh.rebuildLapPositions();
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            const QHash<int, QJsonObject> live = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
            const QHash<int, QJsonObject> want = byId(fresh.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
            QCOMPARE(live.size(), want.size());
            int differ = 0;
            for (auto it = want.cbegin(); it != want.cend(); ++it) {
                const int got = live.value(it.key()).value(QStringLiteral("lapPosition")).toInt();
                const int place = it->value(QStringLiteral("lapPosition")).toInt();
                if (got == place)
                    continue;
                if ((got == 0) != (place == 0))
                    QFAIL(qPrintable(QStringLiteral("%1: competitor %2 lap %3 (id %4) shows place %5, fresh %6")
                                         .arg(where).arg(it->value(QStringLiteral("competitorId")).toInt())
                                         .arg(it->value(QStringLiteral("lapNum")).toInt()).arg(it.key()).arg(got).arg(place)));
                ++differ;
            }
            if (!differ)
                continue;
            ++stepsOtherwise;
            lapsOtherwise += differ;
            ++counts[name];
            // Go on from the fresh places: each step counted by what it does itself.
            run.rebuildLapPositions();
        }
        if (seed == quint32(qMax(40, qEnvironmentVariableIntValue("EDIT_SEEDS")))) {
            qInfo("steps after which places differ from a fresh ranking: %d (%d laps)", stepsOtherwise, lapsOtherwise);
            if (qEnvironmentVariableIsSet("EDIT_REPORT")) {
                for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                    qInfo("  %s: %d", qPrintable(it.key()), it.value());
            }
        }
    }

    // The same streams with pit entries counted as laps: such a pit lap holds the key of its
    // number, which moves when it is numbered again, and a fresh ranking puts it in too.
    void lapPlacesAsFreshRanking_pitEntryAsLap_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        for (quint32 seed = 1; seed <= 20; ++seed)
            QTest::addRow("seed %u", seed) << seed << 200 / TestSupport::timeScale() << false;
    }
    void lapPlacesAsFreshRanking_pitEntryAsLap()
    {
        pitLapsCounted = "in";
        lapPlacesAsFreshRanking();
    }

    // Streams that showed faults with pit entries, exits or both counted as laps (as with
    // EDIT_PIT_AS_LAP): a pit lap under red kept a stale number and the key a track lap showed
    // (out 67), a pit lap put in before laps already built left their numbers (out 78, both 49),
    // a restart deleted numbered on without counted pit laps (in 97), a pit lap numbered 0
    // behind a restart flag held a key of the run's first laps unseen (in 14), a pit lap entered
    // by hand and deleted left its key to no lap (in 91), a lap holding more sectors than the run
    // after a lap deleted showed them when another kart's lap brought them, unsent (in, both 572),
    // a kart switch renumbering the racer's counted pit laps kept the distance their old numbers
    // gave (both 47, 52).
    static void pitLapStreams(const QList<QPair<QByteArray, quint32>> &rows)
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<QByteArray>("counted");
        for (const auto &r : rows)
            QTest::addRow("%s, seed %u", r.first.constData(), r.second) << r.second << 200 / TestSupport::timeScale() << false << r.first;
    }
    void mergedUpdatesEqualFullList_pitLapsCounted_data()
    {
        pitLapStreams({{"in", 14}, {"in", 91}, {"in", 572}, {"out", 14}, {"out", 67}, {"out", 78}, {"both", 14},
                       {"both", 49}, {"both", 70}, {"both", 78}, {"both", 47}, {"both", 52}, {"both", 91}, {"both", 572}, {"both", 1173}});
    }
    void mergedUpdatesEqualFullList_pitLapsCounted()
    {
        QFETCH(QByteArray, counted);
        pitLapsCounted = counted;
        mergedUpdatesEqualFullList();
    }
    void lapPlacesAsFreshRanking_pitLapsCounted_data()
    {
        pitLapStreams({{"in", 91}, {"in", 96}, {"in", 97}, {"in", 99}, {"out", 99}, {"both", 22}, {"both", 91},
                       {"both", 99}, {"both", 1173}});
    }
    void lapPlacesAsFreshRanking_pitLapsCounted()
    {
        QFETCH(QByteArray, counted);
        pitLapsCounted = counted;
        lapPlacesAsFreshRanking();
    }

    // Edits that left a lap's place wrong, each in a small run: racers 1 (kart 101) and 2
    // (kart 202) lap every 30 s, racer 2 a second behind (ahead of racer 1 after a restart,
    // where one is made). After the edit every complete lap past lap 0 that is not invalid shows
    // a place, and every lap the place of a twin run given the same edit and ranked afresh.
    void lapPlacesAfterEdit_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("newest lap of a number shared across a restart deleted") << 0;
        QTest::newRow("older lap of a number shared across a restart applied again") << 1;
        QTest::newRow("newest lap of a number shared across a restart deleted, the red put in late") << 7;
        QTest::newRow("older lap of a number shared across a restart applied again, the red put in late") << 8;
        QTest::newRow("lap deleted before a restart behind a red flag") << 2;
        QTest::newRow("lap restored before a restart behind a red flag") << 3;
        QTest::newRow("finish set before a kart's last two laps") << 4;
        QTest::newRow("racer takes a kart that ran laps of its own") << 5;
        QTest::newRow("restart's green deleted, only a new kart past the next restart") << 6;
    }
    void lapPlacesAfterEdit()
    {
        QFETCH(int, scenario);
        VexoRun run, fresh;
        run.setCarsList(&carMap);
        fresh.setCarsList(&carMap);
        startRuns({&run, &fresh});
        auto both = [&](const std::function<void(VexoRun &)> &f) {
            f(run);
            f(fresh);
        };
        const qint64 base = t0 + 3000;
        auto laps = [&](int from, int to, bool secondAhead = false) {
            for (int i = from; i <= to; ++i) {
                const qint64 ts = base + i * 30000;
                LapvaneClock::setFixed(ts + 2000);
                both([&](VexoRun &r) {
                    feed(r, ts, RunLine::SF, secondAhead ? 202 : 101);
                    feed(r, ts + 1000, RunLine::SF, secondAhead ? 101 : 202);
                });
            }
        };
        auto flag = [&](qint64 ts, int code) { both([&](VexoRun &r) { r.insertFlag(ts, code, 0); }); };
        auto restarts = [&] {
            return std::count_if(run.laps.cbegin(), run.laps.cend(),
                                 [](const RunLap *l) { return l->lapCommand == RunLine::Green && l->forceRestart; });
        };
        auto lapOf = [&](int competitorId, int n) { return run.competitors.value(competitorId)->trackLaps.at(n); };
        auto deleteLap = [&](int competitorId, int n) {
            const int id = lapOf(competitorId, n)->lapId;
            both([&](VexoRun &r) { r.deleteLap(id); });
            return id;
        };
        switch (scenario) {
        case 0:
        case 1:
        case 7:
        case 8: {
            // A red after lap 1 and a green after lap 5: laps 2-5 ran under red, the green
            // restarts the run and the laps after it are numbered from 1 again, on the restart's
            // keys (the same lap number one restart higher). The red fed in time, or put in after
            // the laps (7, 8): the green becomes a restart then, on the same keys.
            const bool redLate = scenario >= 7;
            laps(1, redLate ? 5 : 1);
            if (!redLate) {
                LapvaneClock::setFixed(base + 30000 + 10050);
                flag(base + 30000 + 10000, RunLine::Red);
                laps(2, 5);
            }
            LapvaneClock::setFixed(base + 5 * 30000 + 10050);
            flag(base + 5 * 30000 + 10000, RunLine::Green);
            laps(6, 8, true);
            if (redLate)
                flag(base + 30000 + 10000, RunLine::Red);
            QCOMPARE(restarts(), 1);
            QCOMPARE(lapOf(1, 8)->lapNum, lapOf(1, 3)->lapNum);
            QCOMPARE(lapOf(1, 8)->positionKey(), lapOf(1, 3)->positionKey() + RunLap::RestartKeyStep);
            if (scenario == 0 || scenario == 7) {
                // Its lap 3 before the restart keeps its own key and place.
                deleteLap(1, 8);
            } else {
                // Laps 2-5 numbered 1-4 again: those before the restart take numbers the newer
                // laps hold, on keys of their own.
                deleteLap(1, 1);
            }
            break;
        }
        case 2:
        case 3: {
            // Red and green after lap 3 (a restart); lap 3 deleted, or deleted before the flags
            // came and restored after.
            laps(1, 3);
            int id = -1;
            if (scenario == 3)
                id = deleteLap(1, 3);
            LapvaneClock::setFixed(base + 3 * 30000 + 20050);
            flag(base + 3 * 30000 + 10000, RunLine::Red);
            flag(base + 3 * 30000 + 20000, RunLine::Green);
            laps(4, 6);
            QCOMPARE(restarts(), 1);
            // The laps past the restart are no neighbours of lap 3: they keep their passings.
            auto pastRestart = [&] {
                QList<QPair<qint64, int>> out;
                for (const RunLap *l : qAsConst(run.competitors.value(1)->trackLaps)) {
                    if (l->timestamp > base + 3 * 30000 + 20000)
                        out.append({l->lapStartTimestamp, l->lapTime});
                }
                return out;
            };
            const auto before = pastRestart();
            if (scenario == 2)
                deleteLap(1, 3);
            else
                both([&](VexoRun &r) { r.undeleteLap(QJsonObject{{"runLapId", id}}); });
            QCOMPARE(pastRestart(), before);
            break;
        }
        case 4: {
            // Finish set after the fact between laps 2 and 3: lap 3 ends each racer's run,
            // lap 4 is invalid.
            laps(1, 4);
            both([&](VexoRun &r) { r.finishRun(base + 2 * 30000 + 15000); });
            QVERIFY(lapOf(1, 4)->has(RunLap::INVALID));
            break;
        }
        case 5: {
            // Kart 303 ran without a racer, between racer 1's laps; racer 1's kart breaks down
            // and racer 1 takes kart 303 with its laps, numbered in among its own.
            laps(1, 3);
            for (int i = 1; i <= 3; ++i) {
                LapvaneClock::setFixed(base + 3 * 30000 + 2000);
                both([&](VexoRun &r) { feed(r, base + i * 30000 + 15000, RunLine::SF, 303); });
            }
            both([&](VexoRun &r) {
                r.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            });
            break;
        }
        case 6: {
            // Two restarts after lap 3 with no passing between them; past the second one only a
            // kart new to the run laps. The first restart's green deleted: that kart's laps lie a
            // restart lower, keeping their numbers, and nothing else changes.
            laps(1, 3);
            LapvaneClock::setFixed(base + 3 * 30000 + 20050);
            flag(base + 3 * 30000 + 5000, RunLine::Red);
            flag(base + 3 * 30000 + 10000, RunLine::Green);
            flag(base + 3 * 30000 + 15000, RunLine::Red);
            flag(base + 3 * 30000 + 20000, RunLine::Green);
            for (int i = 4; i <= 6; ++i) {
                LapvaneClock::setFixed(base + i * 30000 + 50);
                both([&](VexoRun &r) { feed(r, base + i * 30000, RunLine::SF, 707); });
            }
            QCOMPARE(restarts(), 2);
            const RunLap *last = run.laps.last();
            QCOMPARE(last->keyOffset, 2 * RunLap::RestartKeyStep);
            QCOMPARE(last->lapNum, 2);
            int green = -1;
            for (const RunLap *l : qAsConst(run.laps)) {
                if (l->lapCommand == RunLine::Green && l->forceRestart && green < 0)
                    green = l->lapId;
            }
            both([&](VexoRun &r) { r.deleteLap(green); });
            QCOMPARE(restarts(), 1);
            QCOMPARE(last->keyOffset, RunLap::RestartKeyStep);
            QCOMPARE(last->lapNum, 2);
            break;
        }
        }
        const QJsonArray live = run.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
        const QString placeless = lapWithoutPlace(live);
        QVERIFY2(placeless.isEmpty(), qPrintable(placeless));
        fresh.rebuildLapPositions();
        const QHash<int, QJsonObject> want = byId(fresh.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        QCOMPARE(live.size(), want.size());
        for (const QJsonValue &v : live) {
            const QJsonObject o = v.toObject();
            const QJsonObject w = want.value(o.value(QStringLiteral("lapId")).toInt());
            if (o.value(QStringLiteral("lapPosition")) != w.value(QStringLiteral("lapPosition")))
                QFAIL(qPrintable(QStringLiteral("competitor %1 lap %2 (id %3): place %4, fresh %5")
                                     .arg(o.value(QStringLiteral("competitorId")).toInt()).arg(o.value(QStringLiteral("lapNum")).toInt())
                                     .arg(o.value(QStringLiteral("lapId")).toInt()).arg(o.value(QStringLiteral("lapPosition")).toInt())
                                     .arg(w.value(QStringLiteral("lapPosition")).toInt())));
        }
    }

    // Steps of the random streams after which a fresh ranking placed keys otherwise: an edit
    // (a green flag, the finish deleted) changed a kart's distance inside a lap with sector
    // passings, and keys reached since that lap began rank by that distance. Every step before
    // is followed by a fresh ranking, so only the last step can leave a key ranked otherwise.
    // The later rows (a late passing, a lap deleted, a kart switch, a red flag) and pit entries
    // counted (37, 83): a sector key of a complete lap, passed since the start of such a lap,
    // kept the place the distances before gave (the pass ranked only the laps' own keys). With
    // the pit entries counted the kart's distance dropped below it: its opening lap after a
    // restart valid again behind a counted pit entry holding the restart's key 0. Both counted
    // (1, 124): a kart's opening lap deleted took a lap off its distance; a counted pit entry of
    // another kart, alone at its key, kept its place (the pass ranked only track laps' keys).
    // Seed 40 step 123: a kart new to the run (a passing in time order) moved the places at an
    // old key two laps under red hold, where holders and others are ranked by the distances
    // then: a holder's distance then lagged behind its passing order, and sorted as one list
    // the places hung on the order the competitors are listed in. Pit laps counted (40, 114 and
    // 22, 137): a deleted pit exit restored, or a green deleted, numbered a later pit entry
    // again; its old key was a newer lap's, so it took no key, and its new one stayed empty.
    // Seed 1086 step 42: a lap without sectors deleted took a lap off its kart's distance from
    // its end on; a sector key another kart reached since kept the place the lap gave.
    // Seed 1366 step 169 (entries counted): a kart's only lap, a pit entry entered by hand,
    // deleted; no lap was listed, so the others at its key kept the places it gave.
    // Seed 15 step 117 (entries counted): a pit entry moved, put in again by hand behind the
    // run's laps, moved its kart's distance from then on; a sector key passed since kept its place.
    void freshRankingAfterStep_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("lastStep");
        QTest::addColumn<QByteArray>("counted");
        const QList<QPair<quint32, int>> steps{{7, 95}, {37, 83}, {1, 74}, {1, 124}, {10, 84}, {11, 148}, {40, 123}, {1086, 42}};
        for (const auto &s : steps)
            QTest::addRow("seed %u step %d", s.first, s.second) << s.first << s.second << QByteArray();
        QTest::addRow("seed 37 step 83, entries counted") << 37u << 83 << QByteArray("in");
        QTest::addRow("seed 1 step 124, entries and exits counted") << 1u << 124 << QByteArray("both");
        QTest::addRow("seed 40 step 114, entries and exits counted") << 40u << 114 << QByteArray("both");
        QTest::addRow("seed 22 step 137, entries counted") << 22u << 137 << QByteArray("in");
        QTest::addRow("seed 1366 step 169, entries counted") << 1366u << 169 << QByteArray("in");
        QTest::addRow("seed 15 step 117, entries counted") << 15u << 117 << QByteArray("in");
    }
    void freshRankingAfterStep()
    {
        QFETCH(quint32, seed);
        QFETCH(int, lastStep);
        QFETCH(QByteArray, counted);
        pitLapsCounted = counted;
        QRandomGenerator rnd(seed);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        qint64 now = t0 + 3000;
        for (int step = 0; step <= lastStep; ++step) {
            QString name;
            if (!randomStep(rnd, {&run}, now, name))
                continue;
            if (step < lastStep)
                run.rebuildLapPositions();
            else
                sameAsFreshRanking(run, name);
        }
    }

    // The random streams ranked afresh after every step: where a key's place and the place at
    // the key before it stand as a fresh ranking puts them, so does its change. Places a fresh
    // ranking moves are counted and reported (EDIT_REPORT: by kind of step), not failed.
    void freshRankingOverStreams_data()
    {
        mergedUpdatesEqualFullList_data();
    }
    void freshRankingOverStreams()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        static int movedPlaces = 0, movedChanges = 0, keysLeft = 0, stepsMoving = 0;
        static QMap<QString, int> byKind;
        QRandomGenerator rnd(seed);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        qint64 now = t0 + 3000;
        for (int step = 0; step < steps; ++step) {
            QString name;
            if (!randomStep(rnd, {&run}, now, name))
                continue;
            const QString where = QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(name);
            changesFollowPlaces(run, where);
            if (QTest::currentTestFailed())
                return;
            const KeyPlaces live = keyPlaces(run);
            run.rebuildLapPositions();
            const KeyPlaces fresh = keyPlaces(run);
            bool moved = false;
            // Entries a fresh ranking does not hold (or holds alone): counted as places moved.
            for (auto it = live.cbegin(); it != live.cend(); ++it) {
                if (!fresh.contains(it.key())) {
                    ++movedPlaces;
                    ++keysLeft;
                    ++byKind[name];
                    moved = true;
                }
            }
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
                const QPair<int, int> held = live.value(it.key());
                if (held.first != it.value().first) {
                    ++movedPlaces;
                    ++byKind[name];
                    moved = true;
                }
                if (held.second == it.value().second)
                    continue;
                int prev = 0, next = 0;
                run.competitors.value(it.key().first)->neighbourKeys(it.key().second, prev, next);
                const QPair<int, int> at(it.key().first, prev);
                if (held.first == it.value().first && live.value(at).first == fresh.value(at).first)
                    QFAIL(qPrintable(QStringLiteral("%1: competitor %2 at key %3: change %4, fresh ranking %5 (places as fresh)")
                                         .arg(where).arg(it.key().first).arg(it.key().second).arg(held.second).arg(it.value().second)));
                ++movedChanges;
                moved = true;
            }
            stepsMoving += moved;
        }
        if (seed == quint32(qMax(40, qEnvironmentVariableIntValue("EDIT_SEEDS")))) {
            qInfo("a fresh ranking moved %d places (%d of them entries it holds no more) and %d changes after %d steps",
                  movedPlaces, keysLeft, movedChanges, stepsMoving);
            if (qEnvironmentVariableIsSet("EDIT_REPORT")) {
                for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
                    qInfo("places moved after %s: %d", qPrintable(it.key()), it.value());
            }
        }
    }

    // A key's position change counts from the place at the key before it: a lap's end from its
    // last sector's key once its kart has sectors (none there: no change to show), and the
    // line's key that a lap passing its last sector before the line has at that sector's place
    // too. Each row changes that key or the entry there without a passing of the key's own lap:
    // a sector count learned after laps were ranked, a lap after a restart at the sector before
    // it (one restart higher, so not that key) taken out. After the last step every key stands
    // as a fresh ranking puts it, racer 1's lap 1 shows it and a client merging the updates
    // holds it. Racer 2 leads lap 1 (racer 1 led at the start) but where the row says otherwise.
    void positionChanges_asFreshRanking_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("shownBefore");
        QTest::addColumn<int>("shownAfter");
        QTest::newRow("a kart's first sector passing") << 0 << -1 << 0;
        QTest::newRow("a kart's first passing after another kart's sector passing") << 1 << -1 << 0;
        QTest::newRow("the last sector passed for the first time") << 2 << -1 << 0;
        QTest::newRow("the second sector's key one restart higher left by a lap after the restart") << 3 << 0 << 0;
        QTest::newRow("the second sector's key one restart higher left, the red put in late") << 4 << 0 << 0;
    }
    void positionChanges_asFreshRanking()
    {
        QFETCH(int, scenario);
        QFETCH(int, shownBefore);
        QFETCH(int, shownAfter);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        std::function<void()> last;
        switch (scenario) {
        case 0:
            feed(run, t0 + 30000, RunLine::SF, 202);
            feed(run, t0 + 30500, RunLine::SF, 101);
            last = [&] { feed(run, t0 + 40000, RunLine::S1, 101); };
            break;
        case 1:
            feed(run, t0 + 30000, RunLine::SF, 202);
            feed(run, t0 + 30500, RunLine::SF, 101);
            feed(run, t0 + 40000, RunLine::S1, 202);
            last = [&] { feed(run, t0 + 60000, RunLine::SF, 101); };
            break;
        case 2:
            // Racer 1 ahead at the first sector, behind at the line: its change at key 1000
            // counted from the first sector is -1, from the last one (the line's time) 0.
            feed(run, t0 + 15000, RunLine::S1, 101);
            feed(run, t0 + 15500, RunLine::S1, 202);
            feed(run, t0 + 30000, RunLine::SF, 202);
            feed(run, t0 + 30500, RunLine::SF, 101);
            feed(run, t0 + 45000, RunLine::S1, 101);
            last = [&] { feed(run, t0 + 50000, RunLine::S2, 101); };
            break;
        case 3:
        case 4: {
            // Racer 1 first at the line; its lap 1 passed the first sector only, so its line's
            // time stands at the last sector's key 3 as well, with no key 2 before it. A red and
            // a green after it (the red fed in time, or put in after the green: a restart then
            // too) restart the run: racer 1's next lap, numbered as lap 1, holds key 2 one
            // restart higher, alone there. Keys 3 and 1000 of lap 1 count from key 1 before and
            // after it is deleted.
            feed(run, t0 + 14000, RunLine::S2, 202);
            feed(run, t0 + 15000, RunLine::S1, 101);
            feed(run, t0 + 29000, RunLine::SF, 101);
            feed(run, t0 + 30000, RunLine::SF, 202);
            QVERIFY(run.competitors.value(1)->positions.contains(3));
            QVERIFY(!run.competitors.value(1)->positions.contains(2));
            LapvaneClock::setFixed(t0 + 40050);
            if (scenario == 3)
                run.insertFlag(t0 + 35000, RunLine::Red, 0);
            run.insertFlag(t0 + 40000, RunLine::Green, 0);
            if (scenario == 4)
                run.insertFlag(t0 + 35000, RunLine::Red, 0);
            feed(run, t0 + 50000, RunLine::S2, 101);
            const RunLap *open = run.competitors.value(1)->trackLaps.last();
            QCOMPARE(open->lapNum, 1);
            QCOMPARE(open->positionKey(), RunLap::RestartKeyStep + 2);
            QCOMPARE(open->positionAtLap(), 1);
            QVERIFY(!run.competitors.value(1)->positions.contains(2));
            const int id = open->lapId;
            last = [&run, id] { run.deleteLap(id); };
            break;
        }
        }
        QCOMPARE(lapOfNum(run, 1, 1).value(QStringLiteral("posChange")).toInt(), shownBefore);
        LapLog log;
        log.laps = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        int seen = link.calls.size();
        last();
        QCOMPARE(lapOfNum(run, 1, 1).value(QStringLiteral("posChange")).toInt(), shownAfter);
        log.applyFrom(link, seen);
        compareLaps(log.laps, byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()), QStringLiteral("merged updates"));
        sameAsFreshRanking(run, QStringLiteral("after the last step"));
    }

    // Faults the updates had, each in the smallest run that shows it: a client merging the
    // updates of the last step must hold the full list (and, for a late passing or an edit that
    // moves laps in time, the laps of a run fed the same passings and flags in time order).
    void mergedUpdates_cases_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QByteArray>("counted");
        QTest::newRow("pit lap's stint average moved by a lap") << 0 << QByteArray();
        QTest::newRow("deleted lap showing the entry another lap holds") << 1 << QByteArray();
        QTest::newRow("deleted lap showing an entry erased") << 5 << QByteArray();
        QTest::newRow("deleted lap taken over from a merged record") << 2 << QByteArray();
        QTest::newRow("lap taken out of the run not sent again by a reseat") << 3 << QByteArray();
        QTest::newRow("passing before the newest pit lap") << 4 << QByteArray();
        QTest::newRow("racer taken back by its kart after a red, a yellow and a green") << 6 << QByteArray();
        QTest::newRow("racer taken back by its kart after pit entries under a red and after its green") << 7 << QByteArray();
        QTest::newRow("restart's green deleted, an open lap before the red joined") << 11 << QByteArray();
        QTest::newRow("kart switch after a restart's green deleted joined an open lap") << 8 << QByteArray();
        QTest::newRow("late passing inside an open lap after a restart") << 9 << QByteArray();
        QTest::newRow("late passing inside an open lap") << 10 << QByteArray();
        QTest::newRow("late passing inside an open lap across a pit stop") << 12 << QByteArray();
        QTest::newRow("flags of a racer reseated into a kart nobody holds, then switched") << 13 << QByteArray();
        QTest::newRow("pit entry under red deleted and restored") << 15 << QByteArray("none");
        QTest::newRow("restart's green deleted, a pit entry after it") << 18 << QByteArray("none");
        QTest::newRow("late passing before a pit exit under red") << 14 << QByteArray("none");
        QTest::newRow("lap of a kart taken over deleted and restored, the run's sectors from a later lap") << 21 << QByteArray("none");
        QTest::newRow("restart's green deleted after a kart switch, each kart's open lap joined") << 22 << QByteArray("none");
        QTest::newRow("kart switch taking a kart's laps past sectors") << 23 << QByteArray("none");
        QTest::newRow("kart switch taking a kart with a deleted pit exit, a pit entry after it") << 24 << QByteArray("none");
        QTest::newRow("yellow reaching the run late under a red, the green after it no restart") << 25 << QByteArray("none");
        QTest::newRow("yellow under a red deleted again, the green a restart again") << 26 << QByteArray("none");
        QTest::newRow("pit entry before a red reaching the run late, its exit under the red") << 27 << QByteArray("none");
        QTest::newRow("green reaching the run late under a red, a lap open across it split") << 28 << QByteArray("none");
        QTest::newRow("red reaching the run late before a green, a lap open across it split") << 29 << QByteArray("none");
        QTest::newRow("green reaching the run late, deleted again, the lap split joined") << 30 << QByteArray("none");
        QTest::newRow("red reaching the run late before a yellow and a green, a lap open across them") << 31 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over, its lap cut short before the racer's") << 32 << QByteArray("none");
        QTest::newRow("late sector of a kart taken over, inside its lap after the racer's next started") << 33 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over, inside its lap after the racer's next started") << 34 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over closing its open lap before the racer's lap around it ends") << 35 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over closing its open lap after the racer's lap around it ends") << 36 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over inside its open lap, before its sector") << 37 << QByteArray("none");
        QTest::newRow("late passing of a kart taken over, just after the racer's on the line in its other kart") << 38 << QByteArray("none");
        // Pit laps counted as laps (column counted, as EDIT_PIT_AS_LAP; empty: as the knob says).
        QTest::newRow("late passing inside an open lap across a pit stop, entries counted") << 12 << QByteArray("in");
        QTest::newRow("late passing before a counted pit exit under red") << 14 << QByteArray("out");
        QTest::newRow("counted pit entry under red deleted and restored") << 15 << QByteArray("in");
        QTest::newRow("counted pit entry reaching the run late") << 16 << QByteArray("in");
        QTest::newRow("kart switch taking a kart with a counted pit entry") << 17 << QByteArray("in");
        QTest::newRow("restart's green deleted, a counted pit entry after it") << 18 << QByteArray("in");
        QTest::newRow("red deleted, a counted pit entry under it") << 19 << QByteArray("in");
        QTest::newRow("counted pit entry deleted and restored") << 20 << QByteArray("in");
        QTest::newRow("counted pit exit deleted and restored") << 20 << QByteArray("out");
        QTest::newRow("restart's green deleted, an open lap before the red joined past a counted pit exit") << 11 << QByteArray("out");
        QTest::newRow("restart's green deleted, an open lap before the red joined past a counted pit entry") << 11 << QByteArray("in");
        QTest::newRow("kart switch after a restart's green deleted joined an open lap past a counted pit exit") << 8 << QByteArray("out");
        QTest::newRow("kart switch taking a kart with a deleted pit exit, a counted pit entry after it") << 24 << QByteArray("in");
        QTest::newRow("kart switch taking a kart with a deleted counted pit exit, a counted pit entry after it") << 24 << QByteArray("both");
        QTest::newRow("yellow reaching the run late under a red, a counted pit exit after the green") << 25 << QByteArray("out");
        QTest::newRow("yellow under a red deleted again, a counted pit entry under it") << 26 << QByteArray("in");
        QTest::newRow("counted pit entry before a red reaching the run late, its exit under the red") << 27 << QByteArray("in");
        QTest::newRow("counted pit entry before a red reaching the run late, its counted exit under the red") << 27 << QByteArray("both");
        QTest::newRow("green reaching the run late under a red, a lap open across it split, counted pit entry") << 28 << QByteArray("in");
        QTest::newRow("red reaching the run late before a green, a lap open across it split, counted pit entry") << 29 << QByteArray("in");
        QTest::newRow("green reaching the run late, deleted again, the lap split joined, counted pit exit") << 30 << QByteArray("out");
        QTest::newRow("red reaching the run late before a yellow and a green, a lap open across them, counted pit entry") << 31 << QByteArray("in");
        QTest::newRow("red reaching the run late before a yellow and a green, a lap open across them, counted pit laps") << 31 << QByteArray("both");
        QTest::newRow("late passing of a kart taken over, its lap cut short before the racer's, counted pit entry") << 32 << QByteArray("in");
        QTest::newRow("late passing of a kart taken over, its lap cut short before the racer's, counted pit laps") << 32 << QByteArray("both");
        QTest::newRow("late passing of a kart taken over, inside its lap after the racer's next started, counted pit laps") << 34 << QByteArray("both");
        QTest::newRow("late passing of a kart taken over closing its open lap after the racer's lap around it ends, counted pit laps") << 36 << QByteArray("both");
    }
    void mergedUpdates_cases()
    {
        QFETCH(int, scenario);
        QFETCH(QByteArray, counted);
        pitLapsCounted = counted;
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        JournalTap journal(&run);
        startRuns({&run});
        QList<QPair<qint64, QPair<int, int>>> passings; // every passing fed: time, line, transponder
        for (int k = 0; k < transponders.size(); ++k)
            passings.append({t0 + 3000 + k * 100, {RunLine::SF, transponders.at(k)}});
        auto pass = [&](qint64 ts, int line, int transponder, bool manual = false) {
            LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), ts + 50));
            RunHit h = hitAt(ts, line, transponder);
            h.manual = manual;
            QList<RunHit> list{h};
            run.processHits(list);
            passings.append({ts, {line, transponder}});
        };
        QList<QPair<qint64, int>> flags; // flags a run built afresh gets: time, code
        QList<QJsonObject> edits; // kart switches it gets after the passings
        auto lapOf = [&](int transponder, int n) {
            for (RunCompetitor *c : qAsConst(run.competitors)) {
                if (c->transponderId == transponder)
                    return c->trackLaps.at(n);
            }
            return static_cast<RunLap *>(nullptr);
        };
        LapLog log;
        int seen = 0;
        auto takeLog = [&] {
            log.laps = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
            seen = link.calls.size();
        };
        // The green that restarted the run after a red taken out.
        const auto deleteRestartGreen = [&] {
            for (const RunLap *l : qAsConst(run.laps)) {
                if (l->lapCommand == RunLine::Green && l->forceRestart) {
                    run.deleteLap(l->lapId);
                    return;
                }
            }
        };
        // Passings and flags (a line below 0) given in time order.
        const auto feedInTime = [&](QList<QPair<qint64, QPair<int, int>>> events) {
            std::sort(events.begin(), events.end());
            for (const auto &e : qAsConst(events)) {
                if (e.second.first >= 0) {
                    pass(e.first, e.second.first, e.second.second);
                    continue;
                }
                LapvaneClock::setFixed(e.first + 50);
                run.insertFlag(e.first, e.second.first, 0);
            }
        };
        qint64 t = t0 + 3000;
        // Racers 1 (kart 101) and 2 (kart 404) lap every 30 s; flags after their lap 3.
        const auto lapsOf404And101 = [&](int from, int to) {
            for (int i = from; i <= to; ++i) {
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
                pass(t0 + 3300 + i * 30000, RunLine::SF, 404);
            }
        };
        const auto redYellowGreen = [&] {
            for (int flag : {RunLine::Red, RunLine::Yellow, RunLine::Green}) {
                t += 30000;
                LapvaneClock::setFixed(t + 3 * 30000 + 50);
                run.insertFlag(t + 3 * 30000, flag, 0);
            }
        };
        // Racer 2 takes kart 14 with its laps, racer 1 kart 12 and its own again; a passing of
        // kart 12 gives it back to racer 2.
        const auto kartGivenBack = [&] {
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 2}, {"carId", 14}, {"switchReason", "wrong_seat"}});
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 12}, {"switchReason", "malfunction"}});
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 11}, {"switchReason", "malfunction"}});
            QCOMPARE(run.competitors.value(2)->transponderId, 404);
            takeLog();
            pass(t0 + 3300 + 10 * 30000, RunLine::SF, 202);
            QCOMPARE(run.competitors.value(2)->transponderId, 202);
        };
        switch (scenario) {
        case 0: {
            // Team A's second stint: its pit entry shows the stint's average lap, which every
            // lap of the stint moves.
            for (int i = 0; i < 3; ++i)
                pass(t += 30000, RunLine::SF, 505);
            pass(t + 10000, RunLine::PitIn, 505);
            pass(t + 40000, RunLine::PitOut, 505);
            t += 60000;
            pass(t += 30000, RunLine::SF, 505);
            pass(t += 31000, RunLine::SF, 505);
            takeLog();
            const int avg = run.competitors.value(50)->pitLaps.first()->avgLapTime;
            pass(t += 36000, RunLine::SF, 505);
            QVERIFY(run.competitors.value(50)->pitLaps.first()->avgLapTime != avg);
            break;
        }
        case 1: {
            // Racer 1 leads every lap; its deleted lap 2 keeps key 2, where its lap after it is
            // now ranked second. Racer 2's lap 1 deleted: racer 1 leads at key 2 again.
            for (int i = 1; i <= 4; ++i) {
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
                pass(t0 + 3300 + i * 30000 + i * 100, RunLine::SF, 202);
            }
            run.deleteLap(lapOf(101, 2)->lapId);
            takeLog();
            const RunLap *deleted = run.competitors.value(1)->removedLaps.last();
            QVERIFY(deleted->has(RunLap::DELETED));
            const int before = deleted->positionAtLap();
            run.deleteLap(lapOf(202, 1)->lapId);
            QVERIFY(deleted->positionAtLap() != before);
            break;
        }
        case 2: {
            // Kart 13 ran without a racer; one of its laps is deleted. Racer 1's kart breaks
            // down and racer 1 takes kart 13 with its laps, the deleted one too.
            for (int i = 1; i <= 3; ++i) {
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
                pass(t0 + 3500 + i * 30000, RunLine::SF, 303);
            }
            run.deleteLap(lapOf(303, 1)->lapId);
            takeLog();
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            break;
        }
        case 21: {
            // Racer 1 (kart 101, past S1 and S2 every lap) takes kart 13 with its laps, which
            // pass the line between 101's S1 and S2. A lap of kart 13 deleted and restored leaves
            // kart 13's passing inside 101's next lap, which holds two sectors more now; racer 2
            // past S3 later brings the run one more sector, which that lap shows.
            for (int i = 1; i <= 3; ++i) {
                pass(t0 + 3000 + i * 30000 - 20000, RunLine::S1, 101);
                pass(t0 + 3000 + i * 30000 - 10000, RunLine::S2, 101);
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
                pass(t0 + 3000 + i * 30000 - 15000, RunLine::SF, 303);
            }
            pass(t0 + 70000, RunLine::SF, 202);
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            takeLog();
            const RunLap *kart13 = trackLapEnding(run.competitors.value(1), 48000);
            QVERIFY(kart13);
            const int id = kart13->lapId;
            run.deleteLap(id);
            run.undeleteLap(QJsonObject{{"runLapId", id}});
            QCOMPARE(run.competitors.value(1)->trackLaps.size(), 8);
            pass(t0 + 100000, RunLine::SF, 202);
            pass(t0 + 110000, RunLine::S3, 202);
            break;
        }
        case 22: {
            // Racer 1 (kart 101) past S1 and kart 13 past S2 when a red flag is shown; both lap
            // on after the green, kart 13 first. Racer 1 takes kart 13 with its laps, then the
            // green is deleted: each kart's open lap takes in that kart's first passing after
            // it, as fed in time without the green (not racer 1's the other kart's).
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            QList<QPair<qint64, QPair<int, int>>> events{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}},
                                                         {red - 5000, {RunLine::S1, 101}},
                                                         {red - 2000, {RunLine::S2, 303}}};
            for (int i = 1; i <= 3; ++i) {
                events.append({t0 + 3000 + i * 30000, {RunLine::SF, 101}});
                events.append({t0 + 10500 + i * 30000, {RunLine::SF, 303}});
            }
            for (int i = 0; i < 3; ++i) {
                events.append({green + 10000 + i * 30000, {RunLine::SF, 101}});
                events.append({green + 5000 + i * 30000, {RunLine::SF, 303}});
            }
            feedInTime(events);
            flags.append({red, RunLine::Red});
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            takeLog();
            deleteRestartGreen();
            break;
        }
        case 23: {
            // Racer 1 (kart 101) never passed a sector; kart 13 passed S1 and S2 every lap.
            // Racer 1 takes kart 13 with its laps: it counts their sectors (its lap-end keys
            // follow the last sector's).
            for (int i = 1; i <= 3; ++i)
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
            for (int i = 1; i <= 3; ++i) {
                pass(t0 + 100000 + i * 30000 - 20000, RunLine::S1, 303);
                pass(t0 + 100000 + i * 30000 - 10000, RunLine::S2, 303);
                pass(t0 + 100000 + i * 30000, RunLine::SF, 303);
            }
            takeLog();
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            break;
        }
        case 3: {
            // A manual pit entry deleted leaves the run; racer 1 then moves to another kart.
            for (int i = 1; i <= 3; ++i)
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
            pass(t0 + 3000 + 3 * 30000 + 15000, RunLine::PitIn, 101, true);
            RunLap *manual = run.competitors.value(1)->pitLaps.last();
            QVERIFY(manual->has(RunLap::MANUAL));
            run.deleteLap(manual->lapId);
            QCOMPARE(manual->runIndex, -1);
            takeLog();
            run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 14}, {"switchReason", "wrong_seat"}});
            break;
        }
        case 5: {
            // Racer 1's deleted lap 2 shows the entry its next lap holds at key 2; that lap
            // deleted too, key 2 has no entry left.
            for (int i = 1; i <= 3; ++i) {
                pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
                pass(t0 + 3300 + i * 30000, RunLine::SF, 202);
            }
            run.deleteLap(lapOf(101, 2)->lapId);
            const RunLap *deleted = run.competitors.value(1)->removedLaps.last();
            QVERIFY(deleted->positionAtLap() != 0);
            takeLog();
            run.deleteLap(lapOf(101, 2)->lapId);
            QCOMPARE(deleted->positionAtLap(), 0);
            break;
        }
        case 6: {
            // A red flag, a yellow and a green: the green ends no red (a yellow came between).
            // Racer 2, given its kart back, takes the run's flags once more.
            lapsOf404And101(1, 3);
            redYellowGreen();
            lapsOf404And101(7, 9);
            kartGivenBack();
            if (QTest::currentTestFailed())
                return;
            // A restart is the whole run's: no kart's lap is numbered again.
            for (auto it = log.laps.cbegin(); it != log.laps.cend(); ++it) {
                const RunLap *l = run.findLapById(it.key());
                QVERIFY(l);
                QCOMPARE(l->lapNum, it.value().value(QStringLiteral("lapNum")).toInt());
                QCOMPARE(l->forceRestart, 0);
            }
            break;
        }
        case 7: {
            // As above, racer 2's kart enters the pit lane under the red, after the yellow and
            // again after the green; the run is finished. Taking the flags once more leaves the
            // stops as fed in time: the entry under the red is none, the yellow ends the red, so
            // the two after it are, the first timed from the run's start. (The red's walk went on
            // to the green and took the entry after the yellow out, the next one then timed from
            // 0, past what an int holds.)
            lapsOf404And101(1, 3);
            redYellowGreen();
            pass(t0 + 130000, RunLine::PitIn, 404);
            pass(t0 + 160000, RunLine::PitIn, 404);
            pass(t0 + 190000, RunLine::PitIn, 404);
            lapsOf404And101(7, 9);
            LapvaneClock::setFixed(t0 + 3300 + 9 * 30000 + 1050);
            run.finishRun(t0 + 3300 + 9 * 30000 + 1000);
            kartGivenBack();
            if (QTest::currentTestFailed())
                return;
            const QList<RunLap *> &pits = run.competitors.value(2)->pitLaps;
            QCOMPARE(pits.size(), 2);
            QCOMPARE(pits.first()->timestamp, t0 + 160000);
            QCOMPARE(qint64(pits.first()->lapTime), pits.first()->timestamp - run.runStartTs);
            QCOMPARE(pits.last()->lapTime, 30000);
            break;
        }
        case 8:
        case 11: {
            // Racer 1 past S1 when a red flag is shown; it enters and leaves the pit lane under
            // the red and laps on after the green. Kart 13 laps on through the red. The green
            // deleted, racer 1's open lap takes in its first passing after it and ends past the
            // red and the pit laps, under the red. Racer 1's kart then breaks down (8): it takes
            // kart 13 with its laps, numbered in time among its own.
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            QList<QPair<qint64, QPair<int, int>>> events{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}},
                                                         {red - 5000, {RunLine::S1, 101}},
                                                         {red + 5000, {RunLine::PitIn, 101}},
                                                         {red + 20000, {RunLine::PitOut, 101}}};
            for (int i = 1; i <= 3; ++i)
                events.append({t0 + 3000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 0; i < 3; ++i)
                events.append({green + 5000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 1; i <= 8; ++i)
                events.append({t0 + 10500 + i * 30000, {RunLine::SF, 303}});
            feedInTime(events);
            flags.append({red, RunLine::Red});
            if (scenario == 11)
                takeLog();
            deleteRestartGreen();
            if (scenario == 11)
                break;
            takeLog();
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            break;
        }
        case 9:
        case 10: {
            // Racers 1 and 2 lap on after a red flag and its green (10: no flags); racer 1's
            // passing of the line between its two sector passings after the green reaches the
            // run late. Its second lap passes S2 too: the lap cut short keeps the sectors it had
            // in time, and the open lap's S2 is the best one.
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            lapsOf404And101(1, 1);
            pass(t0 + 3000 + 2 * 30000 - 10000, RunLine::S2, 101);
            lapsOf404And101(2, 3);
            for (int flag : scenario == 9 ? QList<int>{RunLine::Red, RunLine::Green} : QList<int>{}) {
                const qint64 at = flag == RunLine::Red ? red : green;
                LapvaneClock::setFixed(at + 50);
                run.insertFlag(at, flag, 0);
                flags.append({at, flag});
            }
            pass(green + 5000, RunLine::SF, 404);
            pass(green + 5000, RunLine::S1, 101);
            pass(green + 25000, RunLine::S2, 101);
            pass(green + 35000, RunLine::SF, 404);
            takeLog();
            pass(green + 15000, RunLine::SF, 101);
            break;
        }
        case 12: {
            // Racer 1 stops in the pit lane, then passes S1; its passing of the line before the
            // stop reaches the run after them: the lap it ends lies before the pit laps.
            pass(t0 + 33000, RunLine::SF, 101);
            pass(t0 + 80000, RunLine::PitIn, 101);
            pass(t0 + 90000, RunLine::PitOut, 101);
            pass(t0 + 100000, RunLine::S1, 101);
            takeLog();
            pass(t0 + 63000, RunLine::SF, 101);
            break;
        }
        case 13: {
            // Racer 1, in a record of its own without laps (it left its laps in kart 11), is
            // reseated into kart 14, which racer 2 left: that takes its transponder (-1, the same
            // as a flag's). Racer 2 then reseated into kart 14 hands racer 1's record id 2 and
            // kart 11 breaks down under it: the flags show no racer all along.
            lapsOf404And101(1, 3);
            redYellowGreen();
            const auto sw = [&](int id, int car, const char *reason) {
                run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", id}, {"carId", car}, {"switchReason", reason}});
            };
            sw(2, 14, "malfunction");
            sw(1, 12, "wrong_seat");
            sw(2, 13, "malfunction");
            sw(1, 14, "wrong_seat");
            QCOMPARE(run.competitors.value(1)->transponderId, -1);
            sw(2, 14, "wrong_seat");
            takeLog();
            sw(2, 11, "malfunction");
            int flags = 0;
            for (const QJsonValue &v : run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()) {
                const QJsonObject o = v.toObject();
                if (o.value(QStringLiteral("lapCommand")).toInt() >= 0)
                    continue;
                ++flags;
                QCOMPARE(o.value(QStringLiteral("competitorId")).toInt(), -1);
                QCOMPARE(o.value(QStringLiteral("carModel")).toString(), QString());
            }
            QCOMPARE(flags, 4); // the start's, red, yellow, green
            // A run restored from the journal shows the same. There, racer 2 taking kart 13 (whose
            // opening lap comes before its own laps) left its laps 1-4 without a place: each lap
            // numbered one up found its new key still held by the next one, and the key that lap
            // let go was not looked at again (the restored run's maps are ranked afresh).
            VexoRun restored;
            restored.setCarsList(&carMap);
            replayJournal(restored, journal.lines());
            compareLaps(byId(restored.lapsJson(0, false).value(QStringLiteral("laps")).toArray()),
                        byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()), QStringLiteral("restored"));
            break;
        }
        case 14: {
            // Racer 1 passes S1 under a red and leaves the pit lane (the exit counted as a lap:
            // out of the pit laps under the red); its passing of the line before the S1 reaches
            // the run after them: the exit is numbered from the lap that passing opens.
            lapsOf404And101(1, 2);
            LapvaneClock::setFixed(t0 + 73050);
            run.insertFlag(t0 + 73000, RunLine::Red, 0);
            flags.append({t0 + 73000, RunLine::Red});
            pass(t0 + 85000, RunLine::S1, 101);
            pass(t0 + 95000, RunLine::PitOut, 101);
            takeLog();
            pass(t0 + 80000, RunLine::SF, 101);
            break;
        }
        case 15:
        case 19: {
            // Racer 1 enters the pit lane under a red (the entry counted as a lap: out of the pit
            // laps and the count there) and laps on after the green. 15: the entry is deleted and
            // restored; 19: the red and the green are deleted (never given).
            lapsOf404And101(1, 2);
            for (const auto &f : {qMakePair(t0 + 73000, int(RunLine::Red)), qMakePair(t0 + 110000, int(RunLine::Green))}) {
                if (f.second == RunLine::Green)
                    pass(t0 + 80000, RunLine::PitIn, 101);
                LapvaneClock::setFixed(f.first + 50);
                run.insertFlag(f.first, f.second, 0);
                if (scenario == 15)
                    flags.append(f);
            }
            lapsOf404And101(4, 5);
            takeLog();
            RunLap *entry = run.competitors.value(1)->allLaps.at(0);
            for (RunLap *l : run.competitors.value(1)->allLaps) {
                if (l->has(RunLap::PITIN))
                    entry = l;
            }
            QVERIFY(entry->has(RunLap::PITIN));
            if (scenario == 15) {
                run.deleteLap(entry->lapId);
                run.undeleteLap(QJsonObject{{"runLapId", entry->lapId}});
            } else {
                for (int flag : {int(RunLine::Red), int(RunLine::Green)}) {
                    for (const RunLap *l : qAsConst(run.laps)) {
                        if (l->lapCommand == flag && l->timestamp > t0 + 50000) {
                            run.deleteLap(l->lapId);
                            break;
                        }
                    }
                }
            }
            break;
        }
        case 16: {
            // Racer 1's pit entry (counted as a lap) between its laps 2 and 3 reaches the run
            // after them: the laps after it go on from its number.
            lapsOf404And101(1, 4);
            takeLog();
            pass(t0 + 73000, RunLine::PitIn, 101);
            break;
        }
        case 17: {
            // Kart 13 enters the pit lane (counted as a lap) after its lap 2; racer 1's kart
            // then breaks down and it takes kart 13 with its laps, numbered among its own.
            lapsOf404And101(1, 3);
            for (int i = 1; i <= 4; ++i)
                pass(t0 + 10500 + i * 30000, RunLine::SF, 303);
            pass(t0 + 80000, RunLine::PitIn, 303);
            takeLog();
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            break;
        }
        case 18: {
            // Racer 1 enters the pit lane (counted as a lap) after the restart's opening lap;
            // the restart's green is deleted: its laps go on from before the red, the entry
            // with a number of its own.
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            lapsOf404And101(1, 3);
            for (const auto &f : {qMakePair(red, int(RunLine::Red)), qMakePair(green, int(RunLine::Green))}) {
                LapvaneClock::setFixed(f.first + 50);
                run.insertFlag(f.first, f.second, 0);
            }
            flags.append({red, RunLine::Red});
            pass(green + 5000, RunLine::SF, 101);
            pass(green + 20000, RunLine::PitIn, 101);
            for (int i = 1; i <= 2; ++i)
                pass(green + 5000 + i * 30000, RunLine::SF, 101);
            takeLog();
            deleteRestartGreen();
            break;
        }
        case 20: {
            // Racer 1 stops in the pit lane after its lap 2; its entry or exit, counted as a lap,
            // is deleted and restored: the laps after it go on from its number again, and so does
            // the kart's distance (it kept the one of the numbers before).
            lapsOf404And101(1, 2);
            pass(t0 + 70000, RunLine::PitIn, 101);
            pass(t0 + 80000, RunLine::PitOut, 101);
            lapsOf404And101(3, 5);
            const QList<RunLap *> pits = run.competitors.value(1)->pitLaps;
            QCOMPARE(pits.size(), 2);
            RunLap *pit = counted == "in" ? pits.first() : pits.last();
            run.deleteLap(pit->lapId);
            takeLog();
            run.undeleteLap(QJsonObject{{"runLapId", pit->lapId}});
            break;
        }
        case 24: {
            // Racer 2 takes kart 13 with its lap 0, then kart 14. Kart 13, on its own again, leaves
            // the pit lane and the exit is deleted (it stays in the kart's laps, numbered 0 there);
            // racer 1 enters the pit lane after its lap 3. Racer 1's kart breaks down and it takes
            // kart 13: the deleted exit counts for nothing, the entry after it goes on from racer
            // 1's laps (it took the exit's 0 and the key of racer 1's lap 0).
            for (int car : {13, 14}) {
                edits.append(QJsonObject{{"runId", 4}, {"competitorId", 2}, {"carId", car}, {"switchReason", "malfunction"}});
                run.switchCar(edits.last());
            }
            lapsOf404And101(1, 3);
            pass(t0 + 100000, RunLine::PitOut, 303);
            passings.removeLast();
            pass(t0 + 110000, RunLine::PitIn, 101);
            RunLap *exit = nullptr;
            for (RunCompetitor *c : qAsConst(run.competitors)) {
                if (c->transponderId == 303 && !c->pitLaps.isEmpty())
                    exit = c->pitLaps.last();
            }
            QVERIFY(exit && exit->has(RunLap::PITOUT));
            run.deleteLap(exit->lapId);
            QVERIFY(exit->has(RunLap::DELETED) && exit->runIndex >= 0);
            takeLog();
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            break;
        }
        case 25:
        case 26: {
            // Racer 1 laps through a red flag (25: past S1 when it is shown); the green after it
            // restarts the run. Team A laps on through the red and enters the pit lane under it.
            // A yellow shown under the red reaches the run late: the red ended there, the green
            // is no restart, and racer 1's open lap takes in its lap after the green, as fed in
            // time. Deleted again (26), the green restarts the run once more. (A restart put in
            // over a lap open across it: see 28-30.)
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000, yellow = red + 20000;
            QList<QPair<qint64, QPair<int, int>>> events{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}},
                                                         {red + 25000, {RunLine::PitIn, 505}},
                                                         {green + 2000, {RunLine::PitOut, 505}}};
            if (scenario == 25)
                events.append({red - 5000, {RunLine::S1, 101}});
            for (int i = 1; i <= 3; ++i)
                events.append({t0 + 3000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 0; i < 3; ++i)
                events.append({green + 5000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 1; i <= 8; ++i)
                events.append({t0 + 10500 + i * 30000, {RunLine::SF, 505}});
            feedInTime(events);
            flags.append({red, RunLine::Red});
            flags.append({green, RunLine::Green});
            QCOMPARE(run.laps.at(run.laps.size() - 1)->keyOffset, RunLap::RestartKeyStep);
            if (scenario == 25) {
                takeLog();
                flags.append({yellow, RunLine::Yellow});
            }
            LapvaneClock::setFixed(LapvaneClock::currentMSecsSinceEpoch() + 1000);
            run.insertFlag(yellow, RunLine::Yellow, 0);
            const auto restarts = [&] {
                return std::count_if(run.laps.cbegin(), run.laps.cend(),
                                     [](const RunLap *l) { return l->lapCommand == RunLine::Green && l->forceRestart; });
            };
            QCOMPARE(int(restarts()), 0);
            if (scenario == 26) {
                takeLog();
                for (const RunLap *l : qAsConst(run.laps)) {
                    if (l->lapCommand == RunLine::Yellow) {
                        run.deleteLap(l->lapId);
                        break;
                    }
                }
                QCOMPARE(int(restarts()), 1);
            }
            break;
        }
        case 32:
        case 33:
        case 34: {
            // Racer 1 (kart 101) laps every 30 s and stops in the pit lane in its fourth lap;
            // kart 13's laps, 32 s each, end between its. Racer 1 takes kart 13 with them, then a
            // passing of kart 13 reaches the run late, as fed in time:
            // 32: the line inside its third lap, which, cut short, ends before racer 1's third and
            //     comes before it (numbers, time driven, the stint's average);
            // 33, 34: S1 or the line inside a lap of kart 13 after racer 1's lap around it started
            //     (the last lap starting before it is racer 1's): it belongs in kart 13's lap.
            for (int i = 1; i <= 3; ++i)
                pass(t0 + 5000 + i * 30000, RunLine::SF, 101);
            pass(t0 + 5000 + 3 * 30000 + 5000, RunLine::PitIn, 101);
            pass(t0 + 5000 + 3 * 30000 + 15000, RunLine::PitOut, 101);
            pass(t0 + 5000 + 4 * 30000, RunLine::SF, 101);
            const qint64 late = t0 + (scenario == 32 ? 70000 : scenario == 33 ? 67000 : 99000);
            for (int i = 1; i <= 4; ++i) {
                if (t0 + 6000 + i * 32000 != late)
                    pass(t0 + 6000 + i * 32000, RunLine::SF, 303);
            }
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            takeLog();
            pass(late, scenario == 33 ? RunLine::S1 : RunLine::SF, 303);
            break;
        }
        case 35:
        case 36:
        case 37: {
            // Racer 1 (kart 101) laps every 30 s; kart 13 passed the line and S1 in its second lap.
            // Racer 1 takes kart 13 with its open lap, then a passing of the line by kart 13,
            // driven before the switch, reaches the run: it belongs in kart 13's open lap, as fed
            // in time: it closes it before racer 1's lap around it ends (35) or after (36: the lap
            // comes after that one), or (37, before S1) cuts it short, S1 opening the next.
            for (int i = 1; i <= 3; ++i)
                pass(t0 + 5000 + i * 30000, RunLine::SF, 101);
            pass(t0 + 38000, RunLine::SF, 303);
            pass(t0 + 50000, RunLine::S1, 303);
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            takeLog();
            pass(t0 + (scenario == 35 ? 60000 : scenario == 36 ? 70000 : 45000), RunLine::SF, 303);
            break;
        }
        case 38: {
            // Before the switch the two karts are two competitors: kart 13's passing of the line
            // 2 s after racer 1's is no repeat of it. Driven before the switch and reaching the run
            // after racer 1 took kart 13, it is taken as fed in time.
            for (int i = 1; i <= 3; ++i)
                pass(t0 + 5000 + i * 30000, RunLine::SF, 101);
            pass(t0 + 38000, RunLine::SF, 303);
            pass(t0 + 97000, RunLine::SF, 303);
            edits.append(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            run.switchCar(edits.last());
            takeLog();
            pass(t0 + 67000, RunLine::SF, 303);
            break;
        }
        case 28:
        case 29:
        case 30:
        case 31: {
            // Racer 1 past S1 when a red flag is shown, past S2 after the green; team A laps on
            // through the red and enters the pit lane under it. The green (28, 30) reaches the
            // run late, under the red, or the red (29) before the green: the restart splits
            // racer 1's lap open across it, as fed in time (the part before the red stays open,
            // the rest opens the restart's lap). Deleted again (30), the two are one lap again.
            // The red (31) before a yellow ending it and the green: no restart (the red's walk
            // makes the green one for a while), the lap stays one, and so do the stints sent.
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            QList<QPair<qint64, QPair<int, int>>> events{{red - 5000, {RunLine::S1, 101}},
                                                         {green + 3000, {RunLine::S2, 101}},
                                                         {red + 25000, {RunLine::PitIn, 505}},
                                                         {green + 2000, {RunLine::PitOut, 505}}};
            for (int i = 1; i <= 3; ++i)
                events.append({t0 + 3000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 0; i < 3; ++i)
                events.append({green + 5000 + i * 30000, {RunLine::SF, 101}});
            for (int i = 1; i <= 8; ++i)
                events.append({t0 + 10500 + i * 30000, {RunLine::SF, 505}});
            const bool redLate = scenario == 29 || scenario == 31;
            const qint64 late = redLate ? red : green;
            events.append({redLate ? green : red, {redLate ? RunLine::Green : RunLine::Red, 0}});
            // 31: a yellow between them ends the red: the green is no restart.
            if (scenario == 31) {
                events.append({red + 20000, {RunLine::Yellow, 0}});
                flags.append({red + 20000, RunLine::Yellow});
            }
            feedInTime(events);
            flags.append({red, RunLine::Red});
            if (scenario != 30)
                flags.append({green, RunLine::Green});
            else
                takeLog();
            if (scenario == 31)
                takeLog();
            LapvaneClock::setFixed(LapvaneClock::currentMSecsSinceEpoch() + 1000);
            run.insertFlag(late, redLate ? RunLine::Red : RunLine::Green, 0);
            const RunCompetitor *racer = run.competitors.value(1);
            QVERIFY(racer);
            const auto openBeforeRed = [&] {
                return std::any_of(racer->trackLaps.cbegin(), racer->trackLaps.cend(), [&](const RunLap *l) {
                    return !l->isComplete && l->timestamp == red - 5000;
                });
            };
            QCOMPARE(openBeforeRed(), scenario != 31);
            if (scenario == 30) {
                takeLog();
                deleteRestartGreen();
                QVERIFY(!openBeforeRed());
            }
            break;
        }
        case 27: {
            // Team A leaves the pit lane under a red; its pit entry, before the red, reaches the
            // run late (after the restart): the exit is timed from it, as fed in time.
            const qint64 red = t0 + 3000 + 3 * 30000 + 15000, green = red + 40000;
            QList<QPair<qint64, QPair<int, int>>> events{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}},
                                                         {red + 10000, {RunLine::PitOut, 505}}};
            for (int i = 1; i <= 3; ++i)
                events.append({t0 + 3000 + i * 30000, {RunLine::SF, 505}});
            for (int i = 0; i < 3; ++i)
                events.append({green + 5000 + i * 30000, {RunLine::SF, 505}});
            for (int i = 1; i <= 8; ++i)
                events.append({t0 + 10500 + i * 30000, {RunLine::SF, 303}});
            feedInTime(events);
            flags.append({red, RunLine::Red});
            flags.append({green, RunLine::Green});
            takeLog();
            pass(red - 5000, RunLine::PitIn, 505);
            break;
        }
        case 4: {
            // Team A enters the pit lane after its third lap; a passing of its fourth lap
            // reaches the run after the pit entry.
            for (int i = 0; i < 3; ++i)
                pass(t += 30000, RunLine::SF, 505);
            pass(t + 20000, RunLine::PitIn, 505);
            takeLog();
            pass(t + 15000, RunLine::SF, 505);
            break;
        }
        }
        log.applyFrom(link, seen);
        const QJsonArray fullList = run.lapsJson(0, false).value(QStringLiteral("laps")).toArray();
        compareLaps(log.laps, byId(fullList), QStringLiteral("merged updates"));
        sectorsAllShown(run, QStringLiteral("after the last step"));
        lapsOfOneKart(run, QStringLiteral("after the last step"));
        // A lap restored has no twin fed in time order.
        if (scenario == 13 || scenario == 21 || (scenario != 4 && scenario < 8))
            return;
        // The same passings and flags in time order (a flag deleted never given), then the same
        // kart switches: the same laps (as a view shows them), found by end, competitor and flag
        // (the ids differ). A deleted pit lap stays listed; its passing was never given there.
        VexoRun fresh;
        fresh.setCarsList(&carMap);
        startRuns({&fresh});
        QList<QPair<qint64, QPair<int, int>>> events = passings.mid(transponders.size());
        for (const auto &f : qAsConst(flags))
            events.append({f.first, {f.second, 0}});
        std::sort(events.begin(), events.end());
        for (const auto &p : qAsConst(events)) {
            LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), p.first + 50));
            if (p.second.first < 0)
                fresh.insertFlag(p.first, p.second.first, 0);
            else
                feed(fresh, p.first, p.second.first, p.second.second);
        }
        for (const QJsonObject &e : qAsConst(edits))
            fresh.switchCar(e);
        const auto byEnd = [](const QJsonArray &laps) {
            QMap<QString, QJsonObject> out;
            for (const QJsonValue &v : laps) {
                const QJsonObject o = shown(v.toObject());
                if (o.value(QStringLiteral("intLapType")).toInt() & RunLap::DELETED)
                    continue;
                out.insert(QStringLiteral("end %1, competitor %2, command %3")
                               .arg(qint64(o.value(QStringLiteral("timestamp")).toDouble()))
                               .arg(o.value(QStringLiteral("competitorId")).toInt())
                               .arg(o.value(QStringLiteral("lapCommand")).toInt()),
                           o);
            }
            return out;
        };
        const QMap<QString, QJsonObject> want = byEnd(fresh.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        const QMap<QString, QJsonObject> got = byEnd(fullList);
        QCOMPARE(got.keys(), want.keys());
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            const QJsonObject held = got.value(it.key());
            for (const QString &k : it->keys()) {
                if (k != QLatin1String("lapId") && held.value(k) != it->value(k))
                    QFAIL(qPrintable(QStringLiteral("lap %1 (id %2): %3 %4, built in time %5")
                                         .arg(it.key()).arg(held.value(QStringLiteral("lapId")).toInt())
                                         .arg(k, text(held.value(k)), text(it->value(k)))));
            }
        }
        // Counted laps numbered on, never back (but a restart's opening lap, which has no time).
        for (const RunCompetitor *c : qAsConst(run.competitors)) {
            for (int k = 1; k < c->countedLaps.size(); ++k) {
                const RunLap *l = c->countedLaps.at(k);
                const int before = c->countedLaps.at(k - 1)->lapNum;
                QVERIFY2(l->lapNum > before || (l->lapNum == before && l->isTrack() && l->lapTime == 0),
                         qPrintable(QStringLiteral("competitor %1: counted lap %2 numbered %3 after %4")
                                        .arg(c->competitorId).arg(l->lapId).arg(l->lapNum).arg(before)));
            }
        }
        // The time driven of each of the racer's laps (not shown: the stints read it), as built
        // in time.
        if (scenario >= 32) {
            const auto driven = [](const VexoRun &r) {
                QMap<qint64, int> out;
                for (const RunLap *l : r.laps) {
                    if (l->isReal() && l->competitor && l->competitor->competitorId == 1)
                        out.insert(l->timestamp, l->cumulativeTime);
                }
                return out;
            };
            QCOMPARE(driven(run), driven(fresh));
        }
        // After the green deleted, the same results too (laps counted, best laps, places).
        if (scenario != 8 && scenario != 11 && scenario < 14)
            return;
        const auto rowsAt = [scenario](VexoRun &r) {
            LapvaneClock::setFixed(r.runStartTs + 3600000);
            QJsonArray rows = r.calculateResults(false).value(QStringLiteral("results")).toArray();
            for (int i = 0; i < rows.size(); ++i) {
                QJsonObject o = rows.at(i).toObject();
                o.remove(QStringLiteral("pitLaneSelect"));
                // A kart's gaps are kept from its last passing; after an edit or a late passing
                // of another kart they may be older than in time.
                if (scenario >= 14) {
                    o.remove(QStringLiteral("raceDiff"));
                    o.remove(QStringLiteral("raceGap"));
                }
                rows[i] = o;
            }
            return rows;
        };
        QString rows = rowDifferences(rowsAt(run), rowsAt(fresh));
        QVERIFY2(rows.isEmpty(), qPrintable(rows.replace(QStringLiteral("sorted afresh"), QStringLiteral("built in time"))));
        // The green the red's walk made a restart for a while (31), late passings of a kart taken
        // over (32 to 38): the stints reported as those built in time.
        if (scenario >= 31) {
            StintLog stints;
            int from = 0;
            stints.applyFrom(link, from, true);
            fresh.recalculatePilotIntervals();
            const QString d = stints.differenceFrom(StintLog::fullOf(fresh));
            QVERIFY2(d.isEmpty(), qPrintable(d));
        }
    }

    // Unchanged laps are left out by what the client holds: a lap it was told to take out, or
    // that a full list since did not carry, is sent again when next listed though its values
    // are the ones it was last sent with.
    // Racer 1 (kart 101, past S1 and S2 every lap) takes kart 13 with its laps, which pass the
    // line between 101's sectors, then drives kart 13 on from 101's last lap. A lap deleted
    // hands its opening passing to the next lap of its own kart only (the one opening with its
    // end); restored, every lap holds what it held before and the laps show as before.
    void kartTakenOver_lapDeletedAndRestored_data()
    {
        QTest::addColumn<qint64>("deleted"); // the lap's end, after t0
        QTest::addColumn<qint64>("next"); // end of the lap that opens from it, 0: none
        QTest::newRow("kart 13's first lap") << qint64(18000) << qint64(48000);
        QTest::newRow("kart 13's lap between racer 1's sectors") << qint64(48000) << qint64(78000);
        QTest::newRow("racer 1's lap among kart 13's") << qint64(63000) << qint64(93000);
        QTest::newRow("kart 13's last lap before the switch") << qint64(78000) << qint64(0);
        QTest::newRow("racer 1's last lap in kart 101") << qint64(93000) << qint64(100000);
        QTest::newRow("lap from kart 101's end to kart 13's") << qint64(100000) << qint64(130000);
        QTest::newRow("racer 1's last lap") << qint64(130000) << qint64(0);
    }
    void kartTakenOver_lapDeletedAndRestored()
    {
        QFETCH(qint64, deleted);
        QFETCH(qint64, next);
        pitLapsCounted = "none";
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        auto pass = [&](qint64 ts, int line, int transponder) {
            LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), ts + 50));
            QList<RunHit> list{hitAt(ts, line, transponder)};
            run.processHits(list);
        };
        for (int i = 1; i <= 3; ++i) {
            pass(t0 + 3000 + i * 30000 - 20000, RunLine::S1, 101);
            pass(t0 + 3000 + i * 30000 - 10000, RunLine::S2, 101);
            pass(t0 + 3000 + i * 30000, RunLine::SF, 101);
            pass(t0 + 3000 + i * 30000 - 15000, RunLine::SF, 303);
        }
        run.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        pass(t0 + 100000, RunLine::SF, 303);
        pass(t0 + 130000, RunLine::SF, 303);
        const RunCompetitor *racer = run.competitors.value(1);
        RunLap *lap = trackLapEnding(racer, deleted);
        QVERIFY(lap);
        QCOMPARE(lap->hits.first()->laneId, int(RunLine::SF));
        QHash<const RunLap *, QList<RunHit *>> held;
        for (const RunLap *l : racer->trackLaps)
            held.insert(l, l->hits);
        const QHash<int, QJsonObject> shownBefore = byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray());
        const int id = lap->lapId;

        run.deleteLap(id);
        RunLap *after = next ? trackLapEnding(racer, next) : nullptr;
        QVERIFY(!next || after);
        for (const RunLap *l : racer->trackLaps) {
            QList<RunHit *> want = held.value(l);
            if (l == after)
                want.first() = lap->hits.first();
            QVERIFY2(l->hits == want, qPrintable(QStringLiteral("lap ending at %1 changed by the delete").arg(l->timestamp - t0)));
        }
        lapsOfOneKart(run, QStringLiteral("deleted"));
        if (QTest::currentTestFailed())
            return;

        run.undeleteLap(QJsonObject{{"runLapId", id}});
        for (const RunLap *l : racer->trackLaps)
            QVERIFY2(l->hits == held.value(l), qPrintable(QStringLiteral("lap ending at %1 changed by the restore").arg(l->timestamp - t0)));
        QCOMPARE(racer->trackLaps.size(), held.size());
        compareLaps(byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()), shownBefore, QStringLiteral("restored"));
    }

    // The random streams with, after every step, a track lap picked at random deleted and
    // restored at once: every lap holds the passings it held and shows as it did (a kart's laps
    // taken over lie among the racer's; deleted and restored there, a lap took the other kart's
    // end as its opening and the next lap its end).
    // A run found reversed (a kart passed S2, S1 and the line in one lap) evaluates every lap
    // again and lists them in the best lists afresh: as a lap applied in time is listed, an open
    // lap by the sectors it passed, an invalid one (past the finish) not at all. Then a lap
    // deleted and restored, which applies the laps after it again, leaves the run as it was.
    // Racer 1 drives laps of 30, 27 (the finish lap) and 10 s (invalid) and opens a fourth past
    // S2 only; racer 2's first lap is the reversed one.
    void reversedRun_bestListsAsApplied_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("open lap past a sector") << false;
        QTest::newRow("lap past the finish") << true;
    }
    void reversedRun_bestListsAsApplied()
    {
        QFETCH(bool, finished);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        if (finished) {
            for (VexoRun *r : {&run, &twin})
                r->finishRun(t0 + 40000);
        }
        pass(60000, RunLine::SF, 101);
        pass(70000, RunLine::SF, 101);
        pass(82000, RunLine::S2, 101);
        pass(50000 + 3100, RunLine::S2, 202);
        pass(70000 + 3100, RunLine::S1, 202);
        pass(90000 + 3100, RunLine::SF, 202);
        QVERIFY(run.reversed);
        const RunCompetitor *racer = run.competitors.value(1);
        QCOMPARE(racer->trackLaps.size(), 5);
        const RunLap *fast = racer->trackLaps.at(3), *open = racer->trackLaps.at(4);
        QCOMPARE(fast->lapTime, 10000);
        QCOMPARE(fast->has(RunLap::INVALID), finished);
        QVERIFY(!open->isComplete);
        // Reversed, S2 opens the lap: the sector shown first, held at entry 1 of three.
        QCOMPARE(open->sectorEntries[1].time, 12000);
        // Listed as when applied: the fastest valid lap first, the open lap's sector in its list
        // (past the finish it is invalid too).
        QCOMPARE(racer->best.laps().first()->lapTime, finished ? 27000 : 10000);
        QCOMPARE(racer->best.sector(1).indexOf(const_cast<RunLap *>(open)) >= 0, !finished);

        const int id = racer->trackLaps.at(1)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A racer taking over a kart past the finish holds the finish lap of each: the later one is
    // invalid, as the finish walks a racer's laps (the first lap past it ends the race). Racer 1
    // (kart 101) and kart 13 each end a lap past the finish at 40 s (13 at 50 s, 101 at 60 s);
    // 101 breaks down and racer 1 takes kart 13. A lap deleted and restored changes nothing.
    void kartTakenOverPastFinish_laterLapInvalid_data()
    {
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("racer 1's lap before the finish") << qint64(33000);
        QTest::newRow("kart 13's finish lap") << qint64(50000);
        QTest::newRow("racer 1's lap past the finish") << qint64(60000);
    }
    void kartTakenOverPastFinish_laterLapInvalid()
    {
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        pass(36000, RunLine::SF, 303);
        for (VexoRun *r : {&run, &twin})
            r->finishRun(t0 + 40000);
        pass(50000, RunLine::SF, 303);
        pass(60000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        const RunCompetitor *racer = run.competitors.value(1);
        QVERIFY(trackLapEnding(racer, 50000) && trackLapEnding(racer, 60000));
        QVERIFY(!trackLapEnding(racer, 50000)->has(RunLap::INVALID));
        QVERIFY(trackLapEnding(racer, 60000)->has(RunLap::INVALID));

        const int id = trackLapEnding(racer, deleted)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A restart's green deleted joins a racer's open lap to its first lap past the restart,
    // which ends past the finish: the joined lap is marked as the finish's walk marks it (as a
    // passing fed in time extending the open lap is). Racer 1 ends lap 1 at 33 s and passes S1
    // at 40 s; a red at 45 s, the green at 50 s, the finish at 60 s; pit passings past the
    // finish that make the next lap invalid; racer 1 crosses the line at 80 s; the green goes.
    // Its number is the one fed in time: a counted pit lap before its end is numbered from the
    // laps before it, the joined lap on from that pit lap.
    void restartDeletedJoinsPastFinish_lapMarkedAsFedInTime_data()
    {
        QTest::addColumn<QByteArray>("counted"); // pit laps counted as laps
        QTest::addColumn<QList<int>>("pits"); // pit lines passed at 65, 70, 75 s
        QTest::addColumn<int>("num"); // the joined lap's number, as fed in time
        QTest::newRow("a second pit entry, invalid") << QByteArray("none") << QList<int>{RunLine::PitIn, RunLine::PitOut, RunLine::PitIn} << 2;
        QTest::newRow("a pit entry counted as a lap") << QByteArray("in") << QList<int>{RunLine::PitIn} << 3;
        QTest::newRow("a pit exit counted as a lap") << QByteArray("out") << QList<int>{RunLine::PitIn, RunLine::PitOut} << 3;
    }
    void restartDeletedJoinsPastFinish_lapMarkedAsFedInTime()
    {
        QFETCH(QByteArray, counted);
        QFETCH(QList<int>, pits);
        QFETCH(int, num);
        pitLapsCounted = counted;
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        pass(40000, RunLine::S1, 101);
        for (VexoRun *r : {&run, &twin}) {
            LapvaneClock::setFixed(t0 + 45050);
            r->insertFlag(t0 + 45000, RunLine::Red, 0);
            LapvaneClock::setFixed(t0 + 50050);
            r->insertFlag(t0 + 50000, RunLine::Green, 0);
            LapvaneClock::setFixed(t0 + 60050);
            r->finishRun(t0 + 60000);
        }
        for (int k = 0; k < pits.size(); ++k)
            pass(65000 + k * 5000, pits.at(k), 101);
        pass(80000, RunLine::SF, 101);
        int green = -1;
        for (const RunLap *l : qAsConst(run.laps)) {
            if (l->lapCommand == RunLine::Green && l->timestamp == t0 + 50000)
                green = l->lapId;
        }
        QVERIFY(green >= 0);
        for (VexoRun *r : {&run, &twin})
            r->deleteLap(green);
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *joined = trackLapEnding(racer, 80000);
        QVERIFY(joined);
        QCOMPARE(joined->lapStartTimestamp, t0 + 33000);
        QVERIFY(joined->hasFlag(RunLap::FINISH));
        QVERIFY(joined->has(RunLap::INVALID));
        QCOMPARE(joined->lapNum, num);
        const QString d = restoredDifferences(t, joined->lapId);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A flag put in the past carries the racers' times over the laps after it: an invalid lap
    // (past the finish) adds none, as applying it adds none. Racer 1 ends laps at 33 s, 50 s
    // (the finish lap, the finish at 40 s) and 60 s (invalid); a flag then goes in at 45 s.
    // A lap deleted and restored changes nothing, the stints' averages neither.
    void flagInThePastAfterFinish_invalidLapNotTimed_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("yellow, first lap deleted") << int(RunLine::Yellow) << qint64(33000);
        QTest::newRow("yellow, finish lap deleted") << int(RunLine::Yellow) << qint64(50000);
        QTest::newRow("green, invalid lap deleted") << int(RunLine::Green) << qint64(60000);
    }
    void flagInThePastAfterFinish_invalidLapNotTimed()
    {
        QFETCH(int, flag);
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->finishRun(t0 + 40000);
        pass(50000, RunLine::SF, 101);
        pass(60000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->insertFlag(t0 + 45000, flag, 0);
        const RunCompetitor *racer = run.competitors.value(1);
        QVERIFY(trackLapEnding(racer, 50000) && trackLapEnding(racer, 60000));
        QVERIFY(trackLapEnding(racer, 60000)->has(RunLap::INVALID));
        QCOMPARE(trackLapEnding(racer, 50000)->cumulativeTime, 47000);
        QCOMPARE(trackLapEnding(racer, 60000)->cumulativeTime, 47000);

        const int id = trackLapEnding(racer, deleted)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A pit entry taken over with a kart holds the time its new racer had driven by then, as a
    // pit entry fed holds the time of the lap before it (the first stint's average reads it).
    // Kart 13 laps to 33 s and enters the pit lane at 40 s; racer 1 (kart 101) laps to 35 s,
    // then takes kart 13. A lap deleted and restored changes nothing.
    void kartTakenOver_pitEntryTimedAsRacers_data()
    {
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("kart 13's lap") << qint64(33000);
        QTest::newRow("racer 1's lap") << qint64(35000);
    }
    void kartTakenOver_pitEntryTimedAsRacers()
    {
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 303);
        pass(35000, RunLine::SF, 101);
        pass(40000, RunLine::PitIn, 303);
        for (VexoRun *r : {&run, &twin})
            r->switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *entry = racer->pitLaps.isEmpty() ? nullptr : racer->pitLaps.last();
        QVERIFY(entry && entry->has(RunLap::PITIN));
        QCOMPARE(entry->cumulativeTime, racer->trackLaps.last()->cumulativeTime);

        const RunLap *lap = trackLapEnding(racer, deleted);
        QVERIFY(lap);
        const int id = lap->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A lap deleted past the finish shows what it showed when deleted: the finish applied again
    // (a lap before it deleted and restored) leaves its invalid mark. Racer 1 ends its finish
    // lap at 50 s (the finish at 40 s), enters the pit lane at 55 s (invalid) or ends a lap at
    // 60 s (invalid), and that lap is deleted.
    void deletedLapPastFinish_keepsItsMarks_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("pit entry") << int(RunLine::PitIn);
        QTest::newRow("track lap") << int(RunLine::SF);
    }
    void deletedLapPastFinish_keepsItsMarks()
    {
        QFETCH(int, line);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int l, int transponder) {
            LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + at + 50));
            for (VexoRun *r : {&run, &twin}) {
                QList<RunHit> list{hitAt(t0 + at, l, transponder)};
                r->processHits(list);
            }
        };
        pass(33000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->finishRun(t0 + 40000);
        pass(50000, RunLine::SF, 101);
        pass(line == RunLine::PitIn ? 55000 : 60000, line, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *late = racer->allLaps.last();
        QVERIFY(late->has(RunLap::INVALID));
        const int lateId = late->lapId;
        for (VexoRun *r : {&run, &twin})
            r->deleteLap(lateId);
        QVERIFY(late->has(RunLap::DELETED) && late->has(RunLap::INVALID));

        const int id = racer->trackLaps.at(1)->lapId;
        QCOMPARE(racer->trackLaps.at(1)->timestamp, t0 + 33000);
        run.deleteLap(id);
        run.undeleteLap(QJsonObject{{"runLapId", id}});
        QVERIFY(late->has(RunLap::INVALID));
        const QString d = untouchedDifferences(run, twin);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // The laps past the finish are marked by their ends as they stand, however they came: a
    // passing that moves a lap's end past a pit lap (a sector extending an open lap, a line
    // passing fed late) marks both again as the finish's walk does. Racer 1 ends a lap at 33 s,
    // the finish goes in at 40 s, then `fed` (ms:line, in that order). The pit lap is the kart's
    // only one, the track lap its only one past the finish. Fed so, live marked the pit entry
    // under the lap open across it invalid and then the lap after the invalid entry too (no lap
    // past the finish valid); a delete and restore walked them valid.
    void passingPastFinish_lapsMarkedByTheirEnds_data()
    {
        QTest::addColumn<QString>("fed");
        QTest::addColumn<QByteArray>("pitAsLap");
        QTest::addColumn<bool>("pitInvalid");
        QTest::addColumn<bool>("lapInvalid");
        QTest::newRow("open lap across a pit entry") << QStringLiteral("45000:1 50000:3 55000:2") << QByteArray("none") << false << false;
        QTest::newRow("open lap across a pit entry, entries counted") << QStringLiteral("45000:1 50000:3 55000:2") << QByteArray("in") << false << true;
        QTest::newRow("open lap across a pit exit") << QStringLiteral("45000:1 50000:4 55000:2") << QByteArray("none") << false << false;
        QTest::newRow("lap closed across a pit entry") << QStringLiteral("45000:1 50000:3 55000:0") << QByteArray("none") << false << false;
        // The lap ends before the pit entry now: the entry is past the kart's finish lap.
        QTest::newRow("line passed late before a pit entry") << QStringLiteral("50000:3 45000:0") << QByteArray("none") << true << false;
        QTest::newRow("line passed late before a pit exit, exits counted") << QStringLiteral("50000:4 45000:0") << QByteArray("out") << true << false;
    }
    void passingPastFinish_lapsMarkedByTheirEnds()
    {
        QFETCH(QString, fed);
        QFETCH(QByteArray, pitAsLap);
        QFETCH(bool, pitInvalid);
        QFETCH(bool, lapInvalid);
        pitLapsCounted = pitAsLap;
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        passBoth(t, 33000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->finishRun(t0 + 40000);
        for (const QString &f : fed.split(QLatin1Char(' ')))
            passBoth(t, f.section(QLatin1Char(':'), 0, 0).toLongLong(), f.section(QLatin1Char(':'), 1).toInt(), 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *pit = nullptr;
        const RunLap *lap = racer->trackLaps.last();
        for (const RunLap *l : racer->allLaps) {
            if (l->isPit())
                pit = l;
        }
        QVERIFY(pit && lap->timestamp > t0 + 40000);
        QCOMPARE(pit->has(RunLap::INVALID), pitInvalid);
        QCOMPARE(lap->has(RunLap::INVALID), lapInvalid);

        const int id = racer->trackLaps.at(racer->trackLaps.size() - 2)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A deleted pit lap (still in its kart's laps) shows the number and time it had: a lap
    // before it deleted and restored numbers the laps after it again, not it. Racer 1 ends lap
    // 1 at 33 s, opens lap 2 past S1, enters the pit lane at 45 s and leaves it at 50 s; the
    // exit is deleted.
    void deletedPitLap_keepsItsNumber()
    {
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        pass(40000, RunLine::S1, 101);
        pass(45000, RunLine::PitIn, 101);
        pass(50000, RunLine::PitOut, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *exit = racer->allLaps.last();
        QVERIFY(exit->has(RunLap::PITOUT));
        const int exitId = exit->lapId, number = exit->lapNum;
        for (VexoRun *r : {&run, &twin})
            r->deleteLap(exitId);
        QVERIFY(exit->has(RunLap::DELETED) && racer->allLaps.contains(const_cast<RunLap *>(exit)));

        const int id = racer->trackLaps.at(1)->lapId;
        run.deleteLap(id);
        run.undeleteLap(QJsonObject{{"runLapId", id}});
        QCOMPARE(exit->lapNum, number);
        const QString d = untouchedDifferences(run, twin);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // Past a restart the laps are numbered on from the first lap, not from a pit lap before it
    // (numbered 0 from nothing before it past the restart): a lap there deleted and restored
    // keeps its number. Racer 1 ends lap 1 at 33 s; a red at 40 s, the green at 50 s; it
    // enters and leaves the pit lane, then crosses the line at 62 s and 92 s.
    void restartOpenedByPitLap_lapDeletedAndRestored_data()
    {
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("first lap past the restart") << qint64(62000);
        QTest::newRow("lap after it") << qint64(92000);
    }
    void restartOpenedByPitLap_lapDeletedAndRestored()
    {
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin}) {
            LapvaneClock::setFixed(t0 + 40050);
            r->insertFlag(t0 + 40000, RunLine::Red, 0);
            LapvaneClock::setFixed(t0 + 50050);
            r->insertFlag(t0 + 50000, RunLine::Green, 0);
        }
        pass(55000, RunLine::PitIn, 101);
        pass(60000, RunLine::PitOut, 101);
        pass(62000, RunLine::SF, 101);
        pass(92000, RunLine::SF, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const RunLap *lap = trackLapEnding(racer, deleted);
        QVERIFY(lap);
        const int id = lap->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A lap numbered 0 opens the racer's laps and has no time; numbered on from 0 it is timed
    // again. Racer 1 (kart 101, lap 0 at 3 s) ends a lap at 33 s. Kart 13 (lap 0 at 3.2 s) and
    // kart 14 (lap 0 at 3.3 s) are taken over by racer 1 where a row says so. Then the lap
    // ending at 33 s, deleted and restored, leaves the run as it was.
    void lapNumberedZero_untimedAsUntouched_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("num"); // the number and time of the lap ending at 33 s
        QTest::addColumn<int>("time");
        // Its lap and lap 0 deleted, it restored: it opens the racer's laps as lap 1; kart 13
        // taken over, its lap 0 deleted: the lap is lap 0.
        QTest::newRow("kart taken over, its lap 0 deleted") << 0 << 0 << 0;
        QTest::newRow("that lap 0 restored") << 1 << 1 << 30000;
        QTest::newRow("then kart 14 taken over") << 2 << 1 << 30000;
        // Deleted, a red at 10 s and the green at 20 s put in, restored: it holds the number of
        // the last lap before the red, lap 0.
        QTest::newRow("restart put in while deleted") << 3 << 0 << 0;
    }
    void lapNumberedZero_untimedAsUntouched()
    {
        QFETCH(int, layout);
        QFETCH(int, num);
        QFETCH(int, time);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto both = [&](const std::function<void(VexoRun &)> &f) {
            for (VexoRun *r : {&run, &twin})
                f(*r);
        };
        passBoth(t, 33000, RunLine::SF, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        QVERIFY(trackLapEnding(racer, 3000) && trackLapEnding(racer, 33000));
        const int first = trackLapEnding(racer, 3000)->lapId;
        const int id = trackLapEnding(racer, 33000)->lapId;
        both([&](VexoRun &r) { r.deleteLap(id); });
        if (layout == 3) {
            both([&](VexoRun &r) {
                r.insertFlag(t0 + 10000, RunLine::Red, 0);
                r.insertFlag(t0 + 20000, RunLine::Green, 0);
            });
        } else {
            both([&](VexoRun &r) { r.deleteLap(first); });
        }
        both([&](VexoRun &r) { r.undeleteLap(QJsonObject{{"runLapId", id}}); });
        if (layout < 3) {
            both([&](VexoRun &r) {
                r.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
            });
            QVERIFY(trackLapEnding(racer, 3200));
            const int kart13 = trackLapEnding(racer, 3200)->lapId;
            both([&](VexoRun &r) { r.deleteLap(kart13); });
            if (layout == 1)
                both([&](VexoRun &r) { r.undeleteLap(QJsonObject{{"runLapId", kart13}}); });
            if (layout == 2) {
                both([&](VexoRun &r) {
                    r.switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 14}, {"switchReason", "malfunction"}});
                });
            }
        }
        const RunLap *lap = trackLapEnding(racer, 33000);
        QVERIFY(lap);
        QCOMPARE(lap->lapNum, num);
        QCOMPARE(lap->lapTime, time);
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A kart taken over with a lap that opens a restart: the restart's laps go on from the
    // racer's last lap before the red, as fed in time. Racer 1 (kart 101) and kart 13 each end a
    // lap before a red at 20 s; the green at 30 s restarts the race; kart 13 crosses the line at
    // 40 s, racer 1 at 50 s; then 101 breaks down and racer 1 takes kart 13.
    void kartTakenOverAcrossRestart_lapsNumberedOn_data()
    {
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("kart 13's lap past the restart") << qint64(40000);
        QTest::newRow("racer 1's lap past the restart") << qint64(50000);
        QTest::newRow("kart 13's lap before the red") << qint64(12000);
    }
    void kartTakenOverAcrossRestart_lapsNumberedOn()
    {
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(10000, RunLine::SF, 101);
        pass(12000, RunLine::SF, 303);
        for (VexoRun *r : {&run, &twin}) {
            LapvaneClock::setFixed(t0 + 20050);
            r->insertFlag(t0 + 20000, RunLine::Red, 0);
            LapvaneClock::setFixed(t0 + 30050);
            r->insertFlag(t0 + 30000, RunLine::Green, 0);
        }
        pass(40000, RunLine::SF, 303);
        pass(50000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        const RunCompetitor *racer = run.competitors.value(1);
        QVERIFY(trackLapEnding(racer, 12000) && trackLapEnding(racer, 40000) && trackLapEnding(racer, 50000));
        // The restart's opening lap holds the number of the last lap before the red.
        QCOMPARE(trackLapEnding(racer, 40000)->lapNum, trackLapEnding(racer, 12000)->lapNum);
        QCOMPARE(trackLapEnding(racer, 50000)->lapNum, trackLapEnding(racer, 12000)->lapNum + 1);

        const int id = trackLapEnding(racer, deleted)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A kart taken over with laps before a restart: the racer's laps past the restart go on
    // from the time driven before it, as fed in time (they kept the time they had, and a lap
    // deleted and restored then carried it). Racer 1 (kart 101) ends a lap at 33 s, kart 13 laps
    // at 20 s and 36 s; a red at 40 s, the green at 50 s; racer 1 crosses the line at 60 s and
    // 90 s; then 101 breaks down and racer 1 takes kart 13.
    void kartTakenOverBeforeRestart_timeDrivenCarried_data()
    {
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::newRow("racer 1's lap before the red") << qint64(33000);
        QTest::newRow("kart 13's lap before the red") << qint64(36000);
        QTest::newRow("racer 1's lap past the restart") << qint64(90000);
    }
    void kartTakenOverBeforeRestart_timeDrivenCarried()
    {
        QFETCH(qint64, deleted);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(20000, RunLine::SF, 303);
        pass(33000, RunLine::SF, 101);
        pass(36000, RunLine::SF, 303);
        for (VexoRun *r : {&run, &twin}) {
            LapvaneClock::setFixed(t0 + 40050);
            r->insertFlag(t0 + 40000, RunLine::Red, 0);
            LapvaneClock::setFixed(t0 + 50050);
            r->insertFlag(t0 + 50000, RunLine::Green, 0);
        }
        pass(60000, RunLine::SF, 101);
        pass(90000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        const RunCompetitor *racer = run.competitors.value(1);
        // Each track lap's time driven goes on from the one before it (a lap under the red and
        // the restart's opening lap add none).
        for (int k = 1; k < racer->trackLaps.size(); ++k) {
            const RunLap *l = racer->trackLaps.at(k);
            const int adds = RunCompetitor::countsOnTrack(l) ? l->lapTime : 0;
            QCOMPARE(l->cumulativeTime, racer->trackLaps.at(k - 1)->cumulativeTime + adds);
        }

        const RunLap *lap = trackLapEnding(racer, deleted);
        QVERIFY(lap);
        const int id = lap->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A track lap is barred from the best lists by the lap before it in another kart, also
    // when a restart lies between them: a kart taken over, a lap deleted or restored there
    // reads the bar of the lap after it again, as applying that lap does. Racer 1 (kart 101)
    // ends laps at 10 s and 33 s, kart 13 crosses the line at 36 s; a red at 40 s, the green
    // at 50 s; racer 1 opens the restart past S1 at 60 s and S2 at 65 s and ends it at 70 s
    // (no lap time, two sector times); 101 breaks down and racer 1 takes kart 13. With
    // flagsLast the red and the green are put in after that (the restart's lap is applied
    // behind kart 13's then). Kart 13's lap, dropped, is deleted in both runs first.
    void kartTakenOverBeforeRestart_bestSectorsBarredByLapBefore_data()
    {
        QTest::addColumn<bool>("flagsLast");
        QTest::addColumn<qint64>("dropped"); // the end of a lap deleted in both runs first, 0: none
        QTest::addColumn<qint64>("deleted"); // the end of the lap deleted and restored, after t0
        QTest::addColumn<bool>("listed"); // the restart's opening lap holds its sectors' bests
        QTest::newRow("restart's lap behind kart 13's") << false << qint64(0) << qint64(70000) << false;
        QTest::newRow("restart's lap, kart 13's lap deleted") << true << qint64(36000) << qint64(70000) << true;
        QTest::newRow("kart 13's lap before the red") << true << qint64(0) << qint64(36000) << false;
        QTest::newRow("racer 1's lap before the red, kart 13's deleted") << true << qint64(36000) << qint64(33000) << true;
    }
    void kartTakenOverBeforeRestart_bestSectorsBarredByLapBefore()
    {
        QFETCH(bool, flagsLast);
        QFETCH(qint64, dropped);
        QFETCH(qint64, deleted);
        QFETCH(bool, listed);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        auto flags = [&]() {
            for (VexoRun *r : {&run, &twin}) {
                LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + 40050));
                r->insertFlag(t0 + 40000, RunLine::Red, 0);
                LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + 50050));
                r->insertFlag(t0 + 50000, RunLine::Green, 0);
            }
        };
        pass(10000, RunLine::SF, 101);
        pass(33000, RunLine::SF, 101);
        pass(36000, RunLine::SF, 303);
        if (!flagsLast)
            flags();
        pass(60000, RunLine::S1, 101);
        pass(65000, RunLine::S2, 101);
        pass(70000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin})
            r->switchCar(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"carId", 13}, {"switchReason", "malfunction"}});
        if (flagsLast)
            flags();
        const RunCompetitor *racer = run.competitors.value(1);
        QVERIFY(racer);
        if (dropped > 0) {
            QVERIFY(trackLapEnding(racer, dropped));
            const int id = trackLapEnding(racer, dropped)->lapId;
            for (VexoRun *r : {&run, &twin})
                r->deleteLap(id);
        }
        RunLap *restart = trackLapEnding(racer, 70000);
        QVERIFY(restart);
        QCOMPARE(restart->lapTime, 0);
        QCOMPARE(restart->sectorEntries[1].time, 5000);
        QCOMPARE(racer->best.sector(1).indexOf(restart) >= 0, listed);
        QCOMPARE(racer->best.sector(2).indexOf(restart) >= 0, listed);

        QVERIFY(trackLapEnding(racer, deleted));
        const QString d = restoredDifferences(t, trackLapEnding(racer, deleted)->lapId);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A flag put in walks the time driven over the laps after it from the last real lap before
    // it; a deleted pit lap there holds the time of when it was deleted, no one's now. Racer 1
    // ends lap 1 at 33 s, leaves the pit lane at 40 s (deleted), ends lap 2 at 70 s; lap 1 is
    // deleted (lap 2 is lap 1 now, 67 s driven) and the flag goes in at 50 s.
    void flagAfterDeletedPitLap_timeDrivenFromTrackLap_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("driven"); // lap 2's time driven after the flag
        QTest::newRow("yellow") << int(RunLine::Yellow) << 67000;
        QTest::newRow("red") << int(RunLine::Red) << 0;
    }
    void flagAfterDeletedPitLap_timeDrivenFromTrackLap()
    {
        QFETCH(int, flag);
        QFETCH(int, driven);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        pass(40000, RunLine::PitOut, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const int exitId = racer->allLaps.last()->lapId;
        const int firstId = racer->trackLaps.at(1)->lapId;
        pass(70000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin}) {
            r->deleteLap(exitId);
            r->deleteLap(firstId);
            r->insertFlag(t0 + 50000, flag, 0);
        }
        const RunLap *lap = racer->trackLaps.last();
        QCOMPARE(lap->timestamp, t0 + 70000);
        QCOMPARE(lap->cumulativeTime, driven);

        const int id = lap->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A flag put in that ends a red counts the laps up to the next flag again; the time driven
    // runs on past that flag too, as each lap applied gives it. Racer 1 ends lap 1 at 33 s,
    // a red at 40 s, laps at 60 s (under it) and 80 s, the next flag at 70 s; a yellow goes in
    // at 45 s. The lap past the next flag kept the time driven without lap 2.
    void flagEndingRed_timeDrivenPastNextFlag_data()
    {
        QTest::addColumn<int>("next");
        QTest::newRow("a yellow next") << int(RunLine::Yellow);
        QTest::newRow("a red next") << int(RunLine::Red);
    }
    void flagEndingRed_timeDrivenPastNextFlag()
    {
        QFETCH(int, next);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        auto flag = [&](qint64 at, int code) {
            for (VexoRun *r : {&run, &twin}) {
                LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + at + 50));
                r->insertFlag(t0 + at, code, 0);
            }
        };
        pass(33000, RunLine::SF, 101);
        flag(40000, RunLine::Red);
        pass(60000, RunLine::SF, 101);
        flag(70000, next);
        pass(80000, RunLine::SF, 101);
        flag(45000, RunLine::Yellow);
        const RunCompetitor *racer = run.competitors.value(1);
        for (int k = 1; k < racer->trackLaps.size(); ++k) {
            const RunLap *l = racer->trackLaps.at(k);
            const int adds = RunCompetitor::countsOnTrack(l) ? l->lapTime : 0;
            QCOMPARE(l->cumulativeTime, racer->trackLaps.at(k - 1)->cumulativeTime + adds);
        }
        QCOMPARE(racer->trackLaps.last()->timestamp, t0 + 80000);
        QCOMPARE(racer->trackLaps.last()->cumulativeTime, next == RunLine::Red ? 57000 : 77000);

        const int id = racer->trackLaps.at(1)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A red deleted after a yellow that ended an earlier red: the green after it restarts the
    // run no more, its laps go on from the restart before it, which numbers on from the laps
    // before its red (racer 1's laps 0 and 1; the restart's opening lap 1, then lap 2), as fed
    // without that red. Column restored: a lap before the reds deleted and restored after.
    void restartDroppedPastEarlierRestart_numberedOn_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("red deleted") << false;
        QTest::newRow("red deleted, lap before restored") << true;
    }
    void restartDroppedPastEarlierRestart_numberedOn()
    {
        QFETCH(bool, restored);
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        auto flag = [&](qint64 at, int code, bool both = true) {
            for (VexoRun *r : {&run, &twin}) {
                LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + at + 50));
                if (both || r == &run)
                    r->insertFlag(t0 + at, code, 0);
            }
        };
        pass(3000, RunLine::SF, 101);
        pass(33000, RunLine::SF, 101);
        flag(40000, RunLine::Red);
        flag(45000, RunLine::Green);
        flag(50000, RunLine::Red);
        flag(55000, RunLine::Yellow);
        flag(60000, RunLine::Red, false);
        flag(70000, RunLine::Green);
        pass(80000, RunLine::SF, 101);
        pass(112000, RunLine::SF, 101);
        const RunCompetitor *fed = twin.competitors.value(1);
        QCOMPARE(fed->trackLaps.size(), 4);
        QCOMPARE(fed->trackLaps.at(2)->lapNum, 1);
        QCOMPARE(fed->trackLaps.at(3)->lapNum, 2);

        int red = -1;
        for (const RunLap *l : qAsConst(run.laps)) {
            if (l->lapCommand == RunLine::Red && l->timestamp == t0 + 60000)
                red = l->lapId;
        }
        QVERIFY(red >= 0);
        run.deleteLap(red);
        if (restored) {
            const int id = run.competitors.value(1)->trackLaps.at(1)->lapId;
            run.deleteLap(id);
            run.undeleteLap(QJsonObject{{"runLapId", id}});
        }
        const QString d = untouchedDifferences(run, twin);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A late line passing before a kart's first lap (one that opened from nothing) opens that
    // lap: numbered 1 now, it has its time, as fed in time, and the laps after it go on from it.
    // Racer 1's lap 0 (the start passing) is deleted, it ends laps at 33 s (lap 0 now) and 63 s,
    // and a passing of the line at 20 s comes late.
    void latePassingOpensFirstLap_lapTimed()
    {
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) {
            LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + 60000));
            for (VexoRun *r : {&run, &twin}) {
                QList<RunHit> list{hitAt(t0 + at, line, transponder)};
                r->processHits(list);
            }
        };
        pass(33000, RunLine::SF, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        const int first = racer->trackLaps.first()->lapId;
        for (VexoRun *r : {&run, &twin})
            r->deleteLap(first);
        pass(63000, RunLine::SF, 101);
        QCOMPARE(racer->trackLaps.size(), 2);
        QCOMPARE(racer->trackLaps.first()->lapNum, 0);
        pass(20000, RunLine::SF, 101);
        QCOMPARE(racer->trackLaps.size(), 3);
        const RunLap *lap = racer->trackLaps.at(1);
        QCOMPARE(lap->lapNum, 1);
        QCOMPARE(lap->lapTime, 13000);
        // The time driven goes on from it (a stint's average reads it).
        QCOMPARE(racer->trackLaps.last()->cumulativeTime, 43000);

        const int id = lap->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    // A pit entry under a red is no pit stop; a flag put in before it that ends the red makes it
    // one, as fed in time. Racer 1 ends a lap at 33 s, a red at 40 s, the pit entry at 45 s, then
    // a yellow goes in at 42 s.
    void flagEndingRedBeforePitEntry_pitStopCounted()
    {
        pitLapsCounted = "none";
        Twins t;
        startTwins(t);
        VexoRun &run = t.run, &twin = t.twin;
        auto pass = [&](qint64 at, int line, int transponder) { passBoth(t, at, line, transponder); };
        pass(33000, RunLine::SF, 101);
        for (VexoRun *r : {&run, &twin}) {
            LapvaneClock::setFixed(t0 + 40050);
            r->insertFlag(t0 + 40000, RunLine::Red, 0);
        }
        pass(45000, RunLine::PitIn, 101);
        const RunCompetitor *racer = run.competitors.value(1);
        QCOMPARE(racer->pitStops, 0);
        for (VexoRun *r : {&run, &twin})
            r->insertFlag(t0 + 42000, RunLine::Yellow, 0);
        const RunLap *entry = racer->allLaps.last();
        QVERIFY(entry->has(RunLap::PITIN) && !entry->hasFlag(RunLap::RED));
        QVERIFY(racer->pitLaps.contains(const_cast<RunLap *>(entry)));
        QCOMPARE(racer->pitStops, 1);

        const int id = racer->trackLaps.at(1)->lapId;
        const QString d = restoredDifferences(t, id);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    void startTwins(Twins &t)
    {
        t.run.setPlugin(&t.link);
        t.twin.setPlugin(&t.twinLink);
        t.run.setCarsList(&carMap);
        t.twin.setCarsList(&carMap);
        startRuns({&t.run, &t.twin});
    }
    // One passing fed to both at its time.
    void passBoth(Twins &t, qint64 at, int line, int transponder)
    {
        LapvaneClock::setFixed(qMax(LapvaneClock::currentMSecsSinceEpoch(), t0 + at + 50));
        for (VexoRun *r : {&t.run, &t.twin}) {
            QList<RunHit> list{hitAt(t0 + at, line, transponder)};
            r->processHits(list);
        }
    }
    // The track lap of c ending at ms after t0, null if none.
    RunLap *trackLapEnding(const RunCompetitor *c, qint64 at) const
    {
        for (RunLap *l : c->trackLaps) {
            if (l->timestamp == t0 + at)
                return l;
        }
        return nullptr;
    }
    // Lap id deleted and restored in the run: where it differs from its untouched twin then.
    static QString restoredDifferences(Twins &t, int id)
    {
        t.run.deleteLap(id);
        t.run.undeleteLap(QJsonObject{{"runLapId", id}});
        return untouchedDifferences(t.run, t.twin);
    }
    // Where the edited run's laps and results rows differ from its untouched twin's, "" if nowhere.
    static QString untouchedDifferences(VexoRun &run, VexoRun &twin)
    {
        QStringList d = lapDifferences(run, twin, QStringLiteral("untouched"));
        const QString rows = editedRowsDiffer(run, twin);
        if (!rows.isEmpty())
            d << rows;
        return d.join(QStringLiteral("; "));
    }

    // Where an edited run's results rows differ from those of the same run untouched, "" if
    // nowhere. An edit works out every gap (a passing only those it moves): so does the
    // untouched run's before the rows are compared.
    static QString editedRowsDiffer(VexoRun &edited, VexoRun &untouched)
    {
        const QJsonArray rows = resultRows(edited);
        if (rows == resultRows(untouched))
            return QString();
        untouched.calculateResults(true, QList<int>(), true, QJsonArray());
        return rowDifferences(rows, resultRows(untouched)).replace(QStringLiteral("sorted afresh"), QStringLiteral("untouched"));
    }

    // Column untouched: the laps as shown and the results rows are compared too with the same
    // stream fed without the deletes and restores, and each pit lap's time driven (what its
    // stint's average reads) with the lap's before it in both (EDIT_UNTOUCHED set: in every
    // row). The rows of those streams that run through so are always run, of the default steps
    // and of the steps weighted as with EDIT_MIX (column mixed: kart switches and reseats).
    // Column knownAt: the step where the stream parts for a reason not mended, an expected
    // failure there; 0 for none.
    void lapDeletedAndRestoredOverStreams_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("untouched");
        QTest::addColumn<int>("knownAt");
        QTest::addColumn<bool>("mixed");
        const int seeds = seedsOr(40);
        const bool all = qEnvironmentVariableIsSet("EDIT_UNTOUCHED");
        const bool mix = qEnvironmentVariableIsSet("EDIT_MIX");
        const QMap<quint32, int> known;
        // Streams of the default steps (EDIT_MIX weighs them otherwise).
        for (quint32 seed : {7u, 12u, 14u, 15u, 21u, 23u, 24u, 26u, 28u, 29u, 31u, 34u, 35u, 36u, 37u, 38u, 39u, 75u, 92u}) {
            if (!mix && (!all || seed > quint32(seeds)))
                QTest::addRow("seed %u, laps and results as untouched", seed) << seed << true << known.value(seed) << false;
        }
        for (quint32 seed : {2u, 4u, 7u, 15u, 18u, 21u, 22u, 23u, 24u, 27u, 28u, 29u, 31u, 32u, 35u, 39u, 40u, 41u, 42u, 44u, 46u, 49u,
                             53u, 57u, 62u, 65u, 67u, 69u, 77u, 78u}) {
            if (!mix || !all || seed > quint32(seeds))
                QTest::addRow("seed %u, mixed steps, laps and results as untouched", seed) << seed << true << 0 << true;
        }
        for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
            QTest::addRow("seed %u", seed) << seed << all << (all && !mix ? known.value(seed) : 0) << mix;
    }
    void lapDeletedAndRestoredOverStreams()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, untouched);
        QFETCH(int, knownAt);
        QFETCH(bool, mixed);
        mixedSteps = mixed;
        // The rows always run are streams with pit laps not counted as laps.
        if (untouched && !qEnvironmentVariableIsSet("EDIT_UNTOUCHED"))
            pitLapsCounted = "none";
        QRandomGenerator rnd(seed);
        QRandomGenerator pick(seed + 7919);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        // The same stream without the deletes and restores: what the laps and results should be.
        VexoRun fresh;
        RecordingLink freshLink;
        fresh.setPlugin(&freshLink);
        fresh.setCarsList(&carMap);
        startRuns({&run, &fresh});
        // EDIT_REPORT set: the first payload difference of a stream printed and counted, not failed.
        const bool report = qEnvironmentVariableIsSet("EDIT_REPORT");
        static QMap<QString, int> counts;
        int ranked = 0;
        qint64 now = t0 + 3000;
        int skipped = 0;
        for (int step = 0; step < 200 / TestSupport::timeScale(); ++step) {
            QString name;
            if (!randomStep(rnd, {&run, &fresh}, now, name))
                continue;
            // EDIT_TRACE=id: that lap of the stream after every step.
            if (const RunLap *t = qEnvironmentVariableIsSet("EDIT_TRACE") ? fresh.findLapById(qEnvironmentVariableIntValue("EDIT_TRACE")) : nullptr)
                qInfo("trace step %d (%s): num %d ts %lld-%lld flags %d type %d sectors %d/%d time %d cum %d", step, qPrintable(name), t->lapNum,
                      t->lapStartTimestamp - t0, t->timestamp - t0, t->intLapFlags, t->intLapType, t->sectorsPassed, t->sectorsCount, t->lapTime, t->cumulativeTime);
            if (const RunLap *t = qEnvironmentVariableIsSet("EDIT_TRACE") ? fresh.findLapById(qEnvironmentVariableIntValue("EDIT_TRACE")) : nullptr) {
                QString o;
                for (const RunHit *h : t->hits)
                    o += QStringLiteral("%1@%2/%3 ").arg(h->laneId).arg(h->timestamp - t0).arg(h->transponderId);
                QString b;
                if (t->competitor) {
                    for (int k = 0; k < 3; ++k)
                        b += QStringLiteral("s%1:%2 ").arg(k).arg(t->competitor->best.sector(k).indexOf(const_cast<RunLap *>(t)));
                }
                qInfo("   hits %s best %s", qPrintable(o), qPrintable(b));
            }
            QList<RunLap *> track;
            for (RunLap *l : qAsConst(run.laps)) {
                if (l->isTrack() && !l->has(RunLap::DELETED) && l->competitor)
                    track.append(l);
            }
            if (track.isEmpty())
                continue;
            const RunLap *lap = track.at(int(pick.bounded(track.size())));
            // Only where the kart's laps form chains: in time order, a passing held by one lap
            // but a line passing ending one and opening the next, no two laps opening with the
            // same (the streams leave such forks: they are not what this test looks at).
            {
                const RunCompetitor *c = lap->competitor;
                QHash<const RunHit *, int> held;
                bool chained = true;
                for (int k = 0; k < c->trackLaps.size() && chained; ++k) {
                    const RunLap *l = c->trackLaps.at(k);
                    chained = k == 0 || c->trackLaps.at(k - 1)->timestamp <= l->timestamp;
                    for (int i = 0; i < l->hits.size() && chained; ++i) {
                        const RunHit *h = l->hits.at(i);
                        const int as = i == 0 && l->hits.size() > 1 && h->laneId == RunLine::SF ? 1 : (i + 1 == l->hits.size() ? 2 : 3);
                        const int was = held.value(h, 0);
                        chained = was == 0 || (was == 1 && as == 2) || (was == 2 && as == 1);
                        held.insert(h, was | as);
                    }
                }
                if (!chained) {
                    ++skipped;
                    continue;
                }
            }
            const int id = lap->lapId;
            QHash<const RunLap *, QList<RunHit *>> held;
            for (const RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : c->trackLaps)
                    held.insert(l, l->hits);
            }
            auto trace = [&](const char *when) {
                if (const RunLap *t = qEnvironmentVariableIsSet("EDIT_TRACE") ? run.findLapById(qEnvironmentVariableIntValue("EDIT_TRACE")) : nullptr)
                    qInfo("trace %s %d: num %d ts %lld-%lld flags %d type %d sectors %d/%d time %d car %d", when, id, t->lapNum,
                          t->lapStartTimestamp - t0, t->timestamp - t0, t->intLapFlags, t->intLapType, t->sectorsPassed, t->sectorsCount, t->lapTime, t->carId);
            };
            trace("before deleting");
            run.deleteLap(id);
            trace("after deleting");
            run.undeleteLap(QJsonObject{{"runLapId", id}});
            trace("after restoring");
            const QString where = QStringLiteral("seed %1 step %2 (%3), lap %4 deleted and restored").arg(seed).arg(step).arg(name).arg(id);
            int laps = 0;
            for (const RunCompetitor *c : qAsConst(run.competitors)) {
                for (const RunLap *l : c->trackLaps) {
                    ++laps;
                    if (l->hits != held.value(l) && qEnvironmentVariableIsSet("DBG37")) {
                        auto sh = [this](const QList<RunHit *> &hs) { QString o; for (auto *h : hs) o += QStringLiteral("%1@%2/%3 ").arg(h->laneId).arg(h->timestamp - t0).arg(h->transponderId); return o; };
                        qInfo("deleted lap %d hits %s", id, qPrintable(sh(lap->hits)));
                        for (const RunLap *x : c->trackLaps)
                            qInfo("  id%d n%d [%s] was [%s]", x->lapId, x->lapNum, qPrintable(sh(x->hits)), qPrintable(sh(held.value(x))));
                    }
                    if (l->hits != held.value(l))
                        QFAIL(qPrintable(QStringLiteral("%1: lap %2 (lap %3) holds other passings").arg(where).arg(l->lapId).arg(l->lapNum)));
                }
            }
            QCOMPARE(laps, held.size());
            if (!untouched)
                continue;
            // Nothing else moved either: the laps as shown and the results rows are the stream's.
            QStringList d = differencesPastRanking(run, fresh, QStringLiteral("untouched"), ranked);
            const QString rows = editedRowsDiffer(run, fresh);
            if (!rows.isEmpty())
                d << QStringLiteral("results: %1").arg(rows);
            // Whatever walk timed the laps last, each pit lap holds the lap before it's time driven.
            for (VexoRun *r : {&run, &fresh}) {
                const QString off = pitLapsOffTheirTimeDriven(*r);
                if (!off.isEmpty())
                    d << QStringLiteral("time driven (%1): %2").arg(r == &run ? QStringLiteral("edited") : QStringLiteral("untouched"), off);
            }
            if (d.isEmpty())
                continue;
            if (!report) {
                // Known for the stream with pit laps not counted as laps.
                const QByteArray pits = !pitLapsCounted.isEmpty() ? pitLapsCounted : qgetenv("EDIT_PIT_AS_LAP");
                if (knownAt > 0 && step == knownAt && (pits.isEmpty() || pits == "none"))
                    QEXPECT_FAIL("", "a known parting of the stream", Abort);
                QVERIFY2(false, qPrintable(QStringLiteral("%1: %2 differences, first %3").arg(where).arg(d.size()).arg(d.first())));
            }
            qInfo("%s: %s", qPrintable(where), qPrintable(d.join(QStringLiteral("\n    "))));
            // EDIT_DETAIL set: the laps of the competitor of the first difference, in both runs.
            if (qEnvironmentVariableIsSet("EDIT_DETAIL")) {
                int comp = d.first().startsWith(QLatin1String("lap ")) ? d.first().section(QLatin1Char(' '), 1, 1).section(QLatin1Char('/'), 0, 0).toInt()
                                                                              : d.first().section(QStringLiteral("(competitor "), 1).section(QLatin1Char(')'), 0, 0).toInt();
                if (qEnvironmentVariableIsSet("EDIT_COMP"))
                    comp = qEnvironmentVariableIntValue("EDIT_COMP");
                for (VexoRun *r : {&run, &fresh}) {
                    const RunCompetitor *c = r->competitors.value(comp);
                    for (const RunLap *l : c ? c->allLaps : QList<RunLap *>())
                        qInfo("  %s all: id %d num %d cmd %d ts %lld type %d flags %d cum %d time %d avg %d pilot %d/%d", r == &run ? "edited" : "fresh ", l->lapId, l->lapNum, l->lapCommand,
                              l->timestamp - t0, l->intLapType, l->intLapFlags, l->cumulativeTime, l->lapTime, l->avgLapTime, l->pilotId, l->changingPilotId);
                }
                for (VexoRun *r : {&run, &fresh}) {
                    for (const QJsonValue &v : r->lapsJson(0, false).value(QStringLiteral("laps")).toArray()) {
                        QJsonObject o = v.toObject();
                        if (o.value(QStringLiteral("competitorId")).toInt() != comp)
                            continue;
                        qInfo("  %s id %d num %d cur %d cmd %d ts %lld-%lld time %d type %d flags %s sectors %s pos %d", r == &run ? "edited" : "fresh ",
                              o.value(QStringLiteral("lapId")).toInt(), o.value(QStringLiteral("lapNum")).toInt(), o.value(QStringLiteral("currentLapNum")).toInt(),
                              o.value(QStringLiteral("lapCommand")).toInt(), qint64(o.value(QStringLiteral("lapStartTimestamp")).toDouble()) - t0,
                              qint64(o.value(QStringLiteral("timestamp")).toDouble()) - t0, o.value(QStringLiteral("lapTime")).toInt(),
                              o.value(QStringLiteral("intLapType")).toInt(), qPrintable(text(o.value(QStringLiteral("lapFlags")))),
                              qPrintable(text(o.value(QStringLiteral("sectors")))), o.value(QStringLiteral("lapPosition")).toInt());
                    }
                }
            }
            QSet<QString> fields;
            for (const QString &x : qAsConst(d))
                fields << (x.startsWith(QLatin1String("results")) ? QStringLiteral("results") : x.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(' '), -1));
            for (const QString &f : qAsConst(fields))
                ++counts[f];
            ++counts[QStringLiteral("(streams parted)")];
            break;
        }
        if (skipped > 0)
            qInfo("seed %u: %d steps left out, laps of a kart not in chains", seed, skipped);
        if (report && seed == quint32(seedsOr(40))) {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                qInfo("%s %d", qPrintable(it.key()), it.value());
        }
    }

    void lapTheClientDropped_sentAgain_data()
    {
        QTest::addColumn<bool>("byFullList");
        QTest::newRow("listed in an update's deleted laps") << false;
        QTest::newRow("left out of a full list") << true;
    }
    void lapTheClientDropped_sentAgain()
    {
        QFETCH(bool, byFullList);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        startRuns({&run});
        for (int i = 1; i <= 3; ++i)
            feed(run, t0 + 3000 + i * 30000, RunLine::SF, 101);
        LapLog log;
        int seen = link.calls.size();
        run.lapsJson(0, true);
        RunLap *lap = run.competitors.value(1)->trackLaps.at(1);
        const int at = run.laps.indexOf(lap);
        QVERIFY(at >= 0);
        if (byFullList) {
            // The run without it for the time of one full list, then with it again as it was.
            run.laps.removeAt(at);
            run.lapsJson(0, true);
            run.laps.insert(at, lap);
        } else {
            run.deletedLaps.append(lap);
            run.lapsJson(1, true);
        }
        log.applyFrom(link, seen);
        QVERIFY(!log.laps.contains(lap->lapId));
        run.markLapUpdated(lap);
        run.lapsJson(1, true);
        run.clearLapMarks();
        log.applyFrom(link, seen);
        compareLaps(log.laps, byId(run.lapsJson(0, false).value(QStringLiteral("laps")).toArray()), QStringLiteral("merged updates"));
    }

    // The end of a recovery sends its full list again with the laps marked since rebuilt: what
    // the client then holds of those is what a later update is weighed against.
    void lapRebuiltByResend_sentWhenChangedBack()
    {
        VexoRun live;
        live.setCarsList(&carMap);
        JournalTap journal(&live);
        startRuns({&live});
        // Lap 3 the slowest: never a best lap, its type bits stay as the full list sent them.
        qint64 t = t0 + 3000;
        for (int ms : {30000, 29000, 33000, 31000})
            feed(live, t += ms, RunLine::SF, 101);
        VexoRun restored;
        RecordingLink link;
        restored.setPlugin(&link);
        restored.setCarsList(&carMap);
        int seen = link.calls.size();
        replayJournal(restored, journal.lines());
        RunLap *lap = nullptr;
        for (RunLap *l : restored.competitors.value(1)->trackLaps) {
            if (l->lapNum == 3 && l->isComplete)
                lap = l;
        }
        QVERIFY(lap && lap->lapTime == 33000);
        const int pilot = lap->pilotId;
        // Shown with another pilot when the list is sent again (set here by hand: the rebuild
        // is what is looked at), then with the one it had.
        lap->pilotId = 602;
        restored.markLapUpdated(lap);
        const QJsonObject resent = restored.resendFullLaps(true);
        QCOMPARE(resent.value(QStringLiteral("reloadAll")).toBool(), true);
        restored.clearLapMarks();
        lap->pilotId = pilot;
        restored.markLapUpdated(lap);
        restored.lapsJson(1, true);
        restored.clearLapMarks();
        LapLog log;
        log.applyFrom(link, seen);
        QCOMPARE(log.laps.value(lap->lapId).value(QStringLiteral("pilotId")).toInt(), pilot);
        compareLaps(log.laps, byId(restored.lapsJson(0, false).value(QStringLiteral("laps")).toArray()), QStringLiteral("merged updates"));
    }

    // A stint's pilot set again to the pilot it has: no lap shows anything else, none is sent
    // (every lap of the stint when every touched lap is listed and every listed lap sent).
    void pilotSetAgain_sendsNoTrackLap_data()
    {
        QTest::addColumn<bool>("listEvery");
        QTest::addColumn<bool>("dropUnchanged");
        QTest::newRow("changed laps listed") << false << true;
        QTest::newRow("every touched lap listed, unchanged ones left out") << true << true;
        QTest::newRow("changed laps listed, every listed lap sent") << false << false;
        QTest::newRow("every touched lap listed and sent") << true << false;
    }
    void pilotSetAgain_sendsNoTrackLap()
    {
        QFETCH(bool, listEvery);
        QFETCH(bool, dropUnchanged);
        VexoRun run;
        run.results().dropUnchangedLaps = dropUnchanged;
        RecordingLink link;
        run.setPlugin(&link);
        run.startRun(oneTeamRun(t0), QJsonObject());
        qint64 t = t0 + 5000;
        for (int i = 0; i < 4; ++i)
            feed(run, t += 30000, RunLine::SF, 505);
        run.setPendingPilotChange(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}});
        feed(run, t + 10000, RunLine::PitIn, 505);
        feed(run, t + 40000, RunLine::PitOut, 505);
        t += 60000;
        for (int i = 0; i < 4; ++i)
            feed(run, t += 30000, RunLine::SF, 505);
        RunCompetitor *team = run.competitors.value(50);
        team->editShown.listEveryTouchedLap = listEvery;
        const RunLap *lap = team->trackLaps.at(team->trackLaps.size() - 2);
        QCOMPARE(lap->pilotId, 502);
        const int sent = link.named(RunEvent::runUpdated()).size();
        run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}, {"lapId", lap->lapId}});
        QCOMPARE(link.named(RunEvent::runUpdated()).size(), sent + 1);
        int trackLaps = 0;
        for (const QJsonValue &v : link.lastSignal(RunEvent::runUpdated()).value(QStringLiteral("laps")).toArray()) {
            const QJsonArray type = v.toObject().value(QStringLiteral("lapType")).toArray();
            trackLaps += !type.contains(QStringLiteral("PITIN")) && !type.contains(QStringLiteral("PITOUT"));
        }
        if (listEvery && !dropUnchanged)
            QVERIFY(trackLaps >= 3);
        else
            QCOMPARE(trackLaps, 0);
        // Another pilot: the stint's laps are sent with it.
        run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 501}, {"lapId", lap->lapId}});
        int withNewPilot = 0;
        for (const QJsonValue &v : link.lastSignal(RunEvent::runUpdated()).value(QStringLiteral("laps")).toArray())
            withNewPilot += v.toObject().value(QStringLiteral("pilotId")).toInt() == 501;
        QVERIFY(withNewPilot >= 3);
    }
};

QTEST_GUILESS_MAIN(TestEditUpdates)
#include "tst_editupdates.moc"
