#pragma once

#include "agent/AgentCloudOwner.h"

#include <QtCore/QPointer>

#include <memory>

namespace pinwharf {

class CloudKitNoteSyncService;
class NoteStore;

/// Agent access over the user's cloud database: the account check and the account's owner record, and the
/// note store's cloud sync (held weakly: without the store the notes are never in step).
class CloudAgentOwnerSource final : public AgentCloudOwnerSource {
public:
    explicit CloudAgentOwnerSource(std::shared_ptr<CloudKitNoteSyncService> cloud, NoteStore* notes = nullptr);

    QCoro::Task<bool> isAccountAvailable() override;
    QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, ReadFailure>>
    resolveAgentAccessOwner(std::optional<QString> candidate) override;
    std::optional<DeletedNoteDates> readSyncedDeletionDates(const QString& accountID) override;
    QCoro::Task<> syncNotesWithCloud(std::optional<QString> accountID) override;

private:
    std::shared_ptr<CloudKitNoteSyncService> m_cloud;
    QPointer<NoteStore> m_notes;
};

} // namespace pinwharf
