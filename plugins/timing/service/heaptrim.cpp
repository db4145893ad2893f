#include "heaptrim.h"

#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool HeapTrim::tick(bool runOpen)
{
    if (m_worked) {
        m_worked = false;
        m_quietTicks = 0;
        return false;
    }
    if (m_due == 0)
        return false;
    if (m_quietTicks < QuietTicks)
        ++m_quietTicks;
    if (m_quietTicks < QuietTicks || runOpen || allocatorReturnsPages())
        return false;
    m_quietTicks = 0;
    --m_due;
    trim();
    return true;
}

void HeapTrim::trim()
{
#if defined(__GLIBC__)
    if (allocatorReturnsPages())
        return;
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
#endif
}

bool HeapTrim::allocatorReturnsPages()
{
    // jemalloc, linked into the host or preloaded, with its background thread running.
    static const bool returns = [] {
        using MallCtl = int (*)(const char *, void *, size_t *, void *, size_t);
        const auto mallctl = reinterpret_cast<MallCtl>(dlsym(RTLD_DEFAULT, "mallctl"));
        bool on = false;
        size_t size = sizeof on;
        return mallctl && mallctl("background_thread", &on, &size, nullptr, 0) == 0 && on;
    }();
    return returns;
}
