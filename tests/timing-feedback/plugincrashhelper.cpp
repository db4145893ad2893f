// Creates the timing plug-in object and then dereferences null: the plug-in's construction
// must have set up the crash dumps.
#include "crashdump.h"
#include "lapvanetimingplugin.h"

#include <QApplication>

#include <cstdio>

#include <sys/resource.h>

namespace {

__attribute__((noinline)) void dereferenceNull()
{
    volatile int *volatile p = nullptr;
    *p = 42;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    auto *plugin = new LapvaneTimingPlugin();
    Q_UNUSED(plugin)
    std::fprintf(stdout, "installed=%d\n", CrashDump::isInstalled() ? 1 : 0);
    std::fflush(stdout);
    dereferenceNull();
    return 0;
}
