// decoder-sim: plays the track's decoder at 192.168.66.1 for the decoder link.
// --auto runs a field of karts; --control takes JSON commands on stdin (tests, benchmark)
// and reports what it receives on stdout, one JSON object per line.
#include "decodersim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Turns the command line into one DecoderSim::Options value, builds the simulator from it, starts
// it and then hands control to the Qt event loop. The exit code is 1 when start() fails, otherwise
// whatever the event loop returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("decoder-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decoder simulator for the Lapvane decoder link"));
    parser.addHelpOption();
    const QCommandLineOption control(QStringLiteral("control"), QStringLiteral("JSON commands on stdin, reports on stdout"));
    const QCommandLineOption autoRun(QStringLiteral("auto"), QStringLiteral("run a field of karts on its own"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("local address"), QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("local port"), QStringLiteral("port"), QStringLiteral("1309"));
    const QCommandLineOption target(QStringLiteral("target"), QStringLiteral("program address:port (else learnt from the hello)"), QStringLiteral("address:port"));
    const QCommandLineOption karts(QStringLiteral("karts"), QStringLiteral("karts on track"), QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption lapMs(QStringLiteral("lap-ms"), QStringLiteral("mean lap time"), QStringLiteral("ms"), QStringLiteral("42000"));
    const QCommandLineOption sectors(QStringLiteral("sectors"), QStringLiteral("timing lines per lap (finish included)"), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption pitEvery(QStringLiteral("pit-every"), QStringLiteral("a kart pits every n laps (0: never)"), QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption retranslator(QStringLiteral("retranslator"), QStringLiteral("relay every passing a second time through retranslator 1"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("decoder serial number"), QStringLiteral("n"), QStringLiteral("4242"));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("decoder filter id"), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption remoteEvery(QStringLiteral("remote-every-s"), QStringLiteral("a remote button press every s seconds (0: never)"), QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption resend(QStringLiteral("resend-ms"), QStringLiteral("resend a passing not acknowledged within ms (0: never)"), QStringLiteral("ms"), QStringLiteral("500"));
    parser.addOptions({control, autoRun, bind, port, target, karts, lapMs, sectors, pitEvery, retranslator, serial, filter, remoteEvery, resend});
    // process() ends the program itself for --help, an unknown option or an option lacking its
    // value, so the code below runs only with a command line that parsed. It does not check that a
    // value is a number: toInt() and toUInt() give 0 for such text.
    parser.process(app);

    DecoderSim::Options o;
    o.control = parser.isSet(control);
    // With neither mode given the simulator runs on its own. --control alone turns that off, and
    // giving both options leaves both modes on.
    o.autoRun = parser.isSet(autoRun) || !o.control;
    o.bindAddress = QHostAddress(parser.value(bind));
    o.port = quint16(parser.value(port).toUInt());
    // Splits at the colon: "host:2000" gives "host" as section 0 and 2000 as section 1. Without
    // --target both fields keep the defaults of Options.
    if (parser.isSet(target)) {
        const QString t = parser.value(target);
        o.target = QHostAddress(t.section(QLatin1Char(':'), 0, 0));
        o.targetPort = quint16(t.section(QLatin1Char(':'), 1, 1).toUInt());
    }
    o.karts = parser.value(karts).toInt();
    o.lapMs = parser.value(lapMs).toInt();
    // A lap has at least its finish line, so 0, a negative number or text that is no number
    // becomes 1.
    o.sectors = qMax(1, parser.value(sectors).toInt());
    o.pitEvery = parser.value(pitEvery).toInt();
    o.retranslator = parser.isSet(retranslator);
    o.serial = parser.value(serial).toInt();
    o.filter = parser.value(filter).toInt();
    o.remoteEveryS = parser.value(remoteEvery).toInt();
    // A negative time becomes 0, which the option defines as never resending.
    o.resendMs = qMax(0, parser.value(resend).toInt());

    DecoderSim sim(o);
    // start() comes before exec(): on failure the program leaves without entering the event loop.
    // sim is declared after app, so it is destroyed first, while the application object still
    // exists.
    if (!sim.start())
        return 1;
    return app.exec();
}
