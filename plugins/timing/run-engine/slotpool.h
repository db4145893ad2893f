#ifndef SLOTPOOL_H
#define SLOTPOOL_H

#include <QtGlobal>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

// Objects of one size side by side in the order they were made, a freed one's place going to
// the next one made. Every passing reads the newest laps and passings of each kart: made among
// everything else the heap hands out, at hour 24 those lie one or two to a page (a page touched
// cold costs a page walk); made here, a few pages hold them. The chunks are kept for the next
// objects, never given back.
template <size_t Size>
class SlotPool
{
public:
    static void *take()
    {
        SlotPool &p = pool();
        std::lock_guard<std::mutex> lock(p.m_mutex);
        if (p.m_free) {
            Slot *s = p.m_free;
            p.m_free = s->next;
            return s;
        }
        if (p.m_left == 0) {
            p.m_next = static_cast<char *>(std::malloc(PerChunk * SlotSize));
            if (!p.m_next)
                throw std::bad_alloc();
            p.m_left = PerChunk;
        }
        void *s = p.m_next;
        p.m_next += SlotSize;
        --p.m_left;
        return s;
    }
    static void give(void *s)
    {
        if (!s)
            return;
        SlotPool &p = pool();
        std::lock_guard<std::mutex> lock(p.m_mutex);
        Slot *slot = static_cast<Slot *>(s);
        slot->next = p.m_free;
        p.m_free = slot;
    }

private:
    struct Slot {
        Slot *next;
    };
    static constexpr size_t Align = alignof(std::max_align_t);
    static constexpr size_t SlotSize = ((Size < sizeof(Slot) ? sizeof(Slot) : Size) + Align - 1) / Align * Align;
    static constexpr size_t PerChunk = 256;

    static SlotPool &pool()
    {
        static SlotPool *p = new SlotPool; // never destroyed: objects may outlive static destructors
        return *p;
    }

    std::mutex m_mutex;
    Slot *m_free = nullptr;
    char *m_next = nullptr;
    size_t m_left = 0;
};

// A class whose objects come from a SlotPool of their own: derive from SlotPooled<TheClass>.
template <class T>
struct SlotPooled
{
    static void *operator new(size_t size)
    {
        Q_ASSERT(size == sizeof(T));
        Q_UNUSED(size)
        return SlotPool<sizeof(T)>::take();
    }
    static void operator delete(void *p) { SlotPool<sizeof(T)>::give(p); }
    // In place, as containers build them (the one above hides the global form).
    static void *operator new(size_t, void *where) noexcept { return where; }
};

#endif // SLOTPOOL_H
