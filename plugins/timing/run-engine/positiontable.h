#ifndef POSITIONTABLE_H
#define POSITIONTABLE_H

#include "runrecords.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

// A competitor's position entries by key, in key order. A key is a lap block times 1000 plus
// an offset (the lap end 0, its next lap's sectors 1, 2, ..), so an entry has a computed place:
// blocks lie one after another in pages of BlocksPerPage, each block holding one slot per
// offset. A look-up is one read where a tree or a hash walks scattered nodes, and the newest
// laps' entries, the ones a passing ranks, lie together however long the run has gone.
// Iterators stay valid until their own entry is erased, except that putting in an offset larger
// than any before lays every entry out again (it happens with the first laps of a track).
class PositionTable
{
    struct Page;

public:
    static const int BlocksPerPage = 32;

    class iterator;
    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = RunLapPosition;
        using difference_type = std::ptrdiff_t;
        using pointer = const RunLapPosition *;
        using reference = const RunLapPosition &;

        const_iterator() = default;
        int key() const { return m_table->keyOf(m_page, m_slot); }
        const RunLapPosition &value() const { return m_page->slot(m_slot); }
        const RunLapPosition &operator*() const { return value(); }
        const RunLapPosition *operator->() const { return &value(); }
        const_iterator &operator++()
        {
            m_table->step(m_page, m_slot);
            return *this;
        }
        const_iterator &operator--()
        {
            m_table->stepBack(m_page, m_slot);
            return *this;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_page == b.m_page && a.m_slot == b.m_slot;
        }
        friend bool operator!=(const const_iterator &a, const const_iterator &b) { return !(a == b); }

    private:
        friend class PositionTable;
        const_iterator(const PositionTable *t, Page *p, int s) : m_table(t), m_page(p), m_slot(s) {}
        const PositionTable *m_table = nullptr;
        Page *m_page = nullptr;
        int m_slot = 0;
    };

    class iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = RunLapPosition;
        using difference_type = std::ptrdiff_t;
        using pointer = RunLapPosition *;
        using reference = RunLapPosition &;

        iterator() = default;
        int key() const { return m_table->keyOf(m_page, m_slot); }
        RunLapPosition &value() const { return m_page->slot(m_slot); }
        RunLapPosition &operator*() const { return value(); }
        RunLapPosition *operator->() const { return &value(); }
        iterator &operator++()
        {
            m_table->step(m_page, m_slot);
            return *this;
        }
        iterator &operator--()
        {
            m_table->stepBack(m_page, m_slot);
            return *this;
        }
        operator const_iterator() const { return const_iterator(m_table, m_page, m_slot); }
        friend bool operator==(const iterator &a, const iterator &b)
        {
            return a.m_page == b.m_page && a.m_slot == b.m_slot;
        }
        friend bool operator!=(const iterator &a, const iterator &b) { return !(a == b); }

    private:
        friend class PositionTable;
        iterator(const PositionTable *t, Page *p, int s) : m_table(t), m_page(p), m_slot(s) {}
        const PositionTable *m_table = nullptr;
        Page *m_page = nullptr;
        int m_slot = 0;
    };

    PositionTable() = default;
    ~PositionTable() { clear(); }
    PositionTable(const PositionTable &) = delete;
    PositionTable &operator=(const PositionTable &) = delete;

    int size() const { return m_size; }
    int count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();

    iterator begin() { return iterator(this, firstFrom(0).first, firstFrom(0).second); }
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
    iterator insert(int key, const RunLapPosition &value);
    void erase(iterator it);

    // Asks for the slot of key, so that look-ups in many tables wait for memory together.
    void prefetch(int key) const
    {
        const int block = blockOf(key);
        const int off = key - block * 1000;
        if (off >= m_stride)
            return;
        const int page = floorDiv(block, BlocksPerPage);
        if (page < m_base || page - m_base >= int(m_dir.size()) || !m_dir[size_t(page - m_base)])
            return;
        __builtin_prefetch(&m_dir[size_t(page - m_base)]->slot((block - page * BlocksPerPage) * m_stride + off));
    }

    // Whether the count kept and every entry's place agree with a walk over the table.
    bool consistent() const;

private:
    struct Page {
        int number = 0; // page number: its first block is number * BlocksPerPage
        int count = 0;
        std::vector<uint64_t> used;
        std::vector<RunLapPosition> cells;
        RunLapPosition &slot(int s) { return cells[size_t(s)]; }
        bool has(int s) const { return (used[size_t(s) >> 6] >> (s & 63)) & 1; }
    };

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
        if (page < m_base || page - m_base >= int(m_dir.size()))
            return false;
        p = m_dir[size_t(page - m_base)];
        if (!p)
            return false;
        s = (block - page * BlocksPerPage) * m_stride + off;
        return p->has(s);
    }
    // The first entry at or after slot s of page index d (in m_dir), or none.
    std::pair<Page *, int> firstFrom(size_t d, int s = 0) const;
    std::pair<Page *, int> lastBefore(long d, int s) const; // before slot s of page index d
    void step(Page *&p, int &s) const;
    void stepBack(Page *&p, int &s) const;
    Page *pageFor(int page);
    void widen(int stride);

    std::vector<Page *> m_dir; // by page number from m_base; null: no entry there yet
    int m_base = 0;
    int m_stride = 0; // cells per block: one more than the largest offset held
    int m_size = 0;
};

#endif // POSITIONTABLE_H
