#include "threadlatency.h"

#include <cstdint>
#include <cstring>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#ifndef SCHED_FLAG_RESET_ON_FORK
#define SCHED_FLAG_RESET_ON_FORK 0x01
#endif

// The kernel's struct sched_attr (first version, 48 bytes); glibc has no wrapper.
struct SchedAttr
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

bool readAttr(SchedAttr &attr)
{
#ifdef SYS_sched_getattr
    std::memset(&attr, 0, sizeof attr);
    return syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0U) == 0;
#else
    (void)attr;
    return false;
#endif
}

} // namespace

namespace ThreadLatency {

unsigned long long requestShortSlice(unsigned long long sliceNs)
{
#if defined(__linux__) && defined(SYS_sched_setattr)
    SchedAttr attr;
    if (!readAttr(attr))
        return 0;
    // Only a thread under the ordinary policy: a real-time one set by the operator stays so.
    if (attr.policy != SCHED_OTHER)
        return attr.runtime;
    attr.size = sizeof attr;
    // Threads this one starts later (a run's journal, workers) get the default again.
    attr.flags = SCHED_FLAG_RESET_ON_FORK;
    attr.runtime = sliceNs;
    // Refused (an old kernel, a sandbox): the default slice stays; nothing else changes.
    syscall(SYS_sched_setattr, 0, &attr, 0U);
    return readAttr(attr) ? attr.runtime : 0;
#else
    (void)sliceNs;
    return 0;
#endif
}

} // namespace ThreadLatency
