#include "heaptrim.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool HeapTrim::tick()
{
    if (m_worked) {
        m_worked = false;
        m_quietTicks = 0;
        return false;
    }
    if (m_due == 0 || ++m_quietTicks < QuietTicks)
        return false;
    m_quietTicks = 0;
    --m_due;
    trim();
    return true;
}

void HeapTrim::trim()
{
#if defined(__GLIBC__)
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
#endif
}
