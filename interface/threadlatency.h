#ifndef THREADLATENCY_H
#define THREADLATENCY_H

namespace ThreadLatency {

// The slice the kernel is asked for by a thread on a passing's way to the desk (decoder,
// timing, GUI): each does a little work per wake-up and then sleeps.
constexpr unsigned long long passingPathSliceNs = 200000;

// Asks the kernel to run the calling thread in short slices (its share stays the same): on a
// busy machine a woken thread with a short slice runs before those with long ones instead of
// waiting for them to use up theirs. No privilege needed; kernels that do not know it keep
// the default. Returns the slice in force after the call (0 when it cannot be read).
unsigned long long requestShortSlice(unsigned long long sliceNs = passingPathSliceNs);

} // namespace ThreadLatency

#endif // THREADLATENCY_H
