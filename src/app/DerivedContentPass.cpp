#include "app/DerivedContentPass.h"

#include "app/RelationshipSources.h"
#include "platform/Owned.h"
#include "storage/NoteStore.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QPointer>

#include <QCoroFuture>

namespace pinwharf {

QCoro::Task<bool> waitForNoteStoreSettled(NoteStore& store)
{
    QPointer<NoteStore> guard(&store);
    if (store.isDiskLoadRunning()) {
        QCoro::Task<bool> loading = waitForSignal(&store, &NoteStore::diskLoadApplied);
        co_await std::move(loading);
    }
    // Only the latest of overlapping rebuilds publishes; after it nothing is pending and the plain texts
    // match the notes.
    while (guard && guard->isReviewRebuildPending()) {
        QCoro::Task<bool> rebuilding = waitForSignal(guard.data(), &NoteStore::reviewSnapshotChanged);
        co_await std::move(rebuilding);
    }
    co_return guard && guard->hasTrustedNotes();
}

QCoro::Task<void> DerivedContentPass::run(bool includesCloud)
{
    QCoro::Task<bool> settling = waitForNoteStoreSettled(notes);
    // Without trusted notes every note would look deleted: nothing is pruned, refreshed or synced.
    if (!co_await std::move(settling))
        co_return;
    // GCC 12 destroys temporaries of a co_await operand twice: every awaited value is a named local.
    QFuture<RelationshipSources> collecting =
        QtConcurrent::run([list = notes.notes(), texts = notes.reviewPlainTextByNoteID()] {
            return collectRelationshipSources(list, texts);
        });
    const RelationshipSources sources = co_await collecting;

    QSet<QUuid> live = sources.mergedSourceIDs;
    for (const auto& pair : sources.pairs)
        live.insert(pair.noteID);

    QCoro::Task<void> pruning = embeddings.pruneCache(live);
    co_await std::move(pruning);
    if (includesCloud) {
        QCoro::Task<void> syncing = relationships.syncRelationshipsWithNotes(live);
        co_await std::move(syncing);
    } else {
        relationships.refreshArchive(live);
    }

    if (live.size() < minimumLiveNotes)
        co_return;
    struct Built {
        QList<NoteRelationshipInput> inputs;
        QHash<QUuid, QStringList> signatures;
    };
    // Made off the GUI thread too. A list per note, not a set: a set's first table takes over a kilobyte,
    // 14 MB for 10,000 notes that each keep one or two signatures.
    QFuture<std::shared_ptr<Built>> building =
        QtConcurrent::run([pairs = sources.pairs, archived = relationships.makeArchivedSourceInputs(),
                           profiles = relationships.archive().profiles] {
            auto built = std::make_shared<Built>();
            built->inputs = buildRelationshipInputs(pairs, archived);
            // Only vectors of a note's current text or of its profile stay: every edit would otherwise leave one
            // behind.
            built->signatures.reserve(built->inputs.size());
            for (const NoteRelationshipInput& input : std::as_const(built->inputs))
                built->signatures[input.id].append(input.contentSignature);
            for (const NoteRelationshipProfile& profile : profiles)
                if (auto kept = built->signatures.find(profile.noteID);
                    kept != built->signatures.end() && !kept->contains(profile.contentSignature))
                    kept->append(profile.contentSignature);
            return built;
        });
    const std::shared_ptr<Built> built = co_await building;
    const QList<NoteRelationshipInput> inputs = built->inputs;
    QHash<QUuid, QStringList> signatures = std::move(built->signatures);
    QCoro::Task<void> pruningStale = embeddings.pruneCacheToSignatures(std::move(signatures));
    co_await std::move(pruningStale);

    QCoro::Task<AIResult<AIOperations>> making = makeService(false);
    auto service = co_await std::move(making);
    if (!service) {
        if (!relationships.isGenerating())
            relationships.setWaitingForAI();
        co_return;
    }
    const qint64 revision = relationships.archiveRevision();
    const qsizetype liveCount = live.size();
    const AIOperations operations = *service;
    QCoro::Task<void> generating = relationships.generateRelationshipsIfNeeded(inputs, liveCount, live, operations);
    co_await std::move(generating);
    QCoro::Task<void> refreshing = relationships.refreshChangedProfiles(inputs, liveCount, live, operations);
    co_await std::move(refreshing);
    if (relationships.archiveRevision() != revision) {
        QCoro::Task<void> syncing = relationships.syncRelationshipsWithNotes(live);
        co_await std::move(syncing);
    }
}

} // namespace pinwharf
