#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>

#include <functional>

namespace pinwharf {

/// One running job per key on one thread: a caller that asks while the key's job runs gets that same job.
/// Each caller hands its run back with `finish` after its wait; only the entry of that run is removed, so a
/// late caller of an old run cannot drop a newer one.
template <class Key, class T>
class InFlightJoin {
public:
    struct Run {
        QFuture<T> future;
        quint64 id = 0;
    };

    /// The key's running job, else the one `start` makes (stored under the key).
    [[nodiscard]] Run join(const Key& key, const std::function<QFuture<T>()>& start)
    {
        if (auto found = m_running.find(key); found != m_running.end())
            return found.value();
        Run run{start(), ++m_lastID};
        m_running.insert(key, run);
        return run;
    }

    void finish(const Key& key, const Run& run)
    {
        if (auto found = m_running.find(key); found != m_running.end() && found.value().id == run.id)
            m_running.erase(found);
    }

    [[nodiscard]] bool isRunning(const Key& key) const { return m_running.contains(key); }
    [[nodiscard]] bool isEmpty() const { return m_running.isEmpty(); }

private:
    QHash<Key, Run> m_running;
    quint64 m_lastID = 0;
};

} // namespace pinwharf
