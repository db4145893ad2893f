#ifndef BESTLIST_H
#define BESTLIST_H

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <vector>

class RunLap;

// A competitor's laps in the order of a best list, held in chunks of at most MaxChunk: a lap
// put in shifts the laps of its chunk only, where one flat list of the whole run shifts about
// half of it (thousands of pointers, cold memory at hour 23). Places are the flat list's.
class BestList
{
public:
    static const int MaxChunk = 64;

    BestList() = default;
    BestList(const QList<RunLap *> &laps) { assign(laps); }
    BestList &operator=(const QList<RunLap *> &laps)
    {
        assign(laps);
        return *this;
    }
    BestList &operator=(std::initializer_list<RunLap *> laps) { return *this = QList<RunLap *>(laps); }

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Kept beside the chunks: the heads of every competitor's lists are read on each passing,
    // and two hops into chunk memory per list add up to hundreds of cold pages at hour 23.
    RunLap *first() const { return m_first; }
    RunLap *at(int i) const
    {
        size_t c = 0;
        while (i >= int(m_chunks[c].size()))
            i -= int(m_chunks[c++].size());
        return m_chunks[c][size_t(i)];
    }
    int indexOf(const RunLap *lap) const
    {
        int base = 0;
        for (const auto &chunk : m_chunks) {
            for (size_t j = 0; j < chunk.size(); ++j) {
                if (chunk[j] == lap)
                    return base + int(j);
            }
            base += int(chunk.size());
        }
        return -1;
    }
    void insert(int i, RunLap *lap)
    {
        size_t c = 0;
        // A place at a chunk's end goes into that chunk (the last one takes the list's end).
        while (c + 1 < m_chunks.size() && i > int(m_chunks[c].size())) {
            i -= int(m_chunks[c].size());
            ++c;
        }
        insertInChunk(c, size_t(i), lap);
    }
    // Puts the lap in after the laps goesAfter holds for, which the list keeps first. The
    // search reads the chunks' last laps, then one chunk: at() walks the chunks on every step
    // of a search, hundreds of them per list late in a long run. Returns whether the lap went
    // in first.
    template<typename P>
    bool insertOrdered(RunLap *lap, P goesAfter)
    {
        const size_t ci = size_t(std::partition_point(m_tails.begin(), m_tails.end(), goesAfter) - m_tails.begin());
        const auto c = m_chunks.begin() + long(ci);
        if (c == m_chunks.end()) {
            // After every lap (or the list is empty).
            insertInChunk(m_chunks.empty() ? 0 : m_chunks.size() - 1, m_chunks.empty() ? 0 : m_chunks.back().size(), lap);
            return m_size == 1;
        }
        const size_t at = size_t(std::partition_point(c->begin(), c->end(), goesAfter) - c->begin());
        const bool first = c == m_chunks.begin() && at == 0;
        insertInChunk(size_t(c - m_chunks.begin()), at, lap);
        return first;
    }
    void removeAt(int i)
    {
        size_t c = 0;
        while (i >= int(m_chunks[c].size()))
            i -= int(m_chunks[c++].size());
        m_chunks[c].erase(m_chunks[c].begin() + i);
        --m_size;
        if (m_chunks[c].empty()) {
            m_chunks.erase(m_chunks.begin() + long(c));
            m_tails.erase(m_tails.begin() + long(c));
        } else {
            m_tails[c] = m_chunks[c].back();
        }
        m_first = m_chunks.empty() ? nullptr : m_chunks.front().front();
    }
    void removeFirst() { removeAt(0); }
    void clear()
    {
        m_chunks.clear();
        m_tails.clear();
        m_size = 0;
        m_first = nullptr;
    }
    QList<RunLap *> toList() const
    {
        QList<RunLap *> out;
        out.reserve(m_size);
        for (const auto &chunk : m_chunks) {
            for (RunLap *l : chunk)
                out.append(l);
        }
        return out;
    }

    // Walks the laps in order.
    class const_iterator
    {
    public:
        const_iterator(const BestList *list, size_t chunk, size_t index) : m_list(list), m_chunk(chunk), m_index(index) {}
        RunLap *operator*() const { return m_list->m_chunks[m_chunk][m_index]; }
        const_iterator &operator++()
        {
            if (++m_index >= m_list->m_chunks[m_chunk].size()) {
                ++m_chunk;
                m_index = 0;
            }
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_chunk != o.m_chunk || m_index != o.m_index; }
        bool operator==(const const_iterator &o) const { return !(*this != o); }

    private:
        const BestList *m_list;
        size_t m_chunk;
        size_t m_index;
    };
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_chunks.size(), 0); }

private:
    void insertInChunk(size_t c, size_t i, RunLap *lap)
    {
        if (m_chunks.empty()) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(MaxChunk + 1);
            m_tails.push_back(nullptr);
        }
        std::vector<RunLap *> &chunk = m_chunks[c];
        chunk.insert(chunk.begin() + long(i), lap);
        ++m_size;
        m_first = m_chunks.front().front();
        m_tails[c] = chunk.back();
        if (int(chunk.size()) > MaxChunk) {
            std::vector<RunLap *> upper(chunk.begin() + MaxChunk / 2, chunk.end());
            upper.reserve(MaxChunk + 1);
            chunk.resize(MaxChunk / 2);
            m_tails[c] = chunk.back();
            m_tails.insert(m_tails.begin() + long(c) + 1, upper.back());
            m_chunks.insert(m_chunks.begin() + long(c) + 1, std::move(upper));
        }
    }
    void assign(const QList<RunLap *> &laps)
    {
        clear();
        for (int i = 0; i < laps.size(); i += MaxChunk / 2) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(MaxChunk + 1);
            for (int j = i; j < laps.size() && j < i + MaxChunk / 2; ++j)
                m_chunks.back().push_back(laps.at(j));
            m_tails.push_back(m_chunks.back().back());
        }
        m_size = laps.size();
        m_first = laps.isEmpty() ? nullptr : laps.first();
    }

    std::vector<std::vector<RunLap *>> m_chunks; // none empty
    // Each chunk's last lap, side by side: the search of an ordered insert reads these rather
    // than one chunk's memory per step, each a block of its own late in a long run.
    std::vector<RunLap *> m_tails;
    int m_size = 0;
    RunLap *m_first = nullptr;
};

#endif // BESTLIST_H
