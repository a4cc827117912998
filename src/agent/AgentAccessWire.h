#pragma once

#include "model/AgentProvenance.h"
#include "platform/Date.h"
#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <expected>
#include <optional>

namespace pinwharf {

/// The three libraries an agent can be given: this computer's notes, the cloud account's notes, the reminders.
enum class AgentLibrary { device, iCloud, reminders };

/// What a grant allows; travels as "read", "write", "delete", "reminder".
enum class AgentPermission { read, write, remove, reminder };
[[nodiscard]] QString enumToRaw(AgentPermission permission);
bool enumFromRaw(const QString& raw, AgentPermission& out);

/// The wire's date: written "2025-03-04T05:06:07.890Z" (UTC, rounded to the millisecond); read as a JSON number
/// of seconds since 1970, else that text with a fraction of any length, else without one. Nothing else parses.
[[nodiscard]] QString encodeWireDate(Date date);
[[nodiscard]] Decoded<Date> decodeWireDate(const QJsonValue& value, const QString& path);

struct AgentAccessGrant {
    QUuid id;
    QString name;
    Date expiresAt;
    std::optional<AgentPermission> permission;
    std::optional<QUuid> reminderDeviceID;
    friend bool operator==(const AgentAccessGrant&, const AgentAccessGrant&) = default;
};

/// The service's view of one library. The capability flags count only when present and true.
struct AgentAccessStatus {
    QList<AgentAccessGrant> grants;
    std::optional<qint64> noteCount;
    std::optional<Date> syncedAt;
    std::optional<bool> supportsNoteOperations;
    std::optional<bool> supportsReminderOperations;
    std::optional<bool> supportsCombinedReminderGrants;
    [[nodiscard]] bool noteOperations() const { return supportsNoteOperations.value_or(false); }
    [[nodiscard]] bool reminderOperations() const { return supportsReminderOperations.value_or(false); }
    [[nodiscard]] bool combinedReminderGrants() const { return supportsCombinedReminderGrants.value_or(false); }
    friend bool operator==(const AgentAccessStatus&, const AgentAccessStatus&) = default;
};

struct AgentAccessIssued {
    QString token;
    AgentAccessStatus status;
};

/// One mirrored note.
struct AgentAccessNote {
    QUuid id;
    QString title;
    QString text;
    QStringList tags;
    Date updatedAt;
    QMap<QString, QString> projectMemberships;
    Date projectIndexUpdatedAt;
    std::optional<ProjectHandoff> projectHandoff;
    friend bool operator==(const AgentAccessNote&, const AgentAccessNote&) = default;
};

/// The body of a vault upload, or of a grant request on a note library when `name` and `permission` are set.
struct AgentAccessSnapshot {
    qint64 revision = 0;
    std::optional<QString> name;
    QList<AgentAccessNote> notes;
    /// Cloud library only: upper-case note id → deletion date.
    std::optional<QMap<QString, Date>> deletions;
    std::optional<AgentPermission> permission;
    std::optional<QUuid> reminderDeviceID;
};

/// Sorted keys at every depth and notes ordered by their upper-case id (stable), so the same content always
/// gives the same bytes.
[[nodiscard]] QByteArray encodeSnapshot(AgentAccessSnapshot snapshot);
/// The JSON array of `notes` in the given order, each note encoded as `encodeSnapshot` does (the notes are
/// encoded in parallel).
[[nodiscard]] QByteArray encodeAgentNotesArray(const QList<AgentAccessNote>& notes);
/// `encodeSnapshot` of `snapshot` with `encodedNotes` (from `encodeAgentNotesArray`) in place of its notes, so one
/// encoding of the notes serves several snapshots around them.
[[nodiscard]] QByteArray encodeSnapshotAround(const AgentAccessSnapshot& snapshot, const QByteArray& encodedNotes);
/// Ascending by the upper-case text of the id, by character code; equal ids keep their order.
void sortNotesByID(QList<AgentAccessNote>& notes);

struct AgentNoteOperation {
    enum class Kind { create, update, remove };
    QUuid id;
    QUuid noteID;
    Kind operation = Kind::create;
    QString agentName;
    std::optional<Date> expectedUpdatedAt;
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<QStringList> tags;
    std::optional<QString> replace;
    std::optional<QString> projectID;
    std::optional<ProjectHandoff> projectHandoff;
};

/// The note claim's answer: none when nothing is queued.
struct AgentOperationClaim {
    std::optional<AgentNoteOperation> operation;
};

struct AgentReminderOperation {
    QUuid id;
    QString operation;
    QString title;
    std::optional<QString> notes;
    std::optional<Date> dueAt;
};

struct AgentReminderClaim {
    std::optional<AgentReminderOperation> operation;
};

struct AgentOperationReceipt {
    bool ok = false;
};

/// Strict decoders of the response bodies: required keys and types as the wire tables give them; an unknown
/// permission or operation fails the whole body.
[[nodiscard]] Decoded<AgentAccessStatus> decodeAgentStatus(const QJsonValue& value, const QString& path);
[[nodiscard]] Decoded<AgentAccessIssued> decodeAgentIssued(const QJsonValue& value, const QString& path);
[[nodiscard]] Decoded<AgentOperationClaim> decodeAgentOperationClaim(const QJsonValue& value, const QString& path);
[[nodiscard]] Decoded<AgentReminderClaim> decodeAgentReminderClaim(const QJsonValue& value, const QString& path);
[[nodiscard]] Decoded<AgentOperationReceipt> decodeAgentReceipt(const QJsonValue& value, const QString& path);
/// The same over a body's bytes; text that is not one JSON object fails.
template <class T>
[[nodiscard]] Decoded<T> decodeAgentBody(const QByteArray& body);

[[nodiscard]] QJsonObject encodeAgentStatus(const AgentAccessStatus& status);
[[nodiscard]] QJsonObject encodeAgentNote(const AgentAccessNote& note);
[[nodiscard]] Decoded<AgentAccessNote> decodeAgentNote(const QJsonValue& value, const QString& path);
[[nodiscard]] QJsonObject encodeAgentNoteOperation(const AgentNoteOperation& operation);

/// The small flat bodies.
[[nodiscard]] QByteArray reminderGrantBody(const QString& name);
[[nodiscard]] QByteArray noteClaimBody(const QString& deviceID);
[[nodiscard]] QByteArray reminderClaimBody(const QString& deviceID);
[[nodiscard]] QByteArray finishBody(const QString& deviceID, const QString& status);

/// Paths below the prefix: a revoke names the grant in lower case, a finish the operation in upper case.
[[nodiscard]] QString revokePath(const QUuid& grantID);
[[nodiscard]] QString finishPath(const QUuid& operationID);

} // namespace pinwharf
