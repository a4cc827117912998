#pragma once

#include "app/AIFlowServices.h"

namespace pinwharf {

class NoteStore;

/// One derived-content pass: prune the embeddings to the live notes, refresh or cloud-sync the archive,
/// build the relationship inputs off the GUI thread and, from 30 live notes on, let the relationship store
/// profile and link notes. Never fails: failures are the relationship store's state. Does nothing while the
/// note store's notes are not trusted (recovery mode, no load yet).
struct DerivedContentPass {
    static constexpr qsizetype minimumLiveNotes = 30;

    NoteStore& notes;
    NoteEmbeddingStore& embeddings;
    NoteRelationshipStoreAccess& relationships;
    AIOperationsFactory makeService;

    [[nodiscard]] QCoro::Task<void> run(bool includesCloud);
};

} // namespace pinwharf
