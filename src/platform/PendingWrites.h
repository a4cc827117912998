#pragma once

#include <QtCore/QObject>

#include <functional>

namespace pinwharf {

/// What must reach the disk before the process ends (a quit, the session logging out): every owner of a
/// pending write registers how to finish it, and the app runs them all through `flushAll`. GUI thread only.
class PendingWrites {
public:
    enum class Stage {
        /// Open drafts are saved into their stores first…
        drafts,
        /// …then the stores write what they were given.
        stores,
    };
    /// Registers `flush` for as long as `owner` lives.
    static void add(QObject* owner, Stage stage, std::function<void()> flush);
    /// Runs the flushes of every living owner, the drafts first; each may run again at a later call.
    static void flushAll();
};

} // namespace pinwharf
