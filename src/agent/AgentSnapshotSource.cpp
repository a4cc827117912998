/*
 * Numbers, encodes and digests the snapshots for agent access. A source takes a revision from
 * `advanceRevision`, fills a snapshot and hands it to `encodePayload`, which checks the size and
 * hashes the content; the empty source does so without notes. The last revision lives in the user
 * defaults, so every advance writes there.
 */
#include "agent/AgentSnapshotSource.h"

#include "platform/UserDefaults.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <cmath>

namespace pinwharf {

const QString AgentSnapshotSource::kRevisionKey = QStringLiteral("Pinwharf.agentAccess.revision");

qint64 AgentSnapshotSource::advanceRevision(UserDefaults& defaults, const Clock& clock)
{
    const qint64 previous = defaults.integerValue(kRevisionKey).value_or(0);
    const qint64 nowMs = static_cast<qint64>(std::floor(clock.now().unixSeconds() * 1000.0));
    // Keeps revisions rising even when the clock is set back: with 5000 stored, a clock at 4000 ms
    // gives 5001 and one at 9000 ms gives 9000.
    const qint64 next = std::max(nowMs, previous + 1);
    defaults.setValue(kRevisionKey, QVariant::fromValue(next));
    return next;
}

AgentResult<AgentSnapshotPayload> AgentSnapshotSource::encodePayload(AgentAccessSnapshot snapshot)
{
    sortNotesByID(snapshot.notes);
    // Encoded once and used for both the body and the digest input, after the sort that makes the
    // bytes independent of note order.
    const QByteArray notes = encodeAgentNotesArray(snapshot.notes);
    AgentSnapshotPayload payload;
    payload.body = encodeSnapshotAround(snapshot, notes);
    if (payload.body.size() > kMaximumBodyBytes)
        return std::unexpected(AgentAccessFailure(AgentAccessError::libraryTooLarge));
    // Notes and deletions only: a grant's name or a new revision alone never changes the digest.
    AgentAccessSnapshot content;
    // Moves the deletions out of `snapshot`, so the body must be encoded before this.
    content.deletions = std::move(snapshot.deletions);
    payload.digest = QCryptographicHash::hash(encodeSnapshotAround(content, notes), QCryptographicHash::Sha256);
    return payload;
}

QCoro::Task<AgentResult<AgentSnapshotPayload>> EmptySnapshotSource::makeSnapshotPayload(
    AgentLibrary library, std::optional<QString>, std::optional<QString> name,
    std::optional<AgentPermission> permission, std::optional<QUuid> reminderDeviceID)
{
    AgentAccessSnapshot snapshot;
    snapshot.revision = advanceRevision(m_defaults, m_clock);
    snapshot.name = std::move(name);
    snapshot.permission = permission;
    snapshot.reminderDeviceID = reminderDeviceID;
    // An empty map rather than an unset field: only the cloud library's snapshot carries deletions
    // at all.
    if (library == AgentLibrary::iCloud)
        snapshot.deletions = QMap<QString, Date>();
    co_return encodePayload(std::move(snapshot));
}

} // namespace pinwharf
