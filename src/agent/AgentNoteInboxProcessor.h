#pragma once

#include "platform/FileSystem.h"
#include "relationships/NoteRelationshipArchive.h"
#include "storage/AgentInboxJournal.h"
#include "storage/NoteStoreNeighbours.h"

#include <functional>

namespace pinwharf {

/// The agent editor recorded on notes an agent writes: kind mcp, the trimmed name ("Agent" when blank).
[[nodiscard]] NoteContentEditor makeAgentEditor(const QString& agentName, std::optional<QString> identifier, Date at);

/// Applies "agent-note-write-inbox.json" to the store: each request is authorised, applied or refused, and
/// answered in "agent-operation-status.json"; an applied one is answered once its notes are on disk (the
/// store's write confirmation) and only then leaves the inbox. A journal entry written before the save lets
/// the first pass after a kill answer a request whose change already reached "notes.json" instead of
/// applying it again.
class AgentNoteInboxProcessor : public AgentWriteInboxProcessor {
public:
    /// The relationship archive the topic collections are built from.
    using ArchiveSource = std::function<const NoteRelationshipArchive&()>;

    explicit AgentNoteInboxProcessor(ArchiveSource archive);

    void processAgentWriteInbox(NoteStore& store) override;

private:
    ArchiveSource m_archive;
    /// The last unreadable inbox logged, so that one bad file is logged once.
    std::optional<std::pair<FileError::Code, std::optional<FileIdentity>>> m_loggedUnreadable;
};

} // namespace pinwharf
