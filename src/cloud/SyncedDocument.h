#pragma once

#include "cloud/CloudKitNoteSyncError.h"
#include "cloud/CloudRecoveryCopies.h"
#include "platform/cloud/CloudDatabase.h"

#include <functional>
#include <optional>

namespace pinwharf {

/// What one document sync does with the local copy and the cloud copy.
template <class Doc>
struct DocumentDecision {
    Doc result;
    bool upload = false;
};

/// The rule of one single-record document: where it lives, how it is coded and how the two copies meet.
template <class Doc>
struct DocumentRule {
    QString recordName;
    /// The type of a record the upload creates; an existing record keeps its own.
    QString newRecordType;
    bool clearsDeletedAt = false;
    /// Further attempts after the server's copy changed during an upload.
    int conflictRetries = 0;
    std::function<std::optional<Doc>(const QByteArray&)> decode;
    std::function<QByteArray(const Doc&)> encode;
    std::function<Date(const Doc&)> updatedAt;
    /// (local copy, readable remote copy, whether the record exists) → result and whether to upload it.
    std::function<DocumentDecision<Doc>(const Doc&, const std::optional<Doc>&, bool)> decide;
};

/// Fetches the document's record, merges by the rule, uploads when the rule says so and returns the result. A
/// payload that exists but does not decode is kept as a recovery copy before the upload replaces it; when the
/// copy cannot be written nothing is uploaded. Blocks: run it on the service's queue.
template <class Doc>
CloudSyncResult<Doc> syncDocument(CloudDatabase& database, const DocumentRule<Doc>& rule, Doc local,
                                  const CloudRecoveryCopies& recovery)
{
    for (int attempt = 0;; ++attempt) {
        CloudResult<CloudRecord> fetched = database.fetchRecord(rule.recordName);
        std::optional<CloudRecord> record;
        if (fetched)
            record = std::move(*fetched);
        else if (fetched.error().code != CloudError::Code::unknownItem)
            return std::unexpected(CloudKitNoteSyncError::fromCloud(fetched.error()));

        std::optional<Doc> remote;
        bool unreadable = false;
        if (record && record->payload()) {
            remote = rule.decode(*record->payload());
            unreadable = !remote;
        }
        DocumentDecision<Doc> decision = rule.decide(local, remote, record.has_value());
        if (!decision.upload)
            return std::move(decision.result);
        if (unreadable)
            if (FileResult<QString> kept = recovery.keep(rule.recordName, *record->payload()); !kept)
                return std::unexpected(CloudKitNoteSyncError::fromFile(kept.error()));

        CloudRecord toSave = record ? std::move(*record) : CloudRecord::make(rule.newRecordType, rule.recordName);
        toSave.setPayload(rule.encode(decision.result));
        toSave.setField(QStringLiteral("updatedAt"), rule.updatedAt(decision.result));
        if (rule.clearsDeletedAt)
            toSave.removeField(QStringLiteral("deletedAt"));
        CloudResult<CloudRecord> saved = database.saveRecord(toSave);
        if (saved)
            return std::move(decision.result);
        if (saved.error().code != CloudError::Code::serverRecordChanged || attempt >= rule.conflictRetries)
            return std::unexpected(CloudKitNoteSyncError::fromCloud(saved.error()));
        local = std::move(decision.result);
    }
}

} // namespace pinwharf
