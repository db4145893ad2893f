/*
 * Helpers for tests that start runs, watch what they send and check how they are saved. WriterLink
 * takes the plug-in's place and gives a run a FakeWriter, which notes the start call instead of
 * touching a database. JournalTap collects journal lines while the run emits them, and sameEvents
 * compares two recordings call by call. The remaining functions build preparation entries, feed
 * single passings and pick objects out of JSON.
 */
#ifndef STARTUTIL_H
#define STARTUTIL_H

#include "enginetestutil.h"
#include "runstoragewriter.h"
#include "vexorun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <QStringList>

#include <memory>
#include <vector>

// A writer that only records how the run started it.
class FakeWriter : public RunStorageWriter
{
public:
    // An empty mode means that neither start was called, which tells a writer merely created from
    // one set going.
    void startWrite(bool clean) override
    {
        mode = QStringLiteral("write");
        cleanBeforeSave = clean;
    }
    void startUpdate() override { mode = QStringLiteral("update"); }

    VexoRun *run = nullptr;
    QString mode;
    bool cleanBeforeSave = false;
};

// The recording plug-in stand-in that also hands out writers.
class WriterLink : public RecordingLink
{
public:
    RunStorageWriter *createRunWriter(VexoRun *run) override
    {
        auto w = std::make_unique<FakeWriter>();
        w->run = run;
        // The link owns the writers. The returned pointer stays good when the vector grows,
        // because only the unique_ptrs move.
        writers.push_back(std::move(w));
        return writers.back().get();
    }
    FakeWriter *lastWriter() const { return writers.empty() ? nullptr : writers.back().get(); }

    std::vector<std::unique_ptr<FakeWriter>> writers;
};

// Every event one run sent, in order and in content (as text; each run draws its own guids and
// pit lanes), as another run sent them.
inline void sameEvents(const RecordingLink &whole, const RecordingLink &other, const char *what)
{
    static const QRegularExpression guid(QStringLiteral("\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}"));
    static const QRegularExpression lane(QStringLiteral("\"pitLaneSelect\":\"[^\"]*\""));
    auto text = [](const QJsonObject &payload) {
        return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))
            .replace(guid, QStringLiteral("GUID"))
            .replace(lane, QStringLiteral("LANE"));
    };
    // Only the common length is compared here, so that a differing event is reported before a bare
    // difference in the number of events.
    for (int i = 0; i < qMin(whole.calls.size(), other.calls.size()); ++i) {
        const RecordingLink::Call &a = whole.calls.at(i);
        const RecordingLink::Call &b = other.calls.at(i);
        const QString ta = text(a.payload);
        const QString tb = text(b.payload);
        if (a.kind == b.kind && a.event == b.event && a.module == b.module && ta == tb)
            continue;
        // Finds the first differing character; the message shows 200 characters from up to 80
        // before it. A difference at 100 is shown from 20 on, one at 30 from 0.
        int at = 0;
        while (at < qMin(ta.size(), tb.size()) && ta.at(at) == tb.at(at))
            ++at;
        // QFAIL returns from this function only, so the calling test goes on after a mismatch.
        QFAIL(qPrintable(QStringLiteral("%1: event %2 (%3) differs from %4 at\n %5\n %6")
                             .arg(QLatin1String(what)).arg(i).arg(a.event, b.event, ta.mid(qMax(0, at - 80), 200),
                                                                  tb.mid(qMax(0, at - 80), 200))));
    }
    QCOMPARE(other.calls.size(), whole.calls.size());
}

// Every journal line the run hands to its writer thread, in order: single lines and a
// batch's lines handed over together.
class JournalTap
{
public:
    explicit JournalTap(VexoRun *run)
    {
        // The direct connection runs the lambda inside the emit, so lines are there without an
        // event loop. With context as receiver the connection ends when the tap is destroyed.
        QObject::connect(run, &VexoRun::writeJournalString, &context, [this](const QString &l) { all.append(l); },
                         Qt::DirectConnection);
        QObject::connect(run, &VexoRun::writeJournalStrings, &context, [this](const QStringList &l) { all.append(l); },
                         Qt::DirectConnection);
    }
    QStringList lines() const { return all; }
    QStringList tagged(const QString &tag) const { return lines().filter(QRegularExpression(QLatin1Char('^') + tag)); }

private:
    QObject context;
    QStringList all;
};

// Cuts off as many characters as the tag has without comparing them; text that does not parse
// gives an empty object.
inline QJsonObject jsonAfter(const QString &line, const QString &tag)
{
    return QJsonDocument::fromJson(line.mid(tag.size()).toUtf8()).object();
}

inline QJsonArray jsonArrayAfter(const QString &line, const QString &tag)
{
    return QJsonDocument::fromJson(line.mid(tag.size()).toUtf8()).array();
}

// Feeds one passing through the intake as the decoder link would.
inline RunHit feed(VexoRun &run, qint64 ts, int line, int transponder = 101)
{
    QList<RunHit> list{hitAt(ts, line, transponder)};
    run.processHits(list);
    return list.first();
}

// A competitor without a row gives an empty object, from which a number then reads as 0.
inline QJsonObject resultRowOf(const QJsonObject &results, int competitorId)
{
    for (const QJsonValue &v : results.value(QStringLiteral("results")).toArray()) {
        if (v.toObject().value(QStringLiteral("competitorId")).toInt() == competitorId)
            return v.toObject();
    }
    return {};
}

inline QJsonObject prepEntry(int competitorId, int transponderId, int carId = -1, bool sourceSet = false)
{
    QJsonObject o;
    o.insert(QStringLiteral("competitorId"), competitorId);
    o.insert(QStringLiteral("transponderId"), transponderId);
    o.insert(QStringLiteral("carId"), carId);
    o.insert(QStringLiteral("name"), QStringLiteral("Racer %1").arg(competitorId));
    if (sourceSet)
        o.insert(QStringLiteral("sourceSet"), true);
    return o;
}

#endif // STARTUTIL_H
