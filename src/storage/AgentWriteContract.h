#pragma once

#include "model/AgentProvenance.h"
#include "model/RawEnum.h"
#include "platform/FileError.h"

#include <QtCore/QSet>

namespace pinwharf {

enum class AgentWriteOperation { create, update, remove };
enum class AgentNoteContentPatchKind { appendPlainText, replacePlainText, metadataOnly };
enum class AgentOperationStatusKind { queued, applied, conflict, failed };

template <>
struct RawEnumTable<AgentWriteOperation> {
    static constexpr std::array<RawCase<AgentWriteOperation>, 3> cases{{
        {AgentWriteOperation::create, u"create"},
        {AgentWriteOperation::update, u"update"},
        {AgentWriteOperation::remove, u"delete"},
    }};
};
template <>
struct RawEnumTable<AgentNoteContentPatchKind> {
    static constexpr std::array<RawCase<AgentNoteContentPatchKind>, 3> cases{{
        {AgentNoteContentPatchKind::appendPlainText, u"appendPlainText"},
        {AgentNoteContentPatchKind::replacePlainText, u"replacePlainText"},
        {AgentNoteContentPatchKind::metadataOnly, u"metadataOnly"},
    }};
};
template <>
struct RawEnumTable<AgentOperationStatusKind> {
    static constexpr std::array<RawCase<AgentOperationStatusKind>, 4> cases{{
        {AgentOperationStatusKind::queued, u"queued"},
        {AgentOperationStatusKind::applied, u"applied"},
        {AgentOperationStatusKind::conflict, u"conflict"},
        {AgentOperationStatusKind::failed, u"failed"},
    }};
};

/// How an update changes a note's body.
struct AgentNoteContentPatch {
    AgentNoteContentPatchKind kind = AgentNoteContentPatchKind::metadataOnly;
    std::optional<QString> text;
    std::optional<bool> permitsRichTextReplacement;

    [[nodiscard]] static Decoded<AgentNoteContentPatch> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AgentNoteContentPatch&, const AgentNoteContentPatch&) = default;
};

/// One element of "agent-note-write-inbox.json".
struct AgentNoteWriteRequest {
    QUuid requestID;
    AgentWriteOperation operation = AgentWriteOperation::create;
    std::optional<QUuid> noteID;
    std::optional<Date> expectedUpdatedAt;
    QString title;
    QString plainText;
    QString agentName;
    std::optional<QString> sessionID;
    std::optional<QString> projectScope;
    std::optional<QString> purpose;
    std::optional<bool> explicitUserInstruction;
    std::optional<AgentAuthorizationContext> authorization;
    std::optional<AgentNoteContentPatch> contentPatch;
    std::optional<QString> projectID;
    std::optional<ProjectHandoff> projectHandoff;
    Date createdAt;

    [[nodiscard]] static Decoded<AgentNoteWriteRequest> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AgentNoteWriteRequest&, const AgentNoteWriteRequest&) = default;
};

/// One element of "agent-memory-candidate-inbox.json".
struct AgentMemoryCandidateRequest {
    QUuid requestID;
    std::optional<AgentWriteOperation> operation;
    std::optional<QUuid> memoryID;
    QString statement;
    std::optional<QString> detail;
    std::optional<QString> contentType;
    QList<QUuid> evidenceNoteIDs;
    QString agentName;
    std::optional<QString> sessionID;
    std::optional<QString> projectScope;
    std::optional<QString> purpose;
    std::optional<bool> explicitUserInstruction;
    std::optional<double> confidence;
    std::optional<QString> riskLevel;
    std::optional<QString> evidenceSource;
    std::optional<AgentAuthorizationContext> authorization;
    std::optional<QString> scope;
    std::optional<QString> scopeIdentifier;
    Date createdAt;

    [[nodiscard]] static Decoded<AgentMemoryCandidateRequest> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AgentMemoryCandidateRequest&, const AgentMemoryCandidateRequest&) = default;
};

/// The app's answer to one request, in "agent-operation-status.json" (newest first, at most 200).
struct AgentOperationStatus {
    static constexpr qsizetype maximumRecords = 200;

    QUuid requestID;
    QString operation;
    AgentOperationStatusKind status = AgentOperationStatusKind::queued;
    std::optional<QUuid> noteID;
    std::optional<QString> message;
    Date updatedAt;
    std::optional<AgentMutationAudit> audit;

    [[nodiscard]] static Decoded<AgentOperationStatus> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AgentOperationStatus&, const AgentOperationStatus&) = default;
};

/// One element of an inbox file, decoded on its own so that one bad element cannot block the others.
template <class Request>
struct AgentInboxElement {
    /// The element's exact bytes in the file.
    QByteArray raw;
    /// Its "requestID" when that alone can be read (also for an element that fails to decode).
    std::optional<QUuid> requestID;
    /// Its "operation" text when it is a string.
    std::optional<QString> operationText;
    Decoded<Request> request = std::unexpected(DecodeError{});

    /// The "failed" answer for an element that cannot be decoded but names its request.
    [[nodiscard]] std::optional<AgentOperationStatus> failureStatus(Date now) const;
};

/// The file contract with outside agent tools. Every function that takes a path is a writer body: call it
/// inside the exclusive coordination of that file. Request ids match by value, whatever the case of the text.
namespace SharedNoteInbox {

inline constexpr auto noteWriteInboxFileName = "agent-note-write-inbox.json";
inline constexpr auto memoryCandidateInboxFileName = "agent-memory-candidate-inbox.json";
inline constexpr auto operationStatusFileName = "agent-operation-status.json";
/// Both are written by any process of the user: longer files are not read.
inline constexpr qint64 maximumInboxBytes = 16 * 1024 * 1024;
inline constexpr qint64 maximumStatusFileBytes = 4 * 1024 * 1024;

/// The elements of an inbox file, each decoded on its own; a file that is not a JSON array is an error.
[[nodiscard]] Decoded<QList<AgentInboxElement<AgentNoteWriteRequest>>> decodeNoteWriteInbox(const QByteArray& bytes);
[[nodiscard]] Decoded<QList<AgentInboxElement<AgentMemoryCandidateRequest>>>
decodeMemoryCandidateInbox(const QByteArray& bytes);

/// Puts `status` at the front, drops older records of its request, keeps 200. An unreadable file is replaced.
[[nodiscard]] FileResult<> upsertAgentOperationStatus(const QString& path, const AgentOperationStatus& status);
/// The same for several answers in one write; the last of the list is the newest.
[[nodiscard]] FileResult<> upsertAgentOperationStatuses(const QString& path, const QList<AgentOperationStatus>& statuses);
/// Removes the elements whose "requestID" is in `ids`; every other element stays byte for byte, decodable or
/// not. No file: nothing to do. A file that is not a JSON array is left alone and reported.
[[nodiscard]] FileResult<> removeAgentNoteWriteRequests(const QString& path, const QSet<QUuid>& ids);
[[nodiscard]] FileResult<> removeAgentMemoryCandidateRequests(const QString& path, const QSet<QUuid>& ids);

/// Coordinated `upsertAgentOperationStatus` on the status file of `dataFolder`; a failure is dropped.
void recordAgentOperationStatus(const QString& dataFolder, const AgentOperationStatus& status);
void recordAgentOperationStatuses(const QString& dataFolder, const QList<AgentOperationStatus>& statuses);
/// Coordinated `removeAgentNoteWriteRequests` on the note inbox of `dataFolder`.
[[nodiscard]] FileResult<> removeNoteWriteRequestsCoordinated(const QString& dataFolder, const QSet<QUuid>& ids);

/// The byte spans of the elements of a top-level JSON array; absent when the text is not one.
[[nodiscard]] std::optional<QList<QByteArray>> splitJsonArray(const QByteArray& bytes);

} // namespace SharedNoteInbox

} // namespace pinwharf
