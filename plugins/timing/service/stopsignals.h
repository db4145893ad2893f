#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

// SIGTERM, SIGINT and SIGHUP (a stop by the system or a terminal) end the program the way
// closing its window does: the event loop ends, the plug-ins are unloaded, and the timing
// plug-in stores its runs and flushes their journals on the way. Without this such a stop
// killed the process on the spot and stored nothing.
#include <functional>

namespace StopSignals {

// In the main thread, once; the handler only writes a byte to a pipe that the main
// thread's event loop reads, and that calls onStop (which ends the event loop when done).
void install(const std::function<void()> &onStop);
// Before the code of the handler is unloaded: the default actions come back.
void uninstall();

} // namespace StopSignals

#endif // STOPSIGNALS_H
