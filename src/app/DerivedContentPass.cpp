#include "app/DerivedContentPass.h"

#include "app/RelationshipSources.h"
#include "storage/NoteStore.h"

#include <QtConcurrent/QtConcurrent>

#include <QCoroFuture>
#include <QCoroSignal>

namespace pinwharf {

QCoro::Task<void> waitForNoteStoreSettled(NoteStore& store)
{
    if (store.isDiskLoadRunning())
        co_await qCoro(&store, &NoteStore::diskLoadApplied);
}

QCoro::Task<void> DerivedContentPass::run(bool includesCloud)
{
    co_await waitForNoteStoreSettled(notes);
    // GCC 12 destroys temporaries of a co_await operand twice: every awaited value is a named local.
    QFuture<RelationshipSources> collecting =
        QtConcurrent::run([list = notes.notes(), texts = notes.reviewPlainTextByNoteID()] {
            return collectRelationshipSources(list, texts);
        });
    const RelationshipSources sources = co_await collecting;

    QSet<QUuid> live = sources.mergedSourceIDs;
    for (const auto& pair : sources.pairs)
        live.insert(pair.note.id);

    co_await embeddings.pruneCache(live);
    if (includesCloud)
        co_await relationships.syncRelationshipsWithNotes(live);
    else
        relationships.refreshArchive(live);

    QFuture<QList<NoteRelationshipInput>> building =
        QtConcurrent::run([pairs = sources.pairs, archived = relationships.makeArchivedSourceInputs()] {
            return buildRelationshipInputs(pairs, archived);
        });
    const QList<NoteRelationshipInput> inputs = co_await building;
    if (live.size() < minimumLiveNotes)
        co_return;

    auto service = co_await makeService(false);
    if (!service) {
        if (!relationships.isGenerating())
            relationships.setWaitingForAI();
        co_return;
    }
    const qint64 revision = relationships.archiveRevision();
    const qsizetype liveCount = live.size();
    const AIOperations& operations = *service;
    co_await relationships.generateRelationshipsIfNeeded(inputs, liveCount, live, operations);
    co_await relationships.refreshChangedProfiles(inputs, liveCount, live, operations);
    if (relationships.archiveRevision() != revision)
        co_await relationships.syncRelationshipsWithNotes(live);
}

} // namespace pinwharf
