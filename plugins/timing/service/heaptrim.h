#ifndef HEAPTRIM_H
#define HEAPTRIM_H

// Gives the pages of freed memory back to the system. The timing thread builds every
// passing's payloads and the threads that read them free them later: the C library keeps
// those chunks in the timing thread's arena between the run's own objects and returns no page
// from the middle of an arena by itself (after a reader fell behind, all it had held).
// Trimmed only while the thread is quiet: a trim that returns a few hundred megabytes takes
// it hundreds of milliseconds (each page is unmapped), and a passing that came meanwhile would
// wait for it.
class HeapTrim
{
public:
    // Work that allocates was done: the quiet time starts again, trims are due after it.
    void noteWork()
    {
        m_due = TrimsAfterWork;
        m_worked = true;
    }
    // Called once a second: trims every QuietTicks calls without work while trims are due
    // (the readers free what the work built some time later); true when it trimmed.
    bool tick();
    // Trims now (with the C library's allocator; elsewhere nothing happens).
    static void trim();

    static const int QuietTicks = 5;
    static const int TrimsAfterWork = 3;

private:
    int m_due = 0;
    int m_quietTicks = 0;
    bool m_worked = false; // since the last tick
};

#endif // HEAPTRIM_H
