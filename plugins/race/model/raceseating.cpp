// Seating of the runs: karts, seat moves, combining, sorting, seating racers.
#include "raceseating.h"

#include "racejson.h"
#include "raceroster.h"
#include "raceruns.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>

using namespace RaceJson;

namespace {

// Clears only who sits here; the kart's own fields, such as carId and num, stay along with
// startPos. The competitorId of -1 is what freeSeats looks for, and what removeEmpty, combine and
// seatRacers treat as nobody.
void emptySeat(QJsonObject &seat)
{
    seat.insert(QStringLiteral("competitorId"), -1);
    seat.insert(QStringLiteral("pilotId"), -1);
    seat.insert(QStringLiteral("clientId"), -1);
    seat.insert(QStringLiteral("name"), QString());
}

bool hasKart(const QJsonObject &seat)
{
    return intOf(seat, QStringLiteral("carId")) != -1;
}

// Digits are joined across whatever stands between them: "A1-2" gives "12".
QString digitsOf(const QString &text)
{
    QString d;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d.append(c);
    }
    return d;
}

// Compares two digit strings by their value, whatever their length.
int compareByValue(const QString &a, const QString &b)
{
    // The last digit is never skipped, so "000" compares as "0". With leading zeros gone the
    // longer string is the larger number and equal lengths compare as text: "007" against "12" is
    // "7" against "12", so -1. Nothing is converted to an integer, so a long number cannot
    // overflow.
    int ia = 0;
    while (ia < a.size() - 1 && a.at(ia) == QLatin1Char('0'))
        ++ia;
    int ib = 0;
    while (ib < b.size() - 1 && b.at(ib) == QLatin1Char('0'))
        ++ib;
    const QStringRef va = a.midRef(ia);
    const QStringRef vb = b.midRef(ib);
    if (va.size() != vb.size())
        return va.size() < vb.size() ? -1 : 1;
    return va.compare(vb);
}

QString conflictSide(const QString &num, const QString &name)
{
    return num.isEmpty() ? name : num + QStringLiteral(" - ") + name;
}

// A seat dropped from another run's seating: its fields carry a "src" prefix.
const KeyPairs kDroppedSeat{{"carId", "srcCarId"}, {"competitorId", "srcCompetitorId"}, {"model", "srcModel"},
                            {"name", "srcName"}, {"transponderId", "srcTransponderId"}, {"num", "srcNum"},
                            {"clientId", "srcClientId"}};

// The seats at rows that have a kart emptied; the seats as they were come back marked with
// their run, so the run's results can be taken from their racers.
QJsonArray emptySeatsAside(QJsonArray &preset, const QList<int> &rows, int raceRunId)
{
    QJsonArray aside;
    for (int row : rows) {
        if (row < 0 || row >= preset.size())
            continue;
        QJsonObject seat = preset.at(row).toObject();
        if (!hasKart(seat))
            continue;
        // The copy must be taken before emptySeat, or the racer would be lost from it. The
        // raceRunId goes into this copy only, not into the seat that stays in the run.
        QJsonObject before = seat;
        before.insert(QStringLiteral("raceRunId"), raceRunId);
        aside.append(before);
        emptySeat(seat);
        preset.replace(row, seat);
    }
    return aside;
}

// A key the source lacks is removed from the target, so a seat does not keep a value of its former
// holder next to the new one's.
void copyKey(QJsonObject &to, const QString &key, const QJsonObject &from, const QString &srcKey)
{
    if (from.contains(srcKey))
        to.insert(key, from.value(srcKey));
    else
        to.remove(key);
}

QJsonArray toArray(const QVector<QJsonValue> &values)
{
    QJsonArray out;
    for (const QJsonValue &v : values)
        out.append(v);
    return out;
}

} // namespace

RaceSeating::RaceSeating(RaceRuns &runs, const RaceRoster &roster)
    : mRuns(runs)
    , mRoster(roster)
{
}

// Orders by the digits in the number alone. A number without digits comes before those with digits
// in both directions, as these tests run before descending is looked at; two without digits are
// equal. Equal values fall back to text order, so "07" comes before "7" when ascending. Equal
// numbers must give false, as std::stable_sort needs a strict order.
bool RaceSeating::numLess(const QString &a, const QString &b, bool descending)
{
    const QString da = digitsOf(a);
    const QString db = digitsOf(b);
    if (da.isEmpty())
        return !db.isEmpty();
    if (db.isEmpty())
        return false;
    int c = compareByValue(da, db);
    if (c == 0)
        c = QString::compare(da, db);
    if (c == 0)
        return false;
    return descending ? c > 0 : c < 0;
}

// Each group takes its share of what is left, rounded up, so the larger groups come first and
// sizes differ by one at most: 10 in 4 groups gives 3, 3, 2, 2. With fewer racers than groups the
// last ones get 0, and with no groups the list is empty. The division is done in doubles because
// integer division would round down before ceil.
QList<int> RaceSeating::distributionSizes(int n, int groups)
{
    QList<int> sizes;
    int remaining = n;
    for (int k = groups; k >= 1; --k) {
        const int size = int(std::ceil(double(remaining) / double(k)));
        sizes.append(size);
        remaining -= size;
    }
    return sizes;
}

void RaceSeating::addCars(const QJsonObject &cars, int raceRunId)
{
    // Karts always go to the end of the seating.
    if (cars.value(QStringLiteral("content")) != QJsonValue(QStringLiteral("cars")))
        return;
    mRuns.editSeats(raceRunId, [&cars](QJsonObject &, QJsonArray &preset) {
        for (const QJsonValue &kv : cars.value(QStringLiteral("cars")).toArray()) {
            QJsonObject kart = kv.toObject();
            bool present = false;
            // The search covers karts appended earlier in this same loop, so a kart listed twice
            // in one drop is added once.
            for (const QJsonValue &sv : qAsConst(preset)) {
                if (sv.toObject().value(QStringLiteral("carId")) == kart.value(QStringLiteral("carId"))) {
                    present = true;
                    break;
                }
            }
            if (present)
                continue;
            // The same key RaceRuns::add takes off a seat with a kart.
            kart.remove(QStringLiteral("transponderId"));
            preset.append(kart);
        }
    });
}

// Takes exactly one seat, with its present row in srcIndex. With the "alt" modifier just the
// occupant moves and both karts stay in their rows; otherwise the whole seat moves. The result
// tells only that one seat was given: rows out of range or an unknown run still return true.
bool RaceSeating::moveSeat(const QJsonObject &seats, int dropRow, int raceRunId)
{
    const QJsonArray moved = seats.value(RaceRuns::seatsKey()).toArray();
    if (moved.size() != 1)
        return false;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        const int src = intOf(moved.first().toObject(), QStringLiteral("srcIndex"));
        const bool inside = src >= 0 && src < preset.size();
        if (seats.value(QStringLiteral("modifier")) == QJsonValue(QStringLiteral("alt"))) {
            // Onto its own seat it would end up emptied: leave the seat as it is.
            if (inside && dropRow >= 0 && dropRow < preset.size() && dropRow != src) {
                QJsonObject from = preset.at(src).toObject();
                QJsonObject to = preset.at(dropRow).toObject();
                // These are the fields emptySeat clears, so they have to be copied before it runs.
                // The former occupant of the target row is overwritten, not swapped back.
                for (const QString &key : {QStringLiteral("competitorId"), QStringLiteral("name"),
                                           QStringLiteral("pilotId"), QStringLiteral("clientId")})
                    copyKey(to, key, from, key);
                emptySeat(from);
                preset.replace(dropRow, to);
                preset.replace(src, from);
            }
        } else if (inside) {
            // The drop row counts with the seat already out: of A B C D, source 0 and drop row 2
            // gives B C A D. A drop row outside the list puts the seat at the end.
            const QJsonValue seat = preset.takeAt(src);
            if (dropRow < 0 || dropRow > preset.size())
                preset.append(seat);
            else
                preset.insert(dropRow, seat);
        }
    });
    return true;
}

// Returns the seats as they were before the call. Other content than "preset" leaves the run as it
// is, and an unknown run gives an empty array.
QJsonArray RaceSeating::replace(const QJsonObject &seats, int raceRunId)
{
    if (seats.value(QStringLiteral("content")) != QJsonValue(QStringLiteral("preset")))
        return mRuns.seats(raceRunId);
    QJsonArray previous;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        previous = preset;
        preset = QJsonArray();
        for (const QJsonValue &v : seats.value(RaceRuns::seatsKey()).toArray()) {
            // Each seat is built from nothing but the prefixed fields in kDroppedSeat. A pilotId
            // or startPos does not come along; combine copies those two with pairs of its own.
            QJsonObject seat;
            copyPresent(seat, v.toObject(), kDroppedSeat);
            preset.append(seat);
        }
    });
    return previous;
}

// Works in three steps whose order matters: the optional reset frees the run's seats, the merge
// fills them by kart or appends new ones, and the optional sort comes last so that it also places
// what the merge brought. The merge never puts out a racer who holds a seat; such a clash becomes
// a line in msg.
QJsonObject RaceSeating::combine(const QJsonObject &request, int raceRunId)
{
    QString msg;
    QJsonArray removed;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        if (boolOf(request, QStringLiteral("resetPreset"))) {
            QJsonArray kept;
            for (const QJsonValue &v : qAsConst(preset)) {
                QJsonObject seat = v.toObject();
                // A reset drops seats without a kart altogether and keeps the others empty. Their
                // startPos goes too, as emptySeat leaves it and the old grid order would otherwise
                // reach the sort below.
                if (!hasKart(seat))
                    continue;
                emptySeat(seat);
                seat.remove(QStringLiteral("startPos"));
                kept.append(seat);
            }
            preset = kept;
        }
        if (request.value(QStringLiteral("content")) == QJsonValue(QStringLiteral("preset"))) {
            for (const QJsonValue &v : request.value(RaceRuns::seatsKey()).toArray()) {
                const QJsonObject src = v.toObject();
                int target = -1;
                for (int i = 0; i < preset.size(); ++i) {
                    const QJsonObject seat = preset.at(i).toObject();
                    // Without the hasKart test a source with srcCarId -1 would match some seat
                    // that has no kart. As it is, such a source always gets a new seat at the end.
                    if (hasKart(seat) && seat.value(QStringLiteral("carId")) == src.value(QStringLiteral("srcCarId"))) {
                        target = i;
                        break;
                    }
                }
                if (target >= 0) {
                    QJsonObject seat = preset.at(target).toObject();
                    // Holds the seat as it was before the merge, so it must be appended ahead of
                    // the copies below.
                    removed.append(seat);
                    if (intOf(seat, QStringLiteral("competitorId")) < 0) {
                        copyKey(seat, QStringLiteral("competitorId"), src, QStringLiteral("srcCompetitorId"));
                        copyKey(seat, QStringLiteral("name"), src, QStringLiteral("srcName"));
                        copyKey(seat, QStringLiteral("pilotId"), src, QStringLiteral("srcPilotId"));
                        copyKey(seat, QStringLiteral("startPos"), src, QStringLiteral("startPos"));
                        copyKey(seat, QStringLiteral("clientId"), src, QStringLiteral("srcClientId"));
                        preset.replace(target, seat);
                    } else {
                        const int srcId = intOf(src, QStringLiteral("srcCompetitorId"));
                        // A source without a racer, or with the racer who already sits here, is no
                        // clash. Otherwise source 5 Ann on the seat of 8 Bob adds " 5 - Ann -> 8 -
                        // Bob " and a line break.
                        if (srcId >= 0 && srcId != intOf(seat, QStringLiteral("competitorId"))) {
                            // Both sides go into one arg call, so a "%2" inside the first name is
                            // not taken for a placeholder.
                            msg += QStringLiteral(" %1 -> %2 \n")
                                       .arg(conflictSide(strOf(src, QStringLiteral("srcNum")), strOf(src, QStringLiteral("srcName"))),
                                            conflictSide(strOf(seat, QStringLiteral("num")), strOf(seat, QStringLiteral("name"))));
                        }
                    }
                } else {
                    QJsonObject seat;
                    copyPresent(seat, src, kDroppedSeat);
                    copyPresent(seat, src, {{"pilotId", "srcPilotId"}, {"startPos", "startPos"}});
                    preset.append(seat);
                }
            }
        }
        if (boolOf(request, QStringLiteral("sortByStartPos"))) {
            QVector<QJsonValue> seats(preset.begin(), preset.end());
            // A startPos that reads as -1 goes last: 3, -1, 1 becomes 1, 3, -1. Testing pa first
            // makes two such seats equal, so the stable sort keeps them in their present order.
            std::stable_sort(seats.begin(), seats.end(), [](const QJsonValue &a, const QJsonValue &b) {
                const int pa = intOf(a.toObject(), QStringLiteral("startPos"));
                const int pb = intOf(b.toObject(), QStringLiteral("startPos"));
                if (pa == -1)
                    return false;
                if (pb == -1)
                    return true;
                return pa < pb;
            });
            preset = toArray(seats);
        }
    });
    return QJsonObject{{QStringLiteral("msg"), msg}, {QStringLiteral("removedCompetitors"), removed}};
}

QJsonArray RaceSeating::clear(const QList<int> &rows, int raceRunId)
{
    QJsonArray aside;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        aside = emptySeatsAside(preset, rows, raceRunId);
    });
    return aside;
}

QJsonArray RaceSeating::clearAll(int raceRunId)
{
    QJsonArray aside;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        QList<int> rows;
        for (int row = 0; row < preset.size(); ++row)
            rows.append(row);
        aside = emptySeatsAside(preset, rows, raceRunId);
    });
    return aside;
}

// Takes whole seats out, with or without a kart, unlike clear, which only empties those with one.
// They come back marked with their run, the highest row first.
QJsonArray RaceSeating::remove(const QList<int> &rows, int raceRunId)
{
    QJsonArray taken;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        // The set drops repeated rows, as a repeat would take out the seat that moved into the
        // gap. Going from the highest row down keeps the remaining row numbers valid: taking row 1
        // before row 3 would make 3 point at the former row 4.
        QList<int> sorted = QSet<int>(rows.begin(), rows.end()).values();
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        for (int row : qAsConst(sorted)) {
            if (row < 0 || row >= preset.size())
                continue;
            QJsonObject seat = preset.takeAt(row).toObject();
            seat.insert(QStringLiteral("raceRunId"), raceRunId);
            taken.append(seat);
        }
    });
    return taken;
}

// Drops each seat without a racer together with its kart. False means only that the run does not
// exist, not that nothing was dropped.
bool RaceSeating::removeEmpty(int raceRunId)
{
    return mRuns.editSeats(raceRunId, [](QJsonObject &, QJsonArray &preset) {
        QJsonArray kept;
        for (const QJsonValue &v : qAsConst(preset)) {
            if (intOf(v.toObject(), QStringLiteral("competitorId")) >= 0)
                kept.append(v);
        }
        preset = kept;
    });
}

// The walk goes over all runs, but the lambda returns false for other ids, so those are not
// written back. A known dataId returns true even when no run has the id.
bool RaceSeating::sort(const QString &dataId, int raceRunId, int order)
{
    const bool byNum = dataId == QLatin1String("NUM");
    const bool byName = dataId == QLatin1String("NAME");
    if (!byNum && !byName)
        return false;
    const bool descending = order != 0;
    const QJsonValue id(raceRunId);
    mRuns.editEachRunSeats([&](QJsonObject &run, QJsonArray &preset) {
        if (run.value(QStringLiteral("raceRunId")) != id)
            return false;
        QVector<QJsonValue> seats(preset.begin(), preset.end());
        if (byNum) {
            // The run here is a copy that editEachRunSeats stores once the lambda returns true, so
            // these two keys are saved with the seats. A sort by name leaves them as they were.
            run.insert(QStringLiteral("lastSortData"), QStringLiteral("NUM"));
            run.insert(QStringLiteral("lastSortOrder"), order);
            std::stable_sort(seats.begin(), seats.end(), [descending](const QJsonValue &a, const QJsonValue &b) {
                return numLess(strOf(a.toObject(), QStringLiteral("num")), strOf(b.toObject(), QStringLiteral("num")), descending);
            });
        } else {
            std::stable_sort(seats.begin(), seats.end(), [descending](const QJsonValue &a, const QJsonValue &b) {
                const QString na = strOf(a.toObject(), QStringLiteral("name"));
                const QString nb = strOf(b.toObject(), QStringLiteral("name"));
                // Seats without a name go last in both directions, whereas numLess puts numbers
                // without digits first. Testing na first makes two unnamed seats equal.
                if (na.isEmpty())
                    return false;
                if (nb.isEmpty())
                    return true;
                const int c = QString::compare(na, nb, Qt::CaseSensitive);
                return descending ? c > 0 : c < 0;
            });
        }
        preset = toArray(seats);
        return true;
    });
    return true;
}

// Works in two ways. A negative startRow adds seats without a kart at the end for those who have
// none yet; any other row fills seats that already have a kart, from that row on. A random drop
// sets the row to 0, so it always takes the second way.
void RaceSeating::seatRacers(const QJsonObject &drop, int startRow, int raceRunId)
{
    const QJsonArray racers = drop.value(QStringLiteral("racers")).toArray();
    const bool random = drop.value(QStringLiteral("seatsVariant")) == QJsonValue(QStringLiteral("random"));
    if (random)
        startRow = 0;
    mRuns.editSeats(raceRunId, [&](QJsonObject &, QJsonArray &preset) {
        // Reads the seats as they are at the moment of the call, including those added earlier in
        // the same drop, so a competitor listed twice does not get two seats.
        auto seatHolding = [&preset](int competitorId) {
            for (int i = 0; i < preset.size(); ++i) {
                if (intOf(preset.at(i).toObject(), QStringLiteral("competitorId")) == competitorId)
                    return i;
            }
            return -1;
        };

        if (startRow < 0) {
            for (const QJsonValue &v : racers) {
                const QJsonObject item = v.toObject();
                const int teamId = intOf(item, QStringLiteral("teamId"));
                const int transponder = intOf(item, QStringLiteral("transponderId"));
                if (teamId == -1 && transponder == -1)
                    continue;
                if (teamId != -1) {
                    // A team's seat carries the team's id as competitorId. When the team is seated
                    // already only its pilot changes; a team the roster does not know is passed
                    // over.
                    const int held = seatHolding(teamId);
                    if (held >= 0) {
                        QJsonObject seat = preset.at(held).toObject();
                        seat.insert(QStringLiteral("name"), strOf(item, QStringLiteral("name")));
                        seat.insert(QStringLiteral("pilotId"), intOf(item, QStringLiteral("pilotId")));
                        seat.insert(QStringLiteral("clientId"), intOf(item, QStringLiteral("clientId")));
                        preset.replace(held, seat);
                    } else if (mRoster.teamIndex(teamId) >= 0) {
                        const QJsonObject team = mRoster.team(teamId);
                        preset.append(QJsonObject{{QStringLiteral("competitorId"), teamId},
                                                  {QStringLiteral("teamId"), teamId},
                                                  {QStringLiteral("transponderId"), team.value(QStringLiteral("transponderId"))},
                                                  {QStringLiteral("num"), team.value(QStringLiteral("num"))},
                                                  {QStringLiteral("pilotId"), intOf(item, QStringLiteral("pilotId"))},
                                                  {QStringLiteral("name"), strOf(item, QStringLiteral("name"))}});
                    }
                    continue;
                }
                const int id = intOf(item, QStringLiteral("competitorId"));
                if (id == -1 || seatHolding(id) >= 0)
                    continue;
                const QJsonObject racer = mRoster.racer(id);
                if (racer.isEmpty())
                    continue;
                // The number, name and transponder come from the roster's record, not from the
                // dropped item, and carId -1 marks the seat as having no kart.
                preset.append(QJsonObject{{QStringLiteral("carId"), -1},
                                          {QStringLiteral("competitorId"), id},
                                          {QStringLiteral("transponderId"), racer.value(QStringLiteral("transponderId"))},
                                          {QStringLiteral("num"), racer.value(QStringLiteral("num"))},
                                          {QStringLiteral("name"), racer.value(QStringLiteral("name"))},
                                          {QStringLiteral("clientId"), racer.value(QStringLiteral("clientId"))}});
            }
            return;
        }
        QVector<int> candidates;
        // A single racer takes exactly the row dropped on, even from someone sitting there,
        // provided the row has a kart. Several racers only fill free kart seats from startRow
        // down, so nobody is put out.
        if (racers.size() == 1) {
            if (startRow < preset.size() && hasKart(preset.at(startRow).toObject()))
                candidates.append(startRow);
        } else {
            for (int i = startRow; i < preset.size(); ++i) {
                const QJsonObject seat = preset.at(i).toObject();
                if (hasKart(seat) && intOf(seat, QStringLiteral("competitorId")) < 0)
                    candidates.append(i);
            }
        }
        if (random && candidates.size() > 1) {
            std::random_device source;
            std::mt19937 generator(source());
            // Swapping each entry with one at or before its own place gives every order the same
            // chance. The seats are shuffled, not the racers, so the loop below can still pair
            // them by index.
            for (int i = 1; i < candidates.size(); ++i) {
                std::uniform_int_distribution<int> pick(0, i);
                std::swap(candidates[i], candidates[pick(generator)]);
            }
        }
        // Racers beyond the number of candidate seats are left unseated.
        for (int i = 0; i < racers.size() && i < candidates.size(); ++i) {
            const QJsonObject item = racers.at(i).toObject();
            const int id = intOf(item, QStringLiteral("competitorId"));
            const int held = seatHolding(id);
            // Someone already seated stays there, and the candidate paired with them is skipped
            // too: with A seated and free rows 2 and 3, dropping A and B puts B in row 3 and
            // leaves row 2 free. The id test is needed because looking for -1 would find an empty
            // seat.
            if (id >= 0 && held >= 0) {
                if (intOf(item, QStringLiteral("teamId")) == id) {
                    QJsonObject seat = preset.at(held).toObject();
                    seat.insert(QStringLiteral("name"), strOf(item, QStringLiteral("name")));
                    seat.insert(QStringLiteral("pilotId"), intOf(item, QStringLiteral("pilotId")));
                    preset.replace(held, seat);
                }
                continue;
            }
            QJsonObject seat = preset.at(candidates.at(i)).toObject();
            // Only the occupant's fields are written; carId and num stay those of the kart.
            seat.insert(QStringLiteral("competitorId"), id);
            seat.insert(QStringLiteral("name"), strOf(item, QStringLiteral("name")));
            seat.insert(QStringLiteral("pilotId"), intOf(item, QStringLiteral("pilotId")));
            seat.insert(QStringLiteral("clientId"), intOf(item, QStringLiteral("clientId")));
            preset.replace(candidates.at(i), seat);
        }
    });
}

// Builds a view for showing: the seats are copies and nothing goes back into the run. An unknown
// run gives an empty object, without the "content" key.
QJsonObject RaceSeating::runSeats(int raceRunId, bool teamAndPilotNames) const
{
    const int i = mRuns.index(raceRunId);
    if (i < 0)
        return QJsonObject();
    QJsonArray seats = mRuns.at(i).value(RaceRuns::seatsKey()).toArray();
    const bool hasTeams = !mRoster.teams().isEmpty();
    for (int row = 0; row < seats.size(); ++row) {
        QJsonObject seat = seats.at(row).toObject();
        if (hasTeams) {
            // A race with teams may still seat its racers one by one (the distribution does): such
            // a seat holds a racer, whose name is the seat's own.
            const int held = intOf(seat, QStringLiteral("competitorId"));
            // Decided by the roster on each call, not by what the seat has stored. If team 1000000
            // exists, a seat held by 1000000 gets that teamId, while one held by 12, with no such
            // team, gets -1. This has to come before the naming below, which goes by teamId.
            seat.insert(QStringLiteral("teamId"), held != -1 && !mRoster.team(held).isEmpty() ? held : -1);
        }
        seat.insert(QStringLiteral("pos"), row + 1);
        if (intOf(seat, QStringLiteral("competitorId")) >= 0)
            seat.insert(QStringLiteral("sourceSet"), true);
        const int teamId = intOf(seat, QStringLiteral("teamId"));
        if (teamId != -1) {
            const QString pilot = strOf(mRoster.racer(intOf(seat, QStringLiteral("pilotId"))), QStringLiteral("name"));
            const QString team = strOf(mRoster.team(teamId), QStringLiteral("name"));
            seat.insert(QStringLiteral("name"), teamAndPilotNames ? team + QStringLiteral(" - ") + pilot : team);
        }
        seats.replace(row, seat);
    }
    return QJsonObject{{QStringLiteral("content"), QStringLiteral("cars")}, {QStringLiteral("cars"), seats}};
}

// Seats without a kart count as well, and -1 stands for no run.
QJsonArray RaceSeating::freeSeats(int raceRunId) const
{
    QJsonArray out;
    if (raceRunId == -1)
        return out;
    for (const QJsonValue &v : mRuns.seats(raceRunId)) {
        if (intOf(v.toObject(), QStringLiteral("competitorId")) == -1)
            out.append(v);
    }
    return out;
}

QJsonObject RaceSeating::seatAt(int raceRunId, int row) const
{
    const QJsonArray preset = mRuns.seats(raceRunId);
    return row >= 0 && row < preset.size() ? preset.at(row).toObject() : QJsonObject();
}

// Touches just the first seat of the competitor in each run. When onlyWithoutKart is set and that
// seat has a kart, the run is left alone and its later seats are not looked at.
void RaceSeating::writeSeatCopies(int competitorId, const QString &key, const QJsonValue &value, bool onlyWithoutKart)
{
    mRuns.editEachRunSeats([&](QJsonObject &, QJsonArray &preset) {
        for (int s = 0; s < preset.size(); ++s) {
            QJsonObject seat = preset.at(s).toObject();
            if (intOf(seat, QStringLiteral("competitorId")) != competitorId)
                continue;
            if (onlyWithoutKart && hasKart(seat))
                return false;
            seat.insert(key, value);
            preset.replace(s, seat);
            return true;
        }
        return false;
    });
}

// Replaces all that follows the first separator: "A - B" with the name "C" becomes "A - C", and so
// does "A - B - D". A seat name without the separator stays as it is, and runs with no changed
// seat are not written back.
void RaceSeating::renameTeamSeats(int teamId, const QString &name)
{
    const QString sep = QStringLiteral(" - ");
    mRuns.editEachRunSeats([&](QJsonObject &, QJsonArray &preset) {
        bool changed = false;
        for (int s = 0; s < preset.size(); ++s) {
            QJsonObject seat = preset.at(s).toObject();
            if (intOf(seat, QStringLiteral("competitorId")) != teamId)
                continue;
            const QStringList parts = strOf(seat, QStringLiteral("name")).split(sep);
            if (parts.size() < 2)
                continue;
            seat.insert(QStringLiteral("name"), parts.first() + sep + name);
            preset.replace(s, seat);
            changed = true;
        }
        return changed;
    });
}
