/*
 * Adapts the cloud service to the interfaces through which reminders, personal memory and
 * relationships are synced. An adapter's state is one shared pointer to the service; archives go
 * in by value, and a failure comes back inside std::expected.
 */
#pragma once

#include "cloud/CloudKitNoteSyncService.h"
#include "memory/PersonalMemoryCloudSync.h"
#include "relationships/store/RelationshipCloudSync.h"
#include "reminders/ReminderArchiveCloud.h"

#include <memory>

namespace pinwharf {

/// The stores' cloud seams over a service of their own (each store keeps its own instance).
class CloudReminderArchives final : public ReminderArchiveCloud {
public:
    // The service must not be null, because the sync methods dereference it without a check.
    explicit CloudReminderArchives(std::shared_ptr<CloudKitNoteSyncService> service) : m_service(std::move(service)) {}
    QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
    syncReminderTimers(ReminderTimerArchive archive) override;
    QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
    syncReminderSubtasks(ReminderSubtaskArchive archive) override;

private:
    // Shared ownership lets a running call hold its own reference and outlast this object.
    std::shared_ptr<CloudKitNoteSyncService> m_service;
};

// Reports failures as plain text, without the error type that wraps it for reminders.
class CloudPersonalMemorySync final : public PersonalMemoryCloudSync {
public:
    explicit CloudPersonalMemorySync(std::shared_ptr<CloudKitNoteSyncService> service) : m_service(std::move(service)) {}
    QCoro::Task<std::expected<PersonalMemoryProfile, QString>> syncPersonalMemoryProfile(PersonalMemoryProfile local) override;

private:
    std::shared_ptr<CloudKitNoteSyncService> m_service;
};

// Also forwards the ids of the valid notes, against which the service reconciles the archive.
class CloudRelationshipSync final : public RelationshipCloudSync {
public:
    explicit CloudRelationshipSync(std::shared_ptr<CloudKitNoteSyncService> service) : m_service(std::move(service)) {}
    QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
    syncNoteRelationships(NoteRelationshipArchive archive, QSet<QUuid> validNoteIDs) override;

private:
    std::shared_ptr<CloudKitNoteSyncService> m_service;
};

} // namespace pinwharf
