// Penalties set by the officials and points assigned by a race's points scheme.
#include "vexorun.h"

#include "lapvaneclock.h"

#include <QJsonDocument>

namespace {
// A number or a numeric text, as a whole number; anything else counts as 0.
qint64 wholeNumber(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return n;
        const double d = t.toDouble(&ok);
        if (ok)
            return qint64(d);
    }
    return 0;
}
} // namespace

void VexoRun::setPenalty(const QJsonObject &penalty)
{
    stintsChangedAll();
    // Journaled even for an unknown competitor, so a replay does exactly the same. A comment's
    // time goes with it, so a replay does not date the comment at the replay.
    const QString commentTimeKey = QStringLiteral("commentAddedAtMs");
    const bool withComment = !penalty.value(QStringLiteral("comment")).toString().isEmpty();
    const QDateTime commentTime = penalty.contains(commentTimeKey)
        ? QDateTime::fromMSecsSinceEpoch(qint64(penalty.value(commentTimeKey).toDouble())).toLocalTime()
        : LapvaneClock::currentDateTime();
    if (journalOpen()) {
        QJsonObject line = penalty;
        if (withComment)
            line.insert(commentTimeKey, double(commentTime.toMSecsSinceEpoch()));
        journal(QStringLiteral("SETPENALTY:") + QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    }
    const int id = penalty.value(QStringLiteral("competitorId")).toInt(-1);
    if (RunCompetitor *c = competitors.value(id, nullptr)) {
        QJsonObject normalised = penalty;
        normalised.insert(QStringLiteral("penaltyValue"),
                          double(wholeNumber(penalty.value(QStringLiteral("penaltyValue")))));
        c->setPenalty(normalised);
    }
    const QString comment = penalty.value(QStringLiteral("comment")).toString();
    if (!comment.isEmpty()) {
        addComment(comment, commentTime, false);
        commentsJson(true);
    }
    calculateResults(true, QList<int>(), true);
    if (fromArchive)
        modified = true;
}

void VexoRun::assignPoints(const QJsonObject &data)
{
    bool changed = false;
    const QJsonArray assigned = data.value(QStringLiteral("assignedPoints")).toArray();
    for (const QJsonValue &v : assigned) {
        const QJsonObject e = v.toObject();
        const int id = e.value(QStringLiteral("competitorId")).toInt(-1);
        RunCompetitor *c = id != -1 ? competitors.value(id, nullptr) : nullptr;
        if (!c)
            continue;
        c->points = e.value(QStringLiteral("points")).toDouble(0);
        changed = true;
    }
    if (data.contains(QStringLiteral("bestLapPoints"))) {
        const double extra = data.value(QStringLiteral("bestLapPoints")).toDouble(0);
        const int id = data.value(QStringLiteral("bestLapCompetitorId")).toInt(-1);
        if (RunCompetitor *c = competitors.value(id, nullptr)) {
            c->points += extra;
            changed = true;
        }
    }
    if (!changed)
        return;
    calculateResults(true);
    if (fromArchive)
        modified = true;
}
