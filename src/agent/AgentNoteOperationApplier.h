#pragma once

#include "agent/AgentAccessWire.h"
#include "platform/Clock.h"
#include "relationships/NoteRelationshipArchive.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteStore;

struct AgentNoteOperationEnvironment {
    /// The relationship archive the topic collections are built from.
    std::function<const NoteRelationshipArchive&()> archive;
    /// Whether the local notes are in step with the cloud account (its synced deletion dates are known).
    /// Absent: never, so an operation of the cloud library gets no answer.
    std::function<bool(const QString& account)> isInStepWithAccount;
    CancellationToken cancellation;
};

/// Carries out one note operation claimed from the agent-access service and answers "applied", "conflict" or
/// "failed", or nothing when it could not be brought to a verifiable end (store not ready, write not
/// confirmed within 40 waits of 0.25 s, cancelled). Idempotent by the operation's id, which the changed note
/// carries; a create lands after the pinned notes, like every other new note.
[[nodiscard]] QCoro::Task<std::optional<QString>>
applyAgentNoteOperation(NoteStore& store, AgentNoteOperation operation, std::optional<QString> accountID,
                        AgentNoteOperationEnvironment environment);

} // namespace pinwharf
