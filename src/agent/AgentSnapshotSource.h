#pragma once

#include "agent/AgentAccessError.h"
#include "agent/AgentAccessWire.h"
#include "platform/Clock.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

class UserDefaults;

/// An encoded snapshot body and the digest of its content.
struct AgentSnapshotPayload {
    QByteArray body;
    QByteArray digest;
    /// A body could not be read now and stands there as the words that say so: sent all the same, and
    /// mirrored again at the next pass.
    bool incomplete = false;
};

/// Builds the snapshot a grant request or a vault upload carries: the library's notes, a new revision, the
/// deletions of the cloud library. Advancing the revision happens here, before the build.
class AgentSnapshotSource {
public:
    static constexpr qint64 kMaximumBodyBytes = 33554432;
    static const QString kRevisionKey;

    virtual ~AgentSnapshotSource() = default;
    [[nodiscard]] virtual QCoro::Task<AgentResult<AgentSnapshotPayload>> makeSnapshotPayload(
        AgentLibrary library, std::optional<QString> accountID, std::optional<QString> name,
        std::optional<AgentPermission> permission, std::optional<QUuid> reminderDeviceID) = 0;

    /// The next mirror revision, stored under "Pinwharf.agentAccess.revision": the larger of the clock's
    /// milliseconds since 1970 and the stored revision + 1.
    [[nodiscard]] static qint64 advanceRevision(UserDefaults& defaults, const Clock& clock);
    /// Encodes `snapshot` with its revision and grant fields, and the digest of its notes and deletions alone
    /// (revision 0, no grant fields); bodies over the limit are `libraryTooLarge`.
    [[nodiscard]] static AgentResult<AgentSnapshotPayload> encodePayload(AgentAccessSnapshot snapshot);
};

/// The stand-in until the notes are mirrored: a snapshot without notes (and, for the cloud library, without
/// deletions), with a fresh revision.
class EmptySnapshotSource final : public AgentSnapshotSource {
public:
    EmptySnapshotSource(UserDefaults& defaults, const Clock& clock) : m_defaults(defaults), m_clock(clock) {}
    QCoro::Task<AgentResult<AgentSnapshotPayload>> makeSnapshotPayload(
        AgentLibrary library, std::optional<QString> accountID, std::optional<QString> name,
        std::optional<AgentPermission> permission, std::optional<QUuid> reminderDeviceID) override;

private:
    UserDefaults& m_defaults;
    const Clock& m_clock;
};

} // namespace pinwharf
