#pragma once

#include <QtCore/QHash>

#include <list>
#include <optional>
#include <utility>

namespace pinwharf {

/// A memory cache bounded both by its number of entries and by the total cost of its values; the least
/// recently used entries leave first. QCache bounds only the cost.
template <class Key, class Value>
class CostLimitedCache {
public:
    CostLimitedCache(qsizetype maxCount, qint64 maxCost) : m_maxCount(maxCount), m_maxCost(maxCost) {}

    /// The value under `key`, now the most recently used; none when absent.
    [[nodiscard]] std::optional<Value> object(const Key& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, found.value());
        return found.value()->value;
    }

    /// Stores `value` (replacing an entry under `key`), then evicts until both limits hold. A value costing
    /// more than the limit alone is not kept.
    void insert(const Key& key, Value value, qint64 cost)
    {
        remove(key);
        if (cost > m_maxCost)
            return;
        m_order.push_front(Entry{key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        while (m_order.size() > size_t(m_maxCount) || m_totalCost > m_maxCost)
            remove(m_order.back().key);
    }

    void remove(const Key& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        m_totalCost -= found.value()->cost;
        m_order.erase(found.value());
        m_index.erase(found);
    }

    [[nodiscard]] bool contains(const Key& key) const { return m_index.contains(key); }
    [[nodiscard]] qsizetype count() const { return m_index.size(); }
    [[nodiscard]] qint64 totalCost() const { return m_totalCost; }
    [[nodiscard]] qsizetype maxCount() const { return m_maxCount; }
    [[nodiscard]] qint64 maxCost() const { return m_maxCost; }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost;
    };
    qsizetype m_maxCount;
    qint64 m_maxCost;
    qint64 m_totalCost = 0;
    std::list<Entry> m_order; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};

} // namespace pinwharf
