#ifndef POSITIONTABLE_H
#define POSITIONTABLE_H

#include "runrecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Values by lap key, in key order: a competitor's position entries, the run's kept rankings.
// A key is a lap block times 1000 plus an offset (the lap end 0, its next lap's sectors
// 1, 2, ..), so an entry has a computed place:
// blocks lie one after another in pages of BlocksPerPage, each block holding one slot per
// offset. A look-up is one read where a tree or a hash walks scattered nodes, and the newest
// laps' entries, the ones a passing ranks, lie together however long the run has gone.
// Iterators stay valid until their own entry is erased, except that putting in an offset larger
// than any before lays every entry out again (it happens with the first laps of a track).
template<typename T>
class LapKeyTable
{
    struct Page;

public:
    static const int BlocksPerPage = 32;

    // One walker for both: Const picks what it hands out; a mutable one converts to a const one.
    template<bool Const>
    class Iter
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T *, T *>;
        using reference = std::conditional_t<Const, const T &, T &>;

        Iter() = default;
        template<bool C = Const, typename = std::enable_if_t<C>>
        Iter(const Iter<false> &other) : m_table(other.m_table), m_page(other.m_page), m_slot(other.m_slot)
        {
        }
        int key() const { return m_table->keyOf(m_page, m_slot); }
        reference value() const { return m_page->slot(m_slot); }
        reference operator*() const { return value(); }
        pointer operator->() const { return &value(); }
        Iter &operator++()
        {
            m_table->step(m_page, m_slot);
            return *this;
        }
        Iter &operator--()
        {
            m_table->stepBack(m_page, m_slot);
            return *this;
        }
        friend bool operator==(const Iter &a, const Iter &b) { return a.m_page == b.m_page && a.m_slot == b.m_slot; }
        friend bool operator!=(const Iter &a, const Iter &b) { return !(a == b); }

    private:
        friend class LapKeyTable;
        template<bool>
        friend class Iter;
        Iter(const LapKeyTable *t, Page *p, int s) : m_table(t), m_page(p), m_slot(s) {}
        const LapKeyTable *m_table = nullptr;
        Page *m_page = nullptr;
        int m_slot = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    LapKeyTable() = default;
    ~LapKeyTable() { clear(); }
    LapKeyTable(const LapKeyTable &) = delete;
    LapKeyTable &operator=(const LapKeyTable &) = delete;

    int size() const { return m_size; }
    int count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();

    iterator begin()
    {
        const auto f = firstFrom(0);
        return iterator(this, f.first, f.second);
    }
    iterator end() { return iterator(this, nullptr, 0); }
    const_iterator begin() const { return constBegin(); }
    const_iterator end() const { return constEnd(); }
    const_iterator constBegin() const
    {
        const auto f = firstFrom(0);
        return const_iterator(this, f.first, f.second);
    }
    const_iterator constEnd() const { return const_iterator(this, nullptr, 0); }

    iterator find(int key)
    {
        Page *p = nullptr;
        int s = 0;
        return locate(key, p, s) ? iterator(this, p, s) : end();
    }
    const_iterator find(int key) const { return constFind(key); }
    const_iterator constFind(int key) const
    {
        Page *p = nullptr;
        int s = 0;
        return locate(key, p, s) ? const_iterator(this, p, s) : constEnd();
    }
    bool contains(int key) const
    {
        Page *p = nullptr;
        int s = 0;
        return locate(key, p, s);
    }
    // The first entry at or after key.
    const_iterator lowerBound(int key) const;
    int firstKey() const { return constBegin().key(); }
    int lastKey() const { return std::prev(constEnd()).key(); }

    // Puts the entry in (replacing one at the same key).
    iterator insert(int key, const T &value);
    void erase(iterator it);
    void remove(int key)
    {
        const iterator it = find(key);
        if (it != end())
            erase(it);
    }

    // Asks for the slot of key, so that look-ups in many tables wait for memory together.
    void prefetch(int key) const
    {
        const int block = blockOf(key);
        const int off = key - block * 1000;
        if (off >= m_stride)
            return;
        const int page = floorDiv(block, BlocksPerPage);
        if (const Page *p = pageAt(page))
            __builtin_prefetch(&p->cells[(block - page * BlocksPerPage) * m_stride + off]);
    }

    // Whether the count kept and every entry's place agree with a walk over the table.
    bool consistent() const;

private:
    // A page's bits and cells lie in one block right after its header: a look-up reads one
    // allocation, not three scattered over the heap.
    struct Page {
        int number = 0; // page number: its first block is number * BlocksPerPage
        int count = 0;
        int words = 0; // 64-bit words of used
        int cellCount = 0;
        uint64_t *used = nullptr;
        T *cells = nullptr;
        T &slot(int s) { return cells[s]; }
        bool has(int s) const { return (used[s >> 6] >> (s & 63)) & 1; }
    };
    static size_t cellsOffset(int words)
    {
        const size_t end = sizeof(Page) + size_t(words) * sizeof(uint64_t);
        return (end + alignof(T) - 1) / alignof(T) * alignof(T);
    }
    static Page *newPage(int number, int cellCount)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t) && alignof(uint64_t) <= alignof(Page), "fits one block");
        const int words = (cellCount + 63) / 64;
        char *block = static_cast<char *>(::operator new(cellsOffset(words) + size_t(cellCount) * sizeof(T)));
        Page *p = new (block) Page;
        p->number = number;
        p->words = words;
        p->cellCount = cellCount;
        p->used = reinterpret_cast<uint64_t *>(block + sizeof(Page));
        std::fill(p->used, p->used + words, uint64_t(0));
        p->cells = reinterpret_cast<T *>(block + cellsOffset(words));
        std::uninitialized_value_construct(p->cells, p->cells + cellCount);
        return p;
    }
    static void deletePage(Page *p)
    {
        if (!p)
            return;
        std::destroy(p->cells, p->cells + p->cellCount);
        p->~Page();
        ::operator delete(static_cast<void *>(p));
    }

    static int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-(a + 1)) / b) - 1; }
    static int blockOf(int key) { return floorDiv(key, 1000); }
    int keyOf(const Page *p, int s) const
    {
        return (p->number * BlocksPerPage + s / m_stride) * 1000 + s % m_stride;
    }
    bool locate(int key, Page *&p, int &s) const
    {
        const int block = blockOf(key);
        const int off = key - block * 1000;
        if (off >= m_stride)
            return false;
        const int page = floorDiv(block, BlocksPerPage);
        p = pageAt(page);
        if (!p)
            return false;
        s = (block - page * BlocksPerPage) * m_stride + off;
        return p->has(s);
    }
    // The page of that number, or null. The newest pages are read from the table itself: the
    // keys a passing ranks lie there for most karts, and the directory is a block of its own.
    Page *pageAt(int page) const
    {
        const int d = page - m_base;
        const int n = int(m_dir.size());
        if (d < 0 || d >= n)
            return nullptr;
        const int t = d - (n - TailPages);
        return t >= 0 ? m_tail[t] : m_dir[size_t(d)];
    }
    void syncTail()
    {
        const int n = int(m_dir.size());
        for (int i = 0; i < TailPages; ++i)
            m_tail[i] = n - TailPages + i >= 0 ? m_dir[size_t(n - TailPages + i)] : nullptr;
    }
    // The first entry at or after slot s of page index d (in m_dir), or none.
    std::pair<Page *, int> firstFrom(size_t d, int s = 0) const;
    std::pair<Page *, int> lastBefore(long d, int s) const; // before slot s of page index d
    void step(Page *&p, int &s) const;
    void stepBack(Page *&p, int &s) const;
    Page *pageFor(int page);
    void widen(int stride);

    std::vector<Page *> m_dir; // by page number from m_base; null: no entry there yet
    static const int TailPages = 4;
    Page *m_tail[TailPages] = {}; // the last TailPages of m_dir (null before its start)
    int m_base = 0;
    int m_stride = 0; // cells per block: one more than the largest offset held
    int m_size = 0;
};

namespace LapKeyBits {
inline int firstBitFrom(const uint64_t *used, int words, int s, int limit)
{
    for (int w = s >> 6; w < words; ++w) {
        uint64_t bits = used[w];
        if (w == s >> 6)
            bits &= ~uint64_t(0) << (s & 63);
        if (bits) {
            const int found = w * 64 + __builtin_ctzll(bits);
            return found < limit ? found : -1;
        }
    }
    return -1;
}

// The last set bit before s, or -1.
inline int lastBitBefore(const uint64_t *used, int s)
{
    if (s <= 0)
        return -1;
    for (int w = (s - 1) >> 6; w >= 0; --w) {
        uint64_t bits = used[w];
        if (w == (s - 1) >> 6 && ((s - 1) & 63) != 63)
            bits &= (uint64_t(1) << (((s - 1) & 63) + 1)) - 1;
        if (bits)
            return w * 64 + 63 - __builtin_clzll(bits);
    }
    return -1;
}
} // namespace LapKeyBits

template<typename T>
void LapKeyTable<T>::clear()
{
    for (Page *p : m_dir)
        deletePage(p);
    m_dir.clear();
    syncTail();
    m_base = 0;
    m_stride = 0;
    m_size = 0;
}

template<typename T>
std::pair<typename LapKeyTable<T>::Page *, int> LapKeyTable<T>::firstFrom(size_t d, int s) const
{
    const int cells = BlocksPerPage * m_stride;
    for (; d < m_dir.size(); ++d, s = 0) {
        Page *p = m_dir[d];
        if (!p || p->count == 0)
            continue;
        const int found = LapKeyBits::firstBitFrom(p->used, p->words, s, cells);
        if (found >= 0)
            return {p, found};
    }
    return {nullptr, 0};
}

template<typename T>
std::pair<typename LapKeyTable<T>::Page *, int> LapKeyTable<T>::lastBefore(long d, int s) const
{
    for (; d >= 0; --d, s = BlocksPerPage * m_stride) {
        Page *p = m_dir[size_t(d)];
        if (!p || p->count == 0)
            continue;
        const int found = LapKeyBits::lastBitBefore(p->used, s);
        if (found >= 0)
            return {p, found};
    }
    return {nullptr, 0};
}

template<typename T>
void LapKeyTable<T>::step(Page *&p, int &s) const
{
    const auto next = firstFrom(size_t(p->number - m_base), s + 1);
    p = next.first;
    s = next.second;
}

template<typename T>
void LapKeyTable<T>::stepBack(Page *&p, int &s) const
{
    const auto prev = p ? lastBefore(long(p->number - m_base), s) : lastBefore(long(m_dir.size()) - 1, BlocksPerPage * m_stride);
    p = prev.first;
    s = prev.second;
}

template<typename T>
typename LapKeyTable<T>::const_iterator LapKeyTable<T>::lowerBound(int key) const
{
    if (m_dir.empty())
        return constEnd();
    const int block = blockOf(key);
    const int off = key - block * 1000;
    const int page = floorDiv(block, BlocksPerPage);
    if (page < m_base)
        return constBegin();
    if (page - m_base >= int(m_dir.size()))
        return constEnd();
    // Offsets past the stride hold nothing: the block's next one is the first candidate.
    const int s = (block - page * BlocksPerPage) * m_stride + std::min(off, m_stride);
    const auto f = firstFrom(size_t(page - m_base), s);
    return const_iterator(this, f.first, f.second);
}

template<typename T>
typename LapKeyTable<T>::Page *LapKeyTable<T>::pageFor(int page)
{
    if (m_dir.empty()) {
        m_base = page;
        m_dir.push_back(nullptr);
    } else if (page < m_base) {
        m_dir.insert(m_dir.begin(), size_t(m_base - page), nullptr);
        m_base = page;
    } else if (page - m_base >= int(m_dir.size())) {
        m_dir.resize(size_t(page - m_base + 1), nullptr);
    }
    Page *&p = m_dir[size_t(page - m_base)];
    if (!p) {
        p = newPage(page, BlocksPerPage * m_stride);
        syncTail();
    }
    return p;
}

template<typename T>
void LapKeyTable<T>::widen(int stride)
{
    // Every entry laid out again with more cells per block.
    std::vector<std::pair<int, T>> entries;
    entries.reserve(size_t(m_size));
    for (auto it = constBegin(); it != constEnd(); ++it)
        entries.emplace_back(it.key(), *it);
    clear();
    m_stride = stride;
    for (const auto &e : entries)
        insert(e.first, e.second);
}

template<typename T>
typename LapKeyTable<T>::iterator LapKeyTable<T>::insert(int key, const T &value)
{
    const int block = blockOf(key);
    const int off = key - block * 1000;
    if (off >= m_stride)
        widen(off + 1);
    const int page = floorDiv(block, BlocksPerPage);
    Page *p = pageFor(page);
    const int s = (block - page * BlocksPerPage) * m_stride + off;
    if (!p->has(s)) {
        p->used[s >> 6] |= uint64_t(1) << (s & 63);
        ++p->count;
        ++m_size;
    }
    p->slot(s) = value;
    return iterator(this, p, s);
}

template<typename T>
void LapKeyTable<T>::erase(iterator it)
{
    Page *p = it.m_page;
    const int s = it.m_slot;
    if (!p || !p->has(s))
        return;
    p->used[s >> 6] &= ~(uint64_t(1) << (s & 63));
    p->slot(s) = T();
    --p->count;
    --m_size;
}

template<typename T>
bool LapKeyTable<T>::consistent() const
{
    int n = 0;
    int last = 0;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        const int key = it.key();
        if ((n > 0 && key <= last) || constFind(key) != it)
            return false;
        last = key;
        ++n;
    }
    int counted = 0;
    for (const Page *p : m_dir)
        counted += p ? p->count : 0;
    return n == m_size && counted == m_size;
}

using PositionTable = LapKeyTable<RunLapPosition>;

#endif // POSITIONTABLE_H
