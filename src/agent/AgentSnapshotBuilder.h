#pragma once

#include "agent/AgentCloudOwner.h"
#include "agent/AgentSnapshotSource.h"
#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipArchive.h"
#include "storage/DeletedNoteRecord.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

namespace pinwharf {

class NoteStore;

/// What one vault snapshot is made of, taken on the GUI thread. The copies are implicitly shared, so taking
/// them is cheap, and edits made while a build runs do not reach it.
struct AgentSnapshotInputs {
    QList<NoteRecord> notes;
    QHash<QUuid, QString> plainTextByNoteID;
    QHash<QUuid, PackedBytes> richTextDataByNoteID;
    NoteRelationshipArchive archive;
    /// The cloud library's deletion dates; none for the other libraries.
    std::optional<DeletedNoteDates> deletions;
};

/// The notes of a mirror, and whether every body in them could be read now.
struct MirroredAgentNotes {
    QList<AgentAccessNote> notes;
    /// False while a body could not be unpacked: its note carries the words that say so, and the next pass
    /// mirrors it again.
    bool complete = true;
};

/// The mirrored notes, in input order: every note but the tutorial ones, with its plain text (the review cache's
/// while it was made from the note's current bytes; for a body that cannot be read, the words that say why, see
/// `reviewedBody`), its topic collections, and the handoff of its project.
/// A note's project is its handoff's project, else its one membership; the handoff goes along only when the
/// topic collections list the note in that project, e.g. a handoff without a project on a note that belongs
/// to "manual-collection:X" alone and is listed there comes out with projectID "manual-collection:X".
[[nodiscard]] MirroredAgentNotes mirroredAgentNotes(const AgentSnapshotInputs& inputs);

/// The encoded snapshot of `inputs` at `revision` with the grant fields, and the digest of its content; any
/// thread. The same content in any note order gives the same bytes. `incomplete` when a body could not be
/// unpacked now.
[[nodiscard]] AgentResult<AgentSnapshotPayload> buildAgentSnapshotPayload(const AgentSnapshotInputs& inputs,
                                                                          qint64 revision,
                                                                          std::optional<QString> name,
                                                                          std::optional<AgentPermission> permission,
                                                                          std::optional<QUuid> reminderDeviceID);

/// The snapshots of the note store's libraries: waits for the first load, refuses a store in recovery mode
/// (`libraryUnavailable`) and a cloud library whose notes are not in step with the account
/// (`iCloudUnavailable`), takes the inputs and a new revision here and encodes on a worker thread.
class NoteStoreSnapshotSource final : public AgentSnapshotSource {
public:
    using ArchiveSource = std::function<const NoteRelationshipArchive&()>;

    NoteStoreSnapshotSource(NoteStore& notes, ArchiveSource archive, std::shared_ptr<AgentCloudOwnerSource> cloud,
                            UserDefaults& defaults, const Clock& clock);

    QCoro::Task<AgentResult<AgentSnapshotPayload>> makeSnapshotPayload(
        AgentLibrary library, std::optional<QString> accountID, std::optional<QString> name,
        std::optional<AgentPermission> permission, std::optional<QUuid> reminderDeviceID) override;

    /// The store's notes and review cache with `archive`, as they are now.
    [[nodiscard]] static AgentSnapshotInputs gatherInputs(const NoteStore& notes, const NoteRelationshipArchive& archive);

private:
    QPointer<NoteStore> m_notes;
    ArchiveSource m_archive;
    std::shared_ptr<AgentCloudOwnerSource> m_cloud;
    UserDefaults& m_defaults;
    const Clock& m_clock;
};

} // namespace pinwharf
