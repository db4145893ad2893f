/*
 * Holds position entries in pages of cells, with one bit per cell telling whether it is filled. A
 * key gives its page and slot by arithmetic, while walks and lowerBound go from set bit to set
 * bit, passing over pages that hold nothing. A page's place in m_dir is its number minus m_base,
 * so both change together when a lower page is put in.
 */
#include "positiontable.h"

#include <algorithm>

namespace {
int firstBitFrom(const std::vector<uint64_t> &used, int s, int limit)
{
    for (int w = s >> 6; w < int(used.size()); ++w) {
        uint64_t bits = used[size_t(w)];
        // Only the first word is masked: for s = 70 that is word 1 without its lowest 6 bits.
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
int lastBitBefore(const std::vector<uint64_t> &used, int s)
{
    if (s <= 0)
        return -1;
    for (int w = (s - 1) >> 6; w >= 0; --w) {
        uint64_t bits = used[size_t(w)];
        // When bit 63 is the last one wanted the whole word counts, and a shift by 64 would be
        // undefined. For s = 67 the mask is 7, which keeps bits 64 to 66.
        if (w == (s - 1) >> 6 && ((s - 1) & 63) != 63)
            bits &= (uint64_t(1) << (((s - 1) & 63) + 1)) - 1;
        if (bits)
            return w * 64 + 63 - __builtin_clzll(bits);
    }
    return -1;
}
} // namespace

void PositionTable::clear()
{
    for (Page *p : m_dir)
        delete p;
    m_dir.clear();
    m_base = 0;
    m_stride = 0;
    m_size = 0;
}

std::pair<PositionTable::Page *, int> PositionTable::firstFrom(size_t d, int s) const
{
    const int cells = BlocksPerPage * m_stride;
    for (; d < m_dir.size(); ++d, s = 0) {
        Page *p = m_dir[d];
        if (!p || p->count == 0)
            continue;
        const int found = firstBitFrom(p->used, s, cells);
        if (found >= 0)
            return {p, found};
    }
    return {nullptr, 0};
}

std::pair<PositionTable::Page *, int> PositionTable::lastBefore(long d, int s) const
{
    for (; d >= 0; --d, s = BlocksPerPage * m_stride) {
        Page *p = m_dir[size_t(d)];
        if (!p || p->count == 0)
            continue;
        const int found = lastBitBefore(p->used, s);
        if (found >= 0)
            return {p, found};
    }
    return {nullptr, 0};
}

void PositionTable::step(Page *&p, int &s) const
{
    const auto next = firstFrom(size_t(p->number - m_base), s + 1);
    p = next.first;
    s = next.second;
}

void PositionTable::stepBack(Page *&p, int &s) const
{
    // A null p is the end: the search then starts past the last slot of the last page.
    const auto prev = p ? lastBefore(long(p->number - m_base), s) : lastBefore(long(m_dir.size()) - 1, BlocksPerPage * m_stride);
    p = prev.first;
    s = prev.second;
}

PositionTable::const_iterator PositionTable::lowerBound(int key) const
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
    // With a stride of 3, key 5007 gives slot 5 * 3 + 3 = 18, the first slot of block 6.
    const auto f = firstFrom(size_t(page - m_base), s);
    return const_iterator(this, f.first, f.second);
}

PositionTable::Page *PositionTable::pageFor(int page)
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
        p = new Page;
        p->number = page;
        const int cells = BlocksPerPage * m_stride;
        p->used.assign(size_t((cells + 63) / 64), 0);
        p->cells.resize(size_t(cells));
    }
    return p;
}

void PositionTable::widen(int stride)
{
    // Every entry laid out again with more cells per block.
    std::vector<std::pair<int, RunLapPosition>> entries;
    entries.reserve(size_t(m_size));
    for (auto it = constBegin(); it != constEnd(); ++it)
        entries.emplace_back(it.key(), *it);
    // clear deletes the pages and zeroes the stride, so the copies are made before it and the new
    // stride is set after it. The inserts below cannot widen again, as the offsets held lie below
    // the old stride.
    clear();
    m_stride = stride;
    for (const auto &e : entries)
        insert(e.first, e.second);
}

PositionTable::iterator PositionTable::insert(int key, const RunLapPosition &value)
{
    const int block = blockOf(key);
    const int off = key - block * 1000;
    // Done before the page is looked up, since widening deletes every page.
    if (off >= m_stride)
        widen(off + 1);
    const int page = floorDiv(block, BlocksPerPage);
    Page *p = pageFor(page);
    // With a stride of 4, key 35002 is block 35, offset 2, on page 1: slot (35 - 32) * 4 + 2 = 14.
    const int s = (block - page * BlocksPerPage) * m_stride + off;
    if (!p->has(s)) {
        p->used[size_t(s) >> 6] |= uint64_t(1) << (s & 63);
        ++p->count;
        ++m_size;
    }
    p->slot(s) = value;
    return iterator(this, p, s);
}

// The end iterator or an entry already erased changes nothing. The page stays allocated when its
// last entry goes.
void PositionTable::erase(iterator it)
{
    Page *p = it.m_page;
    const int s = it.m_slot;
    if (!p || !p->has(s))
        return;
    p->used[size_t(s) >> 6] &= ~(uint64_t(1) << (s & 63));
    p->slot(s) = RunLapPosition();
    --p->count;
    --m_size;
}

bool PositionTable::consistent() const
{
    int n = 0;
    int last = 0;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        const int key = it.key();
        // Keys can be negative, so n and not the value of last tells whether there is a key before
        // this one.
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
