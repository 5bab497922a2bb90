#pragma once

#include <QList>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace quillora {

// A list of records kept in implicitly shared chunks of up to kChunkSize records. A copy
// shares every chunk; a change then copies only the chunks it touches and the short list of
// chunks, never the whole list. A write of 100k firms thus holds the list it writes while the
// window's thread goes on changing its own, and neither a change during the write nor the
// write itself costs a second copy of every record.
//
// As with QList, copies may be read on other threads while the owner's copy changes; only the
// owner's thread changes a given copy.
template <typename T>
class ChunkedList {
public:
    static constexpr qsizetype kChunkSize = 512;
    using value_type = T;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const T &operator*() const { return (*m_chunks)[m_chunk][m_position]; }
        const T *operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (++m_position == (*m_chunks)[m_chunk].size()) {
                ++m_chunk;
                m_position = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_chunk == other.m_chunk && m_position == other.m_position;
        }

    private:
        friend class ChunkedList;
        const_iterator(const QList<QList<T>> *chunks, qsizetype chunk) : m_chunks(chunks), m_chunk(chunk) {}
        const QList<QList<T>> *m_chunks = nullptr;
        qsizetype m_chunk = 0;
        qsizetype m_position = 0;
    };
    using iterator = const_iterator;

    ChunkedList() = default;
    // Takes the records over, in order.
    explicit ChunkedList(QList<T> &&records) { append(std::move(records)); }

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    const T &at(qsizetype index) const
    {
        const qsizetype chunk = chunkOf(index);
        return m_chunks.at(chunk).at(index - startOf(chunk));
    }
    const T &operator[](qsizetype index) const { return at(index); }
    const T &first() const { return m_chunks.first().first(); }
    const T &last() const { return m_chunks.last().last(); }

    const_iterator begin() const { return const_iterator(&m_chunks, 0); }
    const_iterator end() const { return const_iterator(&m_chunks, m_chunks.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void clear()
    {
        m_chunks.clear();
        m_ends.clear();
        m_size = 0;
    }

    void append(const T &record) { append(T(record)); }
    void append(T &&record)
    {
        if (m_chunks.isEmpty() || m_chunks.constLast().size() >= kChunkSize) {
            QList<T> chunk;
            chunk.reserve(kChunkSize);
            m_chunks.append(std::move(chunk));
            m_ends.append(m_size);
        }
        m_chunks.last().append(std::move(record));
        ++m_ends.last();
        ++m_size;
    }
    // Moves the records in, chunk by chunk; the list given is left empty.
    void append(QList<T> &&records)
    {
        for (T &record : records)
            append(std::move(record));
        records = QList<T>();
    }

    // Replaces the record at index: only its chunk is copied when another copy shares it.
    void replace(qsizetype index, T record) { modify(index) = std::move(record); }
    // The record at index to change in place, its chunk copied first when another copy
    // shares it; valid until the list next changes.
    T &modify(qsizetype index)
    {
        const qsizetype chunk = chunkOf(index);
        return m_chunks[chunk][index - startOf(chunk)];
    }
    // Keeps the first size records.
    void truncate(qsizetype size)
    {
        if (size >= m_size)
            return;
        if (size <= 0) {
            clear();
            return;
        }
        const qsizetype chunk = chunkOf(size - 1);
        m_chunks.resize(chunk + 1);
        m_ends.resize(chunk + 1);
        m_chunks[chunk].resize(size - startOf(chunk));
        m_ends[chunk] = size;
        m_size = size;
    }

    // Removes every record the predicate holds for; gives their number. Chunks without one
    // are left shared.
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        qsizetype removed = 0;
        for (qsizetype chunk = 0; chunk < m_chunks.size(); ++chunk) {
            const QList<T> &records = m_chunks.at(chunk);
            if (std::none_of(records.cbegin(), records.cend(), predicate))
                continue;
            removed += m_chunks[chunk].removeIf(predicate);
        }
        if (removed > 0) {
            m_chunks.removeIf([](const QList<T> &records) { return records.isEmpty(); });
            m_ends.clear();
            qsizetype end = 0;
            for (const QList<T> &records : std::as_const(m_chunks))
                m_ends.append(end += records.size());
            m_size = end;
        }
        return removed;
    }

    // A plain list of the records, for callers that keep or change one of their own.
    QList<T> toList() const
    {
        QList<T> records;
        records.reserve(m_size);
        for (const QList<T> &chunk : m_chunks)
            records.append(chunk);
        return records;
    }

    bool operator==(const ChunkedList &other) const
    {
        return m_size == other.m_size && std::equal(begin(), end(), other.begin());
    }

private:
    qsizetype startOf(qsizetype chunk) const { return chunk == 0 ? 0 : m_ends.at(chunk - 1); }
    qsizetype chunkOf(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < m_size);
        return std::upper_bound(m_ends.cbegin(), m_ends.cend(), index) - m_ends.cbegin();
    }

    QList<QList<T>> m_chunks;
    // Where each chunk ends, counted in records from the start of the list.
    QList<qsizetype> m_ends;
    qsizetype m_size = 0;
};

} // namespace quillora
