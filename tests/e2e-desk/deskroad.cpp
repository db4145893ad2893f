/*
 * Drives the desk from both of its ends and prepares the data it runs on. A cashier's request goes
 * out through the probe, and its answer is picked from the probe's log by link id, so sending and
 * receiving meet only in that log. Kiosk requests instead go through a separate python3 process
 * that prints its answers as JSON. The track's rows can be inserted only once a first start of the
 * host has made the database.
 */
#include "deskroad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

namespace DeskRoad {

DeskApp::DeskApp(bool ownThread)
    : E2E::RoadApp({QStringLiteral("lapvane-ticket-plugin.so")}, QStringLiteral("scoreboard.so"),
                   QStringLiteral("scoreboard.sock"),
                   {{"moduleId", "online_server"},
                    {"sent", QJsonArray{"local_request", "remote_control_data"}},
                    {"received",
                     QJsonArray{"local_request_answer", "remote_control_answer", "request_queue_start", "start_run",
                                "new_run_started", "refresh_run_info", "refresh_run_results", "run_closed",
                                "run_saved_to_db", "run_recovery_done", "start_decoder_server", "socket_state",
                                "current_run_finish_params", "insert_tab"}},
                    {"ownThread", ownThread}})
{
}

QString CashClient::post(const QString &request, const QJsonObject &data)
{
    m_app.send(QStringLiteral("local_request"), {{"request", request}, {"requestData", data}, {"linkGuid", m_link}});
    return m_link;
}

// Filters the whole log again on each call. Answers without a linkGuid, such as the run archives
// sent to everyone, compare as an empty string and are left out.
QList<QJsonObject> CashClient::answers() const
{
    QList<QJsonObject> mine;
    for (const QJsonObject &line : m_log.named(QStringLiteral("local_request_answer"))) {
        const QJsonObject payload = line.value(QStringLiteral("payload")).toObject();
        if (payload.value(QStringLiteral("linkGuid")).toString() == m_link)
            mine.append(payload);
    }
    return mine;
}

QJsonObject CashClient::ask(const QString &request, const QJsonObject &data, int timeoutMs)
{
    // Answers come back in the order of the requests, each addressed to the client's link.
    const int before = answers().size();
    // The count is taken before sending, so a quick answer can't be missed: with 2 answers logged,
    // this request's is the one at index 2. An earlier post must be answered first, or its answer
    // would be taken for this one.
    post(request, data);
    QJsonObject answer;
    TestSupport::waitFor([&] {
        const QList<QJsonObject> now = answers();
        if (now.size() <= before)
            return false;
        answer = now.at(before);
        return true;
    }, timeoutMs);
    return answer;
}

QStringList kiosk(const QStringList &chunks, int answers)
{
    const QJsonObject plan{{"mode", "send"}, {"chunks", QJsonArray::fromStringList(chunks)}, {"answers", answers}};
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral("python3"), {TestSupport::sourceDir() + QStringLiteral("/tests/ticket/kiosk_client.py"),
                                             QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))});
    // The client gives up by itself after its own deadline; the host answers meanwhile.
    if (!client.waitForStarted(10000))
        return {};
    bool done = false;
    TestSupport::waitFor([&] { return done = client.state() == QProcess::NotRunning; }, 60000);
    if (!done) {
        client.kill();
        client.waitForFinished(5000);
        return {};
    }
    QStringList out;
    // Output that isn't valid JSON parses to an empty document, so it ends as an empty list too.
    for (const QJsonValue &v : QJsonDocument::fromJson(client.readAllStandardOutput()).object().value("answers").toArray())
        out.append(v.toString());
    return out;
}

QString kioskField(const QString &answer, const QString &key)
{
    // The colon is part of the match, so "car" doesn't find "carModel:Kart". A missing key and an
    // empty value both come back as empty text.
    for (const QString &field : answer.split(QLatin1Char('\t'))) {
        if (field.startsWith(key + QLatin1Char(':')))
            return field.mid(key.size() + 1);
    }
    return QString();
}

bool fillTrack()
{
    QString sql;
    for (int i = 1; i <= 3; ++i)
        sql += QStringLiteral("INSERT INTO cars(id,name,num,transponder_id) VALUES(%1,'Kart','%2',%3);").arg(i).arg(10 + i).arg(2000 + i);
    sql += QString::fromUtf8("INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES"
                             "(7,'Кузнецова','Мария','','4242'),(8,'Орлов','Пётр','Ильич','5555');"
                             "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                             "VALUES(77,77,-1,'Заезд 10 минут','Kart',800);");
    E2E::sqlite(E2E::mainDb(), sql);
    // One count per line; a failed insert or rows already there change the numbers and give false.
    return E2E::sqlite(E2E::mainDb(), "SELECT count(*) FROM cars; SELECT count(*) FROM personal; SELECT count(*) FROM price_list;")
        == QStringLiteral("3\n2\n1");
}

void setAutoStart(bool on)
{
    QSettings timing(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
    timing.setValue(QStringLiteral("rTiming/makeAutoStart"), on ? 1 : 0);
    timing.setValue(QStringLiteral("rTiming/autoStartLane"), 0);
    // Written out at once, because the host that reads these settings is another process.
    timing.sync();
}

} // namespace DeskRoad
