#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quillora {

class Value;

// A text-keyed map that keeps its keys in insertion order. Records write their stored form
// into it and read it back; the JSON files and the database rows use it too, so the order in
// which a record writes its keys is the order that reaches the file.
class RecordMap {
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    RecordMap();
    // The entries as given, in order; the list must not name a key twice.
    RecordMap(std::initializer_list<Entry> entries);
    RecordMap(const RecordMap &other);
    RecordMap(RecordMap &&other) noexcept;
    RecordMap &operator=(const RecordMap &other);
    RecordMap &operator=(RecordMap &&other) noexcept;
    ~RecordMap();

    bool contains(const QString &key) const;
    // The value under key, or nullptr when the key is absent (an explicit null is a Value).
    const Value *find(const QString &key) const;
    // The value under key; a null Value when the key is absent.
    Value value(const QString &key) const;
    // Replaces the value of an existing key in place, otherwise appends the key.
    void insert(const QString &key, Value value);
    // Appends without looking for an existing key; for writers that know their keys are new.
    void append(const QString &key, Value value);
    bool remove(const QString &key);

    QStringList keys() const;
    qsizetype size() const;
    bool isEmpty() const;
    void reserve(qsizetype size);
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const RecordMap &other) const;

private:
    std::vector<Entry> m_entries;
};

} // namespace quillora
