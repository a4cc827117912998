/*
 * Keeps a process-wide list of callbacks, each tied to the life of a QObject, and runs them in two
 * passes by stage.
 */
#include "platform/PendingWrites.h"

#include <QtCore/QPointer>

#include <vector>

namespace pinwharf {

namespace {

struct Entry {
    QPointer<QObject> owner;
    PendingWrites::Stage stage;
    std::function<void()> flush;
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> registered;
    return registered;
}

} // namespace

void PendingWrites::add(QObject* owner, Stage stage, std::function<void()> flush)
{
    std::erase_if(entries(), [](const Entry& entry) { return entry.owner.isNull(); });
    entries().push_back({owner, stage, std::move(flush)});
}

void PendingWrites::flushAll()
{
    // The list is read anew for each stage, so a store registered during the drafts pass is still
    // flushed in the second.
    for (const Stage stage : {Stage::drafts, Stage::stores}) {
        // A copy: a draft's save may make a store, which registers itself.
        const std::vector<Entry> now = entries();
        // The owner is checked right before its call, since an earlier flush may have destroyed
        // it.
        for (const Entry& entry : now)
            if (entry.stage == stage && entry.owner)
                entry.flush();
    }
}

} // namespace pinwharf
