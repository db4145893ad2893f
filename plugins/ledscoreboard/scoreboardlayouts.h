#ifndef SCOREBOARDLAYOUTS_H
#define SCOREBOARDLAYOUTS_H

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>

class QTextCodec;

// What each board type shows, as complete commands of the line protocol. An empty
// result means the type has nothing to show for that purpose. Only the start-of-run,
// hold and finish layouts touch the state below.
class ScoreboardLayouts
{
    Q_DECLARE_TR_FUNCTIONS(ScoreboardLayouts)
public:
    ScoreboardLayouts();

    QByteArray startRun(int type, const QJsonObject &run);
    QByteArray startLights(int type, const QJsonObject &signal, int serialNum);
    QByteArray runTime(int type, int seconds);
    QByteArray lapsToGo(int type, const QJsonObject &info);
    QByteArray finish(int type);
    QByteArray video(int type, const QJsonObject &command) const;
    QByteArray resultsPage(int type, const QJsonObject &results, int step, int nodeId) const;

    // The type 145 lap feed alone (the benchmark times it).
    QByteArray lapFeedPage(const QJsonObject &results, int nodeId) const;

    static constexpr int maxCommandBytes = 511; // the boards read a 512-byte line

    bool resultsHeld = false;
    bool startHold = false;
    int startHoldMs = 0;
    qint64 startHoldSince = 0;
    int runFinishType = -1;
    int runFinishParam = 0;

private:
    QByteArray startRun143(const QJsonObject &run);
    QByteArray toBoardText(const QString &text) const;
    QByteArray numberColumn(const QJsonObject &competitor, int chars, int width) const;
    QByteArray pagedRow(int type, int position, const QJsonObject &c) const;
    QByteArray resultsPage108(const QJsonObject &results) const;

    QTextCodec *codec = nullptr;
};

#endif // SCOREBOARDLAYOUTS_H
