#ifndef HEAPTRIM_H
#define HEAPTRIM_H

// Gives the pages of freed memory back to the system. The timing thread builds every
// passing's payloads and the threads that read them free them later: the C library keeps
// those chunks in the timing thread's arena between the run's own objects and returns no page
// from the middle of an arena by itself (after a reader fell behind, all it had held).
// Trimmed only while the thread is quiet and no run is open: the C library holds the arena
// while it trims it, and giving back a few hundred megabytes takes seconds on a virtual
// machine (each page is unmapped), so a passing that came meanwhile would wait for it.
// With jemalloc (as the host is linked) nothing is trimmed here: its own thread gives pages
// back without holding ours.
class HeapTrim
{
public:
    // Work that allocates was done: the quiet time starts again, trims are due after it.
    void noteWork()
    {
        m_due = TrimsAfterWork;
        m_worked = true;
    }
    // Called once a second: trims after QuietTicks calls without work, while trims are due
    // (the readers free what the work built some time later) and no run is open; true when
    // it trimmed.
    bool tick(bool runOpen);
    // Trims now (with the C library's allocator; elsewhere nothing happens).
    static void trim();
    // The process's allocator gives freed pages back by itself, from a thread of its own.
    static bool allocatorReturnsPages();

    static const int QuietTicks = 5;
    static const int TrimsAfterWork = 3;

private:
    int m_due = 0;
    int m_quietTicks = 0;
    bool m_worked = false; // since the last tick
};

#endif // HEAPTRIM_H
