#pragma once

#include "app/services/NeighbourServices.h"

#include <memory>

namespace pinwharf {

class NoteRelationshipStore;

/// The app model's relationship engine over `store` (held weakly: once it is gone, the do-nothing engine).
/// Every publication of the store's archive is passed on as `archiveChanged`; generation and its back-off go to
/// the store.
[[nodiscard]] std::shared_ptr<RelationshipEngineAccess> makeRelationshipEngineAccess(NoteRelationshipStore& store);

} // namespace pinwharf
