/*
 * Keeps the entries in a vector of key/value pairs and does every lookup as a linear scan, which
 * is what preserves insertion order. insert and append both add at the end, but only insert looks
 * for an existing key first; after append or the list constructor has stored a key twice, find,
 * insert and remove act on the first copy only.
 */
#include "models/record_map.h"

#include "models/value.h"

#include <algorithm>

namespace quillora {

RecordMap::RecordMap() = default;
// The list is copied as given, with no check for repeated keys.
RecordMap::RecordMap(std::initializer_list<Entry> entries) : m_entries(entries) {}
RecordMap::RecordMap(const RecordMap &other) = default;
RecordMap::RecordMap(RecordMap &&other) noexcept = default;
RecordMap &RecordMap::operator=(const RecordMap &other) = default;
RecordMap &RecordMap::operator=(RecordMap &&other) noexcept = default;
RecordMap::~RecordMap() = default;

bool RecordMap::contains(const QString &key) const { return find(key) != nullptr; }

const Value *RecordMap::find(const QString &key) const
{
    // Records have at most a few dozen keys: a linear scan beats hashing here.
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

// Returns a copy, so the map is unchanged even when the key is absent.
Value RecordMap::value(const QString &key) const
{
    const Value *found = find(key);
    return found ? *found : Value();
}

void RecordMap::insert(const QString &key, Value value)
{
    // An existing key keeps its position: with keys a, b, inserting a again leaves the order a, b
    // and changes only the value.
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

void RecordMap::append(const QString &key, Value value) { m_entries.emplace_back(key, std::move(value)); }

bool RecordMap::remove(const QString &key)
{
    // Only the first matching entry is erased; the entries after it shift down and keep their
    // order.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &entry) { return entry.first == key; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

QStringList RecordMap::keys() const
{
    QStringList result;
    result.reserve(qsizetype(m_entries.size()));
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}

qsizetype RecordMap::size() const { return qsizetype(m_entries.size()); }
bool RecordMap::isEmpty() const { return m_entries.empty(); }
void RecordMap::reserve(qsizetype size) { m_entries.reserve(size_t(size)); }
RecordMap::const_iterator RecordMap::begin() const { return m_entries.begin(); }
RecordMap::const_iterator RecordMap::end() const { return m_entries.end(); }
// Order counts: a, b and b, a with the same values compare unequal.
bool RecordMap::operator==(const RecordMap &other) const { return m_entries == other.m_entries; }

} // namespace quillora
