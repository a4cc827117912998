#pragma once

#include "storage/DeletedNoteRecord.h"

#include <QtCore/QString>

#include <qcorotask.h>

#include <expected>
#include <optional>

namespace pinwharf {

/// An owner credential: the token, and for the cloud library the account it belongs to.
struct AgentOwnerCredential {
    QString token;
    std::optional<QString> accountID;
    friend bool operator==(const AgentOwnerCredential&, const AgentOwnerCredential&) = default;
};

/// What agent access needs of the cloud database and of the note store's cloud sync: whether an account is
/// available, the account's owner record, whether the local notes are in step with the account, and a sync for
/// it. The app wires the cloud sync here; tests inject fakes.
class AgentCloudOwnerSource {
public:
    struct ReadFailure {};

    virtual ~AgentCloudOwnerSource() = default;
    /// Whether a cloud account can be used now; a failed check is false.
    [[nodiscard]] virtual QCoro::Task<bool> isAccountAvailable() = 0;
    /// The credential stored for the account (after saving `candidate` as it when the account has none yet), with
    /// the account id; none without an account or credential; a failure when the account or record cannot be read.
    [[nodiscard]] virtual QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, ReadFailure>>
    resolveAgentAccessOwner(std::optional<QString> candidate) = 0;
    /// The deletion dates while the local notes are exactly those last synced with `accountID`; none otherwise.
    [[nodiscard]] virtual std::optional<DeletedNoteDates> readSyncedDeletionDates(const QString& /*accountID*/)
    {
        return std::nullopt;
    }
    /// Runs the note store's cloud sync (for `accountID`, or an ordinary one) and waits for it; its outcome is
    /// not reported.
    [[nodiscard]] virtual QCoro::Task<> syncNotesWithCloud(std::optional<QString> /*accountID*/) { co_return; }
};

/// The stand-in while no cloud database is wired: no account, so the cloud library is hidden and has no
/// credential.
class NoCloudOwnerSource final : public AgentCloudOwnerSource {
public:
    QCoro::Task<bool> isAccountAvailable() override { co_return false; }
    QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, ReadFailure>>
    resolveAgentAccessOwner(std::optional<QString>) override
    {
        co_return std::optional<AgentOwnerCredential>();
    }
};

} // namespace pinwharf
