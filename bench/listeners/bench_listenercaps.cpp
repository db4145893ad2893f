// 2,000 idle connections from 127.0.0.1 against each listener of the web scoreboard, the
// RMonitor feed and the control WebSocket; clients from 127.0.0.2 meanwhile: time to connect
// and be served. Run it inside a network namespace of its own, e.g.
//   unshare -rn sh -c 'ip link set lo up && bench_listenercaps'
// (the kiosk port has its own program, bench_kioskcaps).
#include "controlserver.h"
#include "idleflood.h"
#include "lapvanewebscoreboardplugin.h"
#include "rmonitortcpserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    IdleFlood::raiseFileLimit();

    bool ok = true;
    {
        std::unique_ptr<LapvaneWebScoreboardPlugin> web(new LapvaneWebScoreboardPlugin);
        using Web = LapvaneWebScoreboardPlugin;
        ListenerProbe link;
        link.port = ServerScoreboard::defaultLocalPort;
        link.webSocket = true;
        link.maxPerAddress = ServerScoreboard::maxLocalClientsPerAddress;
        link.expected = "\"command\":\"clear\"";
        ok &= IdleFlood::run("local link 9180", link);

        ListenerProbe resultsWs;
        resultsWs.port = Web::webSocketPort;
        resultsWs.webSocket = true;
        resultsWs.maxPerAddress = Web::maxClientsPerAddress;
        resultsWs.request = "{\"dataSet\":[\"pos\"]}";
        resultsWs.expected = "\"refresh\"";
        ok &= IdleFlood::run("results WebSocket 10310", resultsWs);

        ListenerProbe resultsTcp;
        resultsTcp.port = Web::resultsPort;
        resultsTcp.maxPerAddress = Web::maxClientsPerAddress;
        resultsTcp.request = "[\"pos\"]";
        resultsTcp.expected = ":REFRESH\r\n";
        ok &= IdleFlood::run("results TCP 10309", resultsTcp);
    }
    {
        RMonitorTCPServer rmonitor;
        rmonitor.setRun(1, QStringLiteral("Run 1"));
        ListenerProbe probe;
        probe.port = RMonitorTCPServer::defaultPort;
        probe.maxPerAddress = RMonitorTCPServer::maxClientsPerAddress;
        probe.expected = "$I,";
        ok &= IdleFlood::run("RMonitor 50000", probe);
    }
    {
        ControlServer control;
        control.start();
        const ControlServer::Options options;
        ListenerProbe probe;
        probe.port = options.port;
        probe.webSocket = true;
        probe.maxPerAddress = options.maxClientsPerPeer;
        ok &= IdleFlood::run("control WebSocket 27309", probe);
    }
    return ok ? 0 : 1;
}
