/*
 * Turns run state and result rows into RMonitor text records and writes them to the connected TCP
 * clients and an optional serial line. Two parallel tables hold the competitors, raceEntries for
 * $G and qualEntries for $H. updateResults first adds or renames competitors, then refreshes both
 * tables and marks changed entries, then sends the passings and last the marked positions. setRun
 * and clearCompetitors change state without sending, so a caller follows them with sendAll. A
 * client that connects during a run gets the full state at once, and one that stops reading is
 * dropped before a later batch.
 */
#include "rmonitortcpserver.h"

#include "resultsrow.h"

#include "clientgate.h"
#include "lapvaneclock.h"

#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

int intOf(const QJsonObject &o, const char *key)
{
    return int(o.value(QLatin1String(key)).toDouble());
}

// A quote or line break inside a field would end the field or the record early, so cleanField runs
// first.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + RMonitorTCPServer::cleanField(text) + QLatin1Char('"');
}

QByteArray record(const QString &text)
{
    return (text + QStringLiteral("\r\n")).toUtf8();
}

// With no number given the transponder id stands in: id 1234 without num goes out as "1234".
QString numOf(const QJsonObject &o, int transponderId)
{
    const QString num = o.value(QStringLiteral("num")).toString();
    return num.isEmpty() ? QString::number(transponderId) : num;
}

} // namespace

RMonitorTCPServer::RMonitorTCPServer(QObject *parent)
    : QObject(parent)
    , server(new QTcpServer(this))
    , gate(new ClientGate(QStringLiteral("rmonitor"), maxClients, maxClientsPerAddress, this))
{
    gate->watch(server);
    connect(server, &QTcpServer::newConnection, this, &RMonitorTCPServer::onNewConnection);
    listenOn(defaultPort);
}

RMonitorTCPServer::~RMonitorTCPServer()
{
    for (QTcpSocket *client : qAsConst(clients)) {
        // Detached first, because abort emits disconnected and our handler would change the list
        // during this loop.
        client->disconnect(this);
        client->abort();
        delete client;
    }
    clients.clear();
    server->close();
    serialPort.close();
}

// Replaces character by character, so the length stays: A"B becomes A'B, and a tab or line feed
// becomes a space.
QString RMonitorTCPServer::cleanField(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        if (ch == QLatin1Char('"'))
            ch = QLatin1Char('\'');
        else if (ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
    }
    return out;
}

// Negative times, such as the initial -1 of a competitor, print as zero. 3723456 ms gives
// 01:02:03.456.
QString RMonitorTCPServer::formatRaceTime(qint64 ms)
{
    const qint64 t = qMax<qint64>(0, ms);
    return QString::asprintf("%02lld:%02d:%02d.%03d", t / 3600000, int(t % 3600000 / 60000), int(t % 60000 / 1000),
                             int(t % 1000));
}

// Whole seconds only: 3725 gives 01:02:05.
QString RMonitorTCPServer::formatDuration(int seconds)
{
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// The first word is taken as the last name and the second as the first name; further words are
// dropped, so "Alpha Beta Gamma" gives last name Alpha and first name Beta. A single word becomes
// the first name, and an empty name clears both.
void RMonitorTCPServer::splitName(const QString &name, QString *firstName, QString *lastName)
{
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    firstName->clear();
    lastName->clear();
    if (parts.size() == 1) {
        *firstName = parts.at(0);
    } else if (parts.size() >= 2) {
        *lastName = parts.at(0);
        *firstName = parts.at(1);
    }
}

void RMonitorTCPServer::listenOn(quint16 port)
{
    // Already there (the plug-in's start names the port the server opened with): closing
    // would drop the clients taken, and one whose connection is still in the backlog.
    if (server->isListening() && port == tcpPort)
        return;
    // The list is emptied and our handlers are detached before abort, so the disconnected handler
    // does not run for these sockets.
    const QList<QTcpSocket *> old = clients;
    clients.clear();
    for (QTcpSocket *client : old) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    server->close();
    // Stored even if listening fails; the check above also asks isListening, so a second call with
    // this port tries again.
    tcpPort = port;
    if (!server->listen(QHostAddress::AnyIPv4, port))
        qWarning("rmonitor: cannot listen on TCP port %u: %s", unsigned(port), qPrintable(server->errorString()));
}

void RMonitorTCPServer::openSerial(const QString &name)
{
    // Closing before the name check means that an empty name switches the serial output off.
    serialPort.close();
    serialOverflowLogged = false;
    if (name.isEmpty())
        return;
    serialPortName = name;
    serialPort.setPortName(name);
    serialPort.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    serialPort.setDataBits(QSerialPort::Data8);
    serialPort.setStopBits(QSerialPort::TwoStop);
    serialPort.setParity(QSerialPort::NoParity);
    if (!serialPort.open(QIODevice::WriteOnly))
        qWarning("rmonitor: cannot open serial port %s: %s", qPrintable(name), qPrintable(serialPort.errorString()));
}

bool RMonitorTCPServer::isListening() const
{
    return server->isListening();
}

quint16 RMonitorTCPServer::listeningPort() const
{
    return server->serverPort();
}

void RMonitorTCPServer::onNewConnection()
{
    while (server->hasPendingConnections()) {
        QTcpSocket *client = server->nextPendingConnection();
        if (!client)
            break;
        if (!gate->admit(client, client->peerAddress())) {
            client->abort();
            client->deleteLater();
            continue;
        }
        clients.append(client);
        // Clients only listen; whatever they send is read and dropped so it cannot pile up.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            clients.removeAll(client);
            client->deleteLater();
        });
        // A run number of -1 stands for no run, and then there is nothing to send yet.
        if (runNum != -1)
            sendAll(client);
    }
}

void RMonitorTCPServer::dropClient(QTcpSocket *client)
{
    clients.removeAll(client);
    // Detached before abort, or the disconnected handler would run as well; deleteLater keeps the
    // pointer valid for callers still in progress.
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

void RMonitorTCPServer::writeToClient(QTcpSocket *client, const QByteArray &data)
{
    client->write(data);
}

void RMonitorTCPServer::dropStalledClients()
{
    // Checked before each batch of records, not per record: one refresh may well exceed the
    // limit for a moment; a client still that far behind at the next batch is not reading.
    const QList<QTcpSocket *> current = clients;
    // A copy is walked because dropClient takes entries out of clients.
    for (QTcpSocket *client : current) {
        // Flushing first leaves in bytesToWrite only what the system would not accept.
        client->flush();
        if (client->bytesToWrite() > maxUnsentBytes) {
            qWarning("rmonitor: client %s closed: over %lld bytes unsent", qPrintable(client->peerAddress().toString()),
                     maxUnsentBytes);
            dropClient(client);
        }
    }
}

void RMonitorTCPServer::write(const QByteArray &data, QTcpSocket *client)
{
    // A null client means all of them. A client dropped in the meantime, for instance by
    // sendInit's stall check, is no longer in the list and is skipped.
    if (client) {
        if (clients.contains(client))
            writeToClient(client, data);
    } else {
        const QList<QTcpSocket *> targets = clients;
        for (QTcpSocket *c : targets)
            writeToClient(c, data);
    }
    // Reached in both cases: records meant for one new client go to the serial line too.
    if (serialPort.isOpen()) {
        // A slow serial line loses whole records instead of being closed, and the warning is given
        // once until it catches up.
        if (serialPort.bytesToWrite() > maxUnsentBytes) {
            if (!serialOverflowLogged)
                qWarning("rmonitor: serial port %s is not keeping up; records dropped", qPrintable(serialPortName));
            serialOverflowLogged = true;
            return;
        }
        serialOverflowLogged = false;
        serialPort.write(data);
    }
}

void RMonitorTCPServer::setRun(int number, const QString &name)
{
    runNum = number;
    runName = name;
}

// takenRows has to go with the tables: a row kept there could make updateResults skip a competitor
// who is no longer listed.
void RMonitorTCPServer::clearCompetitors()
{
    raceEntries.clear();
    qualEntries.clear();
    takenRows.clear();
}

void RMonitorTCPServer::sendInit(QTcpSocket *client)
{
    dropStalledClients();
    // The date goes out in the C locale: clients parse English month names.
    const QDateTime now = LapvaneClock::currentDateTime();
    const QLocale c = QLocale::c();
    write(record(QStringLiteral("$I,\"%1\",\"%2\"")
                     .arg(c.toString(now.time(), QStringLiteral("HH:mm:ss.zzz")),
                          c.toString(now.date(), QStringLiteral("dd MMM yy")))),
          client);
    write(record(QStringLiteral("$B,%1,%2").arg(runNum).arg(quoted(runName))), client);
}

QByteArray RMonitorTCPServer::recordA(const RMonitorCompetitor &c) const
{
    // All places are filled in one pass, so a %1 inside a name stays plain text. The number fills
    // the first two fields.
    return record(QStringLiteral("$A,%1,%2,%3,%4,%5,%6,%7")
                      .arg(quoted(c.num), quoted(c.num), QString::number(c.transponderId), quoted(c.firstName),
                           quoted(c.lastName), quoted(c.nationality), QString::number(c.classNumber)));
}

void RMonitorTCPServer::sendAll(QTcpSocket *client)
{
    sendInit(client);
    for (int i = 0; i < raceEntries.size(); ++i) {
        const RMonitorCompetitor &c = raceEntries.at(i);
        write(recordA(c), client);
        write(record(QStringLiteral("$J,%1,\"%2\",\"%3\"")
                         .arg(quoted(c.num), formatRaceTime(c.lastLapTime), formatRaceTime(c.totalTime))),
              client);
        // Marked so that sendPositions sends every entry. One index serves both tables because
        // entries are added and cleared together and replaced in place.
        raceEntries[i].changed = 1;
        qualEntries[i].changed = 1;
    }
    sendPositions(client);
}

void RMonitorTCPServer::sendPositions(QTcpSocket *client)
{
    // Only marked entries go out, and the mark is then cleared. updateResults ends with a send to
    // all clients, so no marks are left waiting when a single client is served.
    for (RMonitorCompetitor &c : raceEntries) {
        if (c.changed != 1)
            continue;
        write(record(QStringLiteral("$G,%1,%2,%3,\"%4\"")
                         .arg(QString::number(c.position), quoted(c.num), QString::number(c.laps),
                              formatRaceTime(c.totalTime))),
              client);
        c.changed = 0;
    }
    for (RMonitorCompetitor &c : qualEntries) {
        if (c.changed != 1)
            continue;
        write(record(QStringLiteral("$H,%1,%2,%3,\"%4\"")
                         .arg(QString::number(c.position), quoted(c.num), QString::number(c.bestLapNum),
                              formatRaceTime(c.bestLapTime))),
              client);
        c.changed = 0;
    }
}

void RMonitorTCPServer::sendFlag(int lapsToGo, int timeToGo, int raceTime, int flagStatus)
{
    dropStalledClients();
    // Shorter names are padded to six characters, so Red is followed by three spaces.
    static const char *const flags[] = {"Green", "Yellow", "Red", "Finish"};
    // A status without a flag (warm-up) leaves the field empty, not six spaces.
    const QString flag = flagStatus >= 0 && flagStatus <= 3
        ? QString::fromLatin1(flags[flagStatus]).leftJustified(6, QLatin1Char(' '))
        : QString();
    write(record(QStringLiteral("$F,%1,\"%2\",\"%3\",\"%4\",\"%5\"")
                     .arg(QString::number(lapsToGo), formatDuration(timeToGo),
                          LapvaneClock::currentDateTime().time().toString(QStringLiteral("HH:mm:ss")),
                          formatDuration(raceTime), flag)),
          nullptr);
}

int RMonitorTCPServer::indexOf(const QList<RMonitorCompetitor> &table, int transponderId) const
{
    for (int i = 0; i < table.size(); ++i) {
        if (table.at(i).transponderId == transponderId)
            return i;
    }
    return -1;
}

void RMonitorTCPServer::updateResults(const QJsonArray &results, const QJsonArray &lastPassings)
{
    dropStalledClients();
    // The first pass deals with names, so a new competitor's $A goes out ahead of its $G and $H. A
    // row skipped here as already taken still takes part in the later pass over positions.
    for (const QJsonValue &v : results) {
        const QJsonObject row = v.toObject();
        const int id = intOf(row, "transponderId");
        const auto taken = takenRows.constFind(id);
        if (taken != takenRows.constEnd() && ResultsRow::sameButClock(taken.value(), row))
            continue;
        updateCompetitor(row);
        takenRows.insert(id, row);
    }
    QList<int> passed;
    for (const QJsonValue &v : lastPassings) {
        const QJsonValue id = v.toObject().value(QStringLiteral("transponderId"));
        // A passing without an id becomes -1, so it is not mistaken for id 0.
        passed.append(id.isUndefined() ? -1 : int(id.toDouble()));
    }
    for (const QJsonValue &v : results) {
        updateRace(v.toObject(), passed);
        updateQual(v.toObject(), passed);
    }
    sendPassings(lastPassings);
    sendPositions(nullptr);
}

void RMonitorTCPServer::updateCompetitor(const QJsonObject &result)
{
    RMonitorCompetitor c;
    c.transponderId = intOf(result, "transponderId");
    c.num = numOf(result, c.transponderId);
    splitName(result.value(QStringLiteral("name")).toString(), &c.firstName, &c.lastName);
    c.position = intOf(result, "pos");
    const int i = indexOf(raceEntries, c.transponderId);
    if (i < 0) {
        raceEntries.append(c);
        qualEntries.append(c);
    } else {
        const RMonitorCompetitor &old = raceEntries.at(i);
        if (old.num == c.num && old.firstName == c.firstName && old.lastName == c.lastName)
            return;
        // The replacement starts with laps 0 and times -1; updateRace and updateQual fill it again
        // within the same updateResults call and mark it on any difference.
        raceEntries[i] = c;
        const int q = indexOf(qualEntries, c.transponderId);
        if (q >= 0)
            qualEntries[q] = c;
    }
    write(recordA(c), nullptr);
}

void RMonitorTCPServer::updateRace(const QJsonObject &result, const QList<int> &passed)
{
    const int id = intOf(result, "transponderId");
    const int i = indexOf(raceEntries, id);
    if (i < 0)
        return;
    RMonitorCompetitor &c = raceEntries[i];
    // Set before the comparison and left out of it, since $G does not carry the last lap time.
    c.lastLapTime = intOf(result, "lastLapTime");
    const int pos = intOf(result, "racePos");
    const int total = intOf(result, "totalTime");
    const int laps = intOf(result, "laps");
    // A passing marks the entry even if nothing differs; without one, a change such as 5 to 6 laps
    // does.
    if (c.position == pos && c.totalTime == total && c.laps == laps && !passed.contains(id))
        return;
    c.changed = 1;
    c.position = pos;
    c.totalTime = total;
    c.laps = laps;
}

// The same rule as updateRace for the best-lap order: a slower lap leaves the best lap as it was,
// so only a passing or a changed qualPos marks the entry.
void RMonitorTCPServer::updateQual(const QJsonObject &result, const QList<int> &passed)
{
    const int id = intOf(result, "transponderId");
    const int i = indexOf(qualEntries, id);
    if (i < 0)
        return;
    RMonitorCompetitor &c = qualEntries[i];
    c.lastLapTime = intOf(result, "lastLapTime");
    const int pos = intOf(result, "qualPos");
    const int best = intOf(result, "bestLapTime");
    const int bestNum = intOf(result, "bestLapNum");
    if (c.position == pos && c.bestLapNum == bestNum && c.bestLapTime == best && !passed.contains(id))
        return;
    c.changed = 1;
    c.position = pos;
    c.bestLapNum = bestNum;
    c.bestLapTime = best;
}

void RMonitorTCPServer::sendPassings(const QJsonArray &lastPassings)
{
    for (const QJsonValue &v : lastPassings) {
        const QJsonObject p = v.toObject();
        const int id = intOf(p, "transponderId");
        const QString num = numOf(p, id);
        const QString type = p.value(QStringLiteral("passType")).toString();
        const QString times = QStringLiteral("\"%1\",\"%2\"")
                                  .arg(formatRaceTime(intOf(p, "lastLapTime")), formatRaceTime(intOf(p, "totalTime")));
        // A plain lap is a $J; other types use $JX with the type as an extra last field.
        if (type == QLatin1String("LAP"))
            write(record(QStringLiteral("$J,%1,%2").arg(quoted(num), times)), nullptr);
        else
            write(record(QStringLiteral("$JX,%1,%2,%3").arg(quoted(num), times, quoted(type))), nullptr);
    }
}

void RMonitorTCPServer::renameCompetitor(const QString &num, const QString &name)
{
    int i = -1;
    for (int k = 0; k < raceEntries.size(); ++k) {
        // The first match wins if a number occurs twice.
        if (raceEntries.at(k).num == num) {
            i = k;
            break;
        }
    }
    if (i < 0)
        return;
    dropStalledClients();
    // The next row of this competitor is taken again, whatever name it carries.
    takenRows.remove(raceEntries.at(i).transponderId);
    QString first, last;
    splitName(name, &first, &last);
    raceEntries[i].firstName = first;
    raceEntries[i].lastName = last;
    // The best-lap table keeps its own copy of the name, which has to change too.
    for (RMonitorCompetitor &q : qualEntries) {
        if (q.num == num) {
            q.firstName = first;
            q.lastName = last;
            break;
        }
    }
    write(recordA(raceEntries.at(i)), nullptr);
}
