/*
 * Builds the command bytes that each board type gets for a run's start, lights, clock, laps to go,
 * finish, video and results. The type number picks the layout, and an empty result means there is
 * nothing to send. Type 143 has a start hold: startRun143 and startLights set it, runTime and
 * lapsToGo stay silent while it lasts, and whichever first finds it over releases it. finish sets
 * a second flag that silences resultsPage. Result tables go through resultsPage, which hands types
 * 108 and 145 to builders of their own where needed.
 */
#include "scoreboardlayouts.h"

#include "lapvaneclock.h"
#include "scoreboardformat.h"

#include <QJsonArray>
#include <QTextCodec>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <vector>

using namespace ScoreboardFormat;

namespace {

const QByteArray crlf("\r\n");
const QByteArray makeStart("SCOREBOARD:MAKESTART");
const QByteArray makeStart2("SCOREBOARD:MAKESTART2");
const QByteArray makeStop("SCOREBOARD:MAKESTOP");
const QByteArray clearCommand("SCOREBOARD:CLEAR");

// A missing key or a value that is not a JSON number, a numeric string included, gives the
// fallback; a fraction is cut toward zero.
int intOf(const QJsonObject &o, const char *key, int fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? int(v.toDouble()) : fallback;
}

qint64 int64Of(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}

QByteArray blank(int spaces, const QByteArray &tail = QByteArray())
{
    return QByteArray(spaces, ' ') + tail;
}

// The format must take exactly three ints: hours, minutes and seconds. The cap of 359999 seconds
// is 99:59:59, so hours stay within two digits.
QByteArray hms(const char *format, int seconds)
{
    const int s = qMin(seconds, 359999);
    return bytesf(format, s / 3600, (s % 3600) / 60, s % 60);
}

struct RowsOf
{
    int rows;
    int blankSpaces;
    const char *prefix;
};

} // namespace

ScoreboardLayouts::ScoreboardLayouts()
    : codec(QTextCodec::codecForName("windows-1251"))
{
}

QByteArray ScoreboardLayouts::toBoardText(const QString &text) const
{
    // codecForName returns null when Qt has no such codec; the text then goes out as Latin-1,
    // which cannot hold Cyrillic letters.
    return codec ? codec->fromUnicode(text) : text.toLatin1();
}

QByteArray ScoreboardLayouts::startRun(int type, const QJsonObject &run)
{
    switch (type) {
    case 103:
    case 115:
    case 144:
    case 146:
        return makeStart;
    case 143:
        return startRun143(run);
    default:
        return clearCommand;
    }
}

// Chooses between an immediate start and showing the run's name until the run begins. An empty
// return still changes state, so the caller cannot skip this call for a board that shows no name.
QByteArray ScoreboardLayouts::startRun143(const QJsonObject &run)
{
    const QString flagState = run.value(QStringLiteral("flagState")).toString();
    const bool warmup = flagState == QLatin1String("warmup");
    const bool waitFirstPassing = run.value(QStringLiteral("waitFirstPassing")).toBool();
    // Nothing to wait for: a hold left from an earlier run is dropped, otherwise runTime would
    // keep the clock off the board.
    if (!waitFirstPassing && !warmup) {
        startHold = false;
        return makeStart;
    }

    QString name = run.value(QStringLiteral("runName")).toString().toUpper();
    name.replace(QChar(0x2116), QLatin1Char(' '));
    QByteArray nameBytes = toBoardText(name);

    const QJsonValue variant = run.value(QStringLiteral("startLightsVariant"));
    const int variantNum = variant.isDouble() ? int(variant.toDouble()) : 0;
    // A variant may be a string or a number. toString gives an empty text for a number, and
    // variantNum stays 0 for a string, so a string other than ROLLING_START counts as variant 0
    // and sends the name only while the first passing is awaited.
    const bool sendName = variant.isUndefined() || variant.toString() == QLatin1String("ROLLING_START")
        || (variantNum == 1 && warmup) || (variantNum == 0 && waitFirstPassing);

    const int finishType = intOf(run, "finishType", -1);
    const int finishParam = intOf(run, "finishParam", 0);
    // The hold is set even if no name is sent. The finish type and parameter are kept because
    // runTime compares the clock with them to see whether the run has begun.
    startHold = true;
    runFinishParam = finishParam;
    runFinishType = finishType;
    if (!sendName)
        return QByteArray();

    QByteArray prefix;
    QByteArray suffix;
    // A missing raceId counts as -1 too. Such a run gets its length after the name: finish type 1
    // with parameter 600 adds 10 minutes, finish type 2 adds the parameter unchanged as laps.
    if (intOf(run, "raceId", -1) == -1) {
        prefix = "SCOREBOARD:TEXTOUTCLR:FONT,0,0,4,25,12,";
        if (finishType == 1)
            suffix = bytesf(" - %d ", finishParam / 60) + toBoardText(tr("мин."));
        else if (finishType == 2)
            suffix = bytesf(" - %d ", finishParam) + toBoardText(tr("кр."));
    } else {
        prefix = "SCOREBOARD:TEXTOUTCLR:FONT,0,0,4,-25,12,";
    }
    // The board reads one line of 512 bytes: a long name is cut, the suffix kept.
    const int room = maxCommandBytes - prefix.size() - suffix.size();
    // The cut is made after the conversion, so it counts board bytes; both encodings use one byte
    // per character and no letter is split. qMax covers a prefix and suffix that leave no room.
    if (nameBytes.size() > room)
        nameBytes.truncate(qMax(0, room));
    return prefix + nameBytes + suffix;
}

QByteArray ScoreboardLayouts::startLights(int type, const QJsonObject &signal, int serialNum)
{
    if (type != 143 || serialNum != 15)
        return QByteArray();
    const QString variant = signal.value(QStringLiteral("startVariant")).toString();
    if (variant == QLatin1String("STANDING_START"))
        return makeStart;
    if (variant == QLatin1String("ROLLING_START"))
        return makeStop;
    // The start signal keeps the board for 5000 ms: until then runTime and lapsToGo return
    // nothing, so neither draws over it.
    if (variant == QLatin1String("ROLLING_START_GO")) {
        startHold = true;
        startHoldMs = 5000;
        startHoldSince = LapvaneClock::currentMSecsSinceEpoch();
        return makeStart2;
    }
    return QByteArray();
}

QByteArray ScoreboardLayouts::runTime(int type, int seconds)
{
    switch (type) {
    case 103:
    case 115: {
        // 5999 seconds is 99:59, the most that two-digit minutes can show; 754 gives 12:34.
        const int s = qMin(seconds, 5999);
        const QByteArray clock = bytesf("%02d:%02d", s / 60, s % 60);
        return (type == 103 ? QByteArray("SCOREBOARD:TEXTOUT,0,98,3,16,") : QByteArray("SCOREBOARD:TEXTOUT,0,194,3,16,"))
            + clock;
    }
    case 123:
    case 129:
    case 144:
        return "SCOREBOARD:TEXTOUT,0,113,3,16," + hms("%2d:%02d:%02d", seconds);
    case 125:
        return "SCOREBOARD:TEXTOUT,0,209,3,16," + hms("%2d:%02d:%02d", seconds);
    case 146:
        return "SCOREBOARD:TEXTOUT,0,177,3,16," + hms("%2d:%02d:%02d", seconds);
    case 108:
        // The control bytes go in through %c because E is a hex digit: written inside the literal,
        // the escape would swallow it.
        return bytesf("SCOREBOARD:TEXTOUT,0,47,0,14,RUNTIM%cE %c", 0x01, 0x05) + hms("%02d:%02d:%02d", seconds) + crlf;
    case 143: {
        const int s = qMin(seconds, 359999);
        if (startHold) {
            // While the time since the start signal is below startHoldMs, the clock is held
            // whatever it reads.
            if (LapvaneClock::currentMSecsSinceEpoch() - startHoldSince < startHoldMs)
                return QByteArray();
            // The name stays until the run has started: the clock still shows its full time.
            const bool notStarted = runFinishType == 1 ? s == runFinishParam : s == 0;
            // With finish type 1 and parameter 600 the clock counts down, so 600 means not started
            // and 599 ends the hold. For other types it is 0 that means not started.
            if (notStarted)
                return QByteArray();
            // The call that ends the hold only clears the board; the clock itself is drawn from
            // the next call on.
            startHold = false;
            return clearCommand;
        }
        return "SCOREBOARD:TEXTOUT:FONT,0,3,0,25,8," + hms("%02d:%02d:%02d", s);
    }
    default:
        return QByteArray();
    }
}

QByteArray ScoreboardLayouts::lapsToGo(int type, const QJsonObject &info)
{
    const int laps = intOf(info, "lapsToGo");
    switch (type) {
    case 103:
        return "SCOREBOARD:TEXTOUT,0,94,3,16," + bytesf("%4d", laps);
    case 146:
        return "SCOREBOARD:TEXTOUT,0,177,3,16," + bytesf(" %4d  ", laps);
    case 143:
        // The hold lasts through the start signal's time and as long as timeElapsed is 0, which is
        // also what a missing key reads as.
        if (startHold) {
            if (LapvaneClock::currentMSecsSinceEpoch() - startHoldSince < startHoldMs || int64Of(info, "timeElapsed") == 0)
                return QByteArray();
            // Released without a CLEAR, unlike in runTime, because this call already returns the
            // laps text.
            startHold = false;
        }
        return "SCOREBOARD:TEXTOUT:FONT,0,0,0,25,8," + bytesf(" %4d  ", laps);
    default: // 108 has the layout but it yields nothing, so the clock is shown instead
        return QByteArray();
    }
}

QByteArray ScoreboardLayouts::finish(int type)
{
    switch (type) {
    case 103:
    case 115:
    case 143:
    case 144:
    case 146:
        // From here on resultsPage returns nothing for any type, so a refresh does not draw over
        // the finish. Types outside this list leave the flag as it was.
        resultsHeld = true;
        return makeStop;
    default:
        return QByteArray();
    }
}

QByteArray ScoreboardLayouts::video(int type, const QJsonObject &command) const
{
    const QString text = command.value(QStringLiteral("command")).toString();
    if (type != 147 || text.isEmpty())
        return QByteArray();
    // The name goes out as UTF-8 and does not pass through toBoardText.
    return "SCOREBOARD:PLAYVIDEO:" + text.toUtf8();
}

// Cuts the number to chars characters, then pads it on the left to width bytes: "7" with width 2
// becomes " 7", and a missing number becomes blanks. With chars 2 and width 3 at least one leading
// space remains.
QByteArray ScoreboardLayouts::numberColumn(const QJsonObject &competitor, int chars, int width) const
{
    QByteArray num = toBoardText(competitor.value(QStringLiteral("num")).toString().left(chars));
    if (num.size() < width)
        num.prepend(QByteArray(width - num.size(), ' '));
    return num;
}

// Lays out one competitor for the types without a row builder of their own in resultsPage. The
// temporaries behind constData() live until the whole bytesf call is done, so the pointers stay
// valid. Laps are capped to the digits their column has, 99 or 999, so a long run cannot push the
// row wider.
QByteArray ScoreboardLayouts::pagedRow(int type, int position, const QJsonObject &c) const
{
    const int laps = intOf(c, "laps");
    const int best = intOf(c, "bestLapTime");
    const int last = intOf(c, "lastLapTime");
    switch (type) {
    case 103:
        return bytesf("%-2d %s\x06%s\x06%s\x06%2d", position, numberColumn(c, 2, 2).constData(),
                      formatShortLapTime(best).constData(), formatShortLapTime(last).constData(), qMin(laps, 99));
    case 123:
        // The position needs no padding: type 123 shows places 1 to 8 only.
        return bytesf("%d\x04 %s\x04 %s \x04%s\x04%3d", position, numberColumn(c, 2, 2).constData(),
                      formatLapTime(best).constData(), formatLapTime(last).constData(), qMin(laps, 999));
    case 129:
    case 158:
        return bytesf("%2d.\x02%s %s %s\x04%3d", position, numberColumn(c, 3, 3).constData(),
                      formatLapTime(best).constData(), formatLapTime(last).constData(), qMin(laps, 999));
    default: // 144, 145, 146
        return bytesf("%2d.\x04%s \x02%s \x02%s\x05%3d", position, numberColumn(c, 2, 2).constData(),
                      formatLapTime(best).constData(), formatLapTime(last).constData(), qMin(laps, 999));
    }
}

// The switch sets the prefix, row count, first index and row builder for a type, and the loop at
// the end draws them all alike. step turns the pages of types that have more results than rows;
// nodeId shifts the start where several boards share one list.
QByteArray ScoreboardLayouts::resultsPage(int type, const QJsonObject &payload, int step, int nodeId) const
{
    if (resultsHeld)
        return QByteArray();
    const QJsonArray results = payload.value(QStringLiteral("results")).toArray();
    const int n = results.size();
    const bool bySpeed = payload.value(QStringLiteral("sortMode")).toInt(0) != 0;
    // sortMode picks which difference is shown. The value stays 64-bit and keeps its sign, since
    // formatGap reads a negative one as laps.
    auto gapOf = [bySpeed](const QJsonObject &c) {
        return qint64(c.value(bySpeed ? QStringLiteral("raceDiff") : QStringLiteral("qualDiff")).toDouble());
    };

    QByteArray prefix;
    int rows = 0;
    int blankSpaces = 26;
    int start = 0;
    std::function<QByteArray(int, const QJsonObject &)> row;
    QByteArray blankRow;

    switch (type) {
    case 108:
        return resultsPage108(payload);
    case 103:
        prefix = "SCOREBOARD:TEXTOUT,0,0,19,16,";
        rows = 10;
        break;
    case 115:
        prefix = "SCOREBOARD:TEXTOUT2,0,0,3,16,";
        rows = 8;
        blankSpaces = 40;
        // Captures by reference are fine here because row is called only inside this function,
        // while its locals still exist.
        row = [&](int pos, const QJsonObject &c) {
            return bytesf("%d \x04%s \x04%s \x05%s \x05%s\x05%3d", pos, numberColumn(c, 2, 2).constData(),
                          formatShortLapTime(intOf(c, "bestLapTime")).constData(),
                          formatShortLapTime(intOf(c, "lastLapTime")).constData(), formatGap(gapOf(c)).constData(),
                          qMin(intOf(c, "laps"), 999));
        };
        break;
    case 123:
        prefix = "SCOREBOARD:TEXTOUT,0,0,19,16,";
        rows = 8;
        break;
    case 125:
        prefix = "SCOREBOARD:TEXTOUT,0,0,3,16,";
        rows = 8;
        blankRow = blank(27, "\x03");
        row = [&](int pos, const QJsonObject &c) {
            return bytesf("%d \x01%s \x02%s \x01%s \x01%s \x01%2d", pos, numberColumn(c, 2, 3).constData(),
                          formatShortLapTime(intOf(c, "bestLapTime")).constData(),
                          formatLapTime(intOf(c, "lastLapTime")).constData(), formatGap(gapOf(c)).constData(),
                          qMin(intOf(c, "laps"), 99));
        };
        break;
    case 129:
        prefix = "SCOREBOARD:TEXTOUT,0,0,19,16,";
        rows = 12;
        break;
    case 144:
        prefix = "SCOREBOARD:TEXTOUT,0,0,19,16,";
        rows = 6;
        // The page count is rounded up: 14 results give 3 pages, so step 4 shows page 1, starting
        // at index 6. The test for n <= 6 also keeps an empty list from causing a division by
        // zero.
        start = n <= 6 ? 0 : (step % ((n + 5) / 6)) * 6;
        break;
    // Outside a race, and until the run is finished, this type shows the latest laps instead of
    // the standings.
    case 145:
        if (payload.value(QStringLiteral("raceId")).toInt(-1) == -1
            && payload.value(QStringLiteral("runState")).toString() != QLatin1String("finished"))
            return lapFeedPage(payload, nodeId);
        prefix = "SCOREBOARD:TEXTOUTCLR,0,0,3,16,";
        rows = 5;
        // A page holds ten results but a board shows five, so nodes 1 and 2 split it. With 23
        // results there are 3 pages; step 4 starts at 10, and node 2 adds 5 to show places 16 to
        // 20. A nodeId of 0 or less acts as node 1.
        start = (n <= 10 ? 0 : (step % ((n + 9) / 10)) * 10) + (nodeId > 0 ? nodeId * 5 - 5 : 0);
        break;
    case 146:
        prefix = "SCOREBOARD:TEXTOUT,0,0,3,16,";
        rows = 8;
        start = n <= 8 ? 0 : (step % ((n + 7) / 8)) * 8;
        break;
    case 158:
        prefix = "SCOREBOARD:TEXTOUT,0,0,3,16,";
        rows = 12;
        // There is no paging here, step is not used. Node 2 starts at index 6; a nodeId below 1
        // gives a negative start, which the loop fills with blank rows.
        start = (nodeId - 1) * 6;
        break;
    default: // 143, 147 and unknown types have no results page
        return QByteArray();
    }
    if (blankRow.isEmpty())
        blankRow = blank(blankSpaces);
    if (!row)
        row = [this, type](int pos, const QJsonObject &c) { return pagedRow(type, pos, c); };

    QByteArray page = prefix;
    for (int r = 0; r < rows; ++r) {
        const int index = start + r;
        // An index before or past the results yields an empty object and so a blank row; the page
        // keeps its full number of rows and old text is overwritten.
        const QJsonObject c = index >= 0 && index < n ? results.at(index).toObject() : QJsonObject();
        if (r > 0)
            page += crlf;
        // The place comes from the index in the whole list, so it carries on from page to page.
        page += c.isEmpty() ? blankRow : row(index + 1, c);
    }
    return page;
}

// Draws twelve rows under a heading, as best, last and laps, or as last, laps and difference when
// sortMode is not 0. The page is a QString because the heading holds a superscript one; it is
// encoded as UTF-8 at the end, while the rows are plain ASCII and pass unchanged.
QByteArray ScoreboardLayouts::resultsPage108(const QJsonObject &payload) const
{
    const QJsonArray results = payload.value(QStringLiteral("results")).toArray();
    const bool bySpeed = payload.value(QStringLiteral("sortMode")).toInt(0) != 0;
    const QChar superscriptOne(0x00B9);
    QString page = QStringLiteral("SCOREBOARD:TEXTOUT,0,0,14,14,");
    if (!bySpeed)
        page += QStringLiteral("   N%1 BEST  \x06LAST  \x01LAPS\r\n").arg(superscriptOne);
    else
        page += QStringLiteral("   N%1 LAST  \x06LAPS  \x01" "DIFF\r\n").arg(superscriptOne);

    for (int r = 0; r < 12; ++r) {
        const QJsonObject c = r < results.size() ? results.at(r).toObject() : QJsonObject();
        if (r > 0)
            page += QStringLiteral("\r\n");
        if (c.isEmpty()) {
            page += QString(30, QLatin1Char(' '));
            continue;
        }
        const QByteArray numText = c.value(QStringLiteral("num")).toString().left(2).toUtf8();
        int numValue = 0;
        // Only leading digits count: "7A" gives " 7", while "A7" has no number at its start and
        // leaves the column blank.
        const QByteArray num = std::sscanf(numText.constData(), "%d", &numValue) == 1
            ? bytesf("%2d", numValue % 100)
            : QByteArray("  ");
        const int laps = qMin(intOf(c, "laps"), 999);
        QByteArray line;
        if (!bySpeed) {
            line = bytesf("%2d %s %s %s %3d", r + 1, num.constData(),
                          formatLapTimeMinutes(intOf(c, "bestLapTime")).constData(),
                          formatLapTimeMinutes(intOf(c, "lastLapTime")).constData(), laps);
        } else {
            const qint64 diff = qint64(c.value(QStringLiteral("raceDiff")).toDouble());
            QByteArray diffText;
            // All three forms fill six bytes, so the rows stay equally long. 12345 rounds to 1235
            // hundredths and prints as +12.35; -2 is a count of laps and prints as +2 with the KP
            // mark.
            if (diff == 0) {
                diffText = QByteArray(6, ' ');
            } else if (diff > 0) {
                const qint64 d = qMin<qint64>((diff + 5) / 10, 9999);
                diffText = bytesf("+%02d.%02d", int(d / 100), int(d % 100));
            } else {
                diffText = bytesf("+%-2d\x03KP", int(qMin<qint64>(-diff, 99)));
            }
            line = bytesf("%2d %s %s \x05%3d %s", r + 1, num.constData(),
                          formatLapTimeMinutes(intOf(c, "lastLapTime")).constData(), laps, diffText.constData());
        }
        page += QString::fromLatin1(line);
    }
    return page.toUtf8();
}

// Merges all competitors' laps and shows five of them, newest first. Node 2 starts at 5 and so
// shows the sixth to tenth newest laps, for which the newest ten must be collected.
QByteArray ScoreboardLayouts::lapFeedPage(const QJsonObject &payload, int nodeId) const
{
    struct LapRef
    {
        qint64 timestamp;
        int competitor;
        int lap;
    };
    const int start = nodeId > 0 ? nodeId * 5 - 5 : 0;
    const size_t wanted = size_t(start + 5);
    const QJsonArray results = payload.value(QStringLiteral("results")).toArray();

    // Only the newest (start + 5) laps matter: keep them in a small heap, oldest on top,
    // instead of sorting every lap of a long run at each refresh.
    auto newerFirst = [](const LapRef &a, const LapRef &b) { return a.timestamp > b.timestamp; };
    // A priority_queue puts on top what its comparison ranks last. As a newer lap compares as less
    // here, the top is the oldest kept lap, the one to drop next.
    std::priority_queue<LapRef, std::vector<LapRef>, decltype(newerFirst)> newest(newerFirst);
    const QLatin1String lapsListKey("lapsList");
    const QLatin1String timestampKey("lapTimestamp");
    auto offer = [&newest, wanted](qint64 ts, int ci, int li) {
        if (newest.size() < wanted) {
            newest.push({ts, ci, li});
        } else if (ts > newest.top().timestamp) {
            newest.pop();
            newest.push({ts, ci, li});
        }
    };
    std::vector<qint64> head;
    std::vector<qint64> tail;
    for (int ci = 0; ci < results.size(); ++ci) {
        const QJsonArray laps = results.at(ci).toObject().value(lapsListKey).toArray();
        const int count = laps.size();
        const int k = int(qMin<size_t>(wanted, size_t(count)));
        auto timestampAt = [&laps, &timestampKey](int i) { return qint64(laps.at(i).toObject().value(timestampKey).toDouble()); };
        // Reading a long list lap by lap is the whole cost. A competitor's laps come newest first
        // (results) or oldest first (a whole run's log): then only the `wanted` laps at the newest
        // end can be among the field's newest. A list whose ends follow neither order is read whole.
        if (count > 2 * k + 1) {
            // The count test leaves k equal to wanted and keeps both ends from overlapping. With
            // 10 wanted, a list of 22 laps or more is judged by at most 21 timestamps before any
            // full read.
            head.clear();
            for (int i = 0; i <= k; ++i)
                head.push_back(timestampAt(i));
            // Sorted when read backwards means newest first. The first k + 1 laps alone are
            // checked, and the rest is taken to follow the same order.
            if (std::is_sorted(head.rbegin(), head.rend())) {
                for (int i = 0; i < k; ++i)
                    offer(head[size_t(i)], ci, i);
                continue;
            }
            if (std::is_sorted(head.begin(), head.end())) {
                tail.clear();
                for (int i = count - k; i < count; ++i)
                    tail.push_back(timestampAt(i));
                // Oldest first needs both ends rising and the start no newer than the end; a list
                // that fails this falls through to the full read.
                if (std::is_sorted(tail.begin(), tail.end()) && head.back() <= tail.front()) {
                    for (int i = 0; i < k; ++i)
                        offer(tail[size_t(i)], ci, count - k + i);
                    continue;
                }
            }
        }
        // Short lists and lists in no clear order are offered lap by lap, so the order inside them
        // does not matter.
        int li = 0;
        for (auto it = laps.constBegin(), end = laps.constEnd(); it != end; ++it, ++li)
            offer(qint64((*it).toObject().value(timestampKey).toDouble()), ci, li);
    }
    std::vector<LapRef> list;
    list.reserve(newest.size());
    // The heap gives up its oldest lap first, hence the reversal after the loop.
    while (!newest.empty()) {
        list.push_back(newest.top());
        newest.pop();
    }
    std::reverse(list.begin(), list.end()); // newest first

    QByteArray page("SCOREBOARD:TEXTOUTCLR,0,0,3,16,");
    for (int r = 0; r < 5; ++r) {
        const size_t index = size_t(start + r);
        if (r > 0)
            page += crlf;
        // With fewer laps than this board's slice needs, the remaining rows are blanked.
        if (index >= list.size()) {
            page += blank(26);
            continue;
        }
        // A LapRef holds indexes, not objects, so the full lap data is looked up just for the rows
        // shown.
        const LapRef &ref = list[index];
        const QJsonObject c = results.at(ref.competitor).toObject();
        const QJsonObject lap = c.value(lapsListKey).toArray().at(ref.lap).toObject();
        // The arrow marks the newest lap of the whole field, so boards that start further down do
        // not show it. The best time is the competitor's, while the second time and the lap number
        // belong to this lap.
        page += bytesf("%s\x03\x04%s \x02%s \x02%s\x05%3d", index == 0 ? "->" : "  ", numberColumn(c, 2, 2).constData(),
                       formatLapTime(intOf(c, "bestLapTime")).constData(),
                       formatLapTime(intOf(lap, "lapTime")).constData(), qMin(intOf(lap, "lapNum"), 999));
    }
    return page;
}
