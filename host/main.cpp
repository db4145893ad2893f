#include "hoststartup.h"
#include "lapvanepaths.h"
#include "mainmodule.h"
#include "syslogline.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef LAPVANE_JEMALLOC
#include <jemalloc/jemalloc.h>

// Freed pages go back to the system from jemalloc's own thread about a second after they were
// freed, never from a thread that is handling a passing: giving pages back is slow on a
// virtual machine whose hypervisor keeps the page tables. Kept ten seconds (jemalloc's
// default), the payloads of a fast feed held the host at 1 GB instead of 300 MB.
const char *malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";

static void checkAllocator()
{
    bool on = false;
    size_t size = sizeof on;
    if (mallctl("background_thread", &on, &size, nullptr, 0) != 0 || !on)
        qWarning("jemalloc's background thread is not running: freed pages stay with the program");
}
#endif

// A library that calls exit() (Chromium does when it cannot start) ends the program without its
// window closing: then at least the error output and the system log say so.
static std::atomic<bool> endingInOrder{false};

static void toldUnexpectedEnd()
{
    if (endingInOrder)
        return;
    static const char text[] = "The program was ended by a library (exit) before its window closed; see the error "
                               "output for the library's own message.";
    std::fprintf(stderr, "lapvane-qt: %s\n", text);
    std::fflush(stderr);
    if (!SysLogLine::append(QString::fromLatin1(text)))
        std::fprintf(stderr, "lapvane-qt: the system log could not be written either\n");
}

int main(int argc, char *argv[])
{
    const QString dataDir = LapvanePaths::dataDir();
    QDir().mkpath(dataDir);

    // One instance per user: a second start leaves at once, silently.
    QLockFile lock(dataDir + QStringLiteral("/lock.proc"));
    if (!lock.tryLock(0))
        return 0;

#ifdef LAPVANE_JEMALLOC
    checkAllocator();
#endif
    MainModule mainModule;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *app = new QApplication(argc, argv);

    QDir().mkpath(dataDir);
    QDir().mkpath(LapvanePaths::dbDir());

    const QString appDir = QCoreApplication::applicationDirPath();
    const QString pluginsDir = HostStartup::pluginsFolder(appDir);
    const QString translationsDir = appDir + QStringLiteral("/translations");

    HostStartup::installPendingUpdates(pluginsDir, translationsDir);

    const QString systemLocale = QLocale::system().name();
    const QString locale = HostStartup::readAndUpdateLangJson(dataDir + QStringLiteral("/lang.json"),
                                                              translationsDir, systemLocale);

    QTranslator qtTranslator;
    QTranslator appTranslator;
    if (locale != QLatin1String("ru_RU")) {
        if (qtTranslator.load(QStringLiteral("qt_en"), translationsDir))
            QCoreApplication::installTranslator(&qtTranslator);
        if (appTranslator.load(QStringLiteral("lapvane_en"), translationsDir))
            QCoreApplication::installTranslator(&appTranslator);
    } else {
        // Qt's own texts (standard buttons, the text boxes' menu) in the interface's language,
        // whatever the system's is: the distribution's Qt translations (qttranslations5-l10n).
        if (qtTranslator.load(QStringLiteral("qt_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTranslator);
    }
    // Date fields, calendars and month names follow the interface's language too.
    QLocale::setDefault(HostStartup::interfaceLocale(locale, QLocale::system()));

    mainModule.moveToThread(app->thread());

    mainModule.loadPlugins(pluginsDir, HostStartup::pluginNameFilters(), appDir + QStringLiteral("/load.log"));
    mainModule.wirePlugins();
    mainModule.sendLoadComplete();

    // Registered last, so it runs before the exit handlers of what Qt and the plug-ins set up.
    std::atexit(toldUnexpectedEnd);
    const int result = app->exec();
    endingInOrder = true;

    mainModule.unloadPlugins();
    lock.unlock();
    delete app;
    return result;
}
