/*
 * Carries a store's sync request to the cloud service and translates the outcome into the result
 * type that store expects. The methods share one path: copy the service pointer, start the sync,
 * await it, then either move the merged value out or reduce the error to text. Nothing is
 * remembered between calls.
 */
#include "cloud/CloudSyncSeams.h"

namespace pinwharf {

QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
CloudReminderArchives::syncReminderTimers(ReminderTimerArchive archive)
{
    // This copy lives in the coroutine frame, so the service stays alive while the call is
    // suspended even if this object is destroyed meanwhile. Nothing after the await may touch a
    // member, which holds for the other methods here too.
    std::shared_ptr<CloudKitNoteSyncService> service = m_service;
    QCoro::Task<CloudSyncResult<ReminderTimerArchive>> syncing = service->syncReminderTimers(std::move(archive));
    CloudSyncResult<ReminderTimerArchive> result = co_await std::move(syncing);
    if (!result)
        co_return std::unexpected(ReminderCloudError{result.error().errorDescription()});
    co_return std::move(*result);
}

QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
CloudReminderArchives::syncReminderSubtasks(ReminderSubtaskArchive archive)
{
    std::shared_ptr<CloudKitNoteSyncService> service = m_service;
    QCoro::Task<CloudSyncResult<ReminderSubtaskArchive>> syncing = service->syncReminderSubtasks(std::move(archive));
    CloudSyncResult<ReminderSubtaskArchive> result = co_await std::move(syncing);
    if (!result)
        co_return std::unexpected(ReminderCloudError{result.error().errorDescription()});
    co_return std::move(*result);
}

QCoro::Task<std::expected<PersonalMemoryProfile, QString>>
CloudPersonalMemorySync::syncPersonalMemoryProfile(PersonalMemoryProfile local)
{
    std::shared_ptr<CloudKitNoteSyncService> service = m_service;
    QCoro::Task<CloudSyncResult<PersonalMemoryProfile>> syncing = service->syncPersonalMemoryProfile(std::move(local));
    CloudSyncResult<PersonalMemoryProfile> result = co_await std::move(syncing);
    if (!result)
        co_return std::unexpected(result.error().errorDescription());
    co_return std::move(*result);
}

QCoro::Task<std::expected<NoteRelationshipArchive, QString>>
CloudRelationshipSync::syncNoteRelationships(NoteRelationshipArchive archive, QSet<QUuid> validNoteIDs)
{
    std::shared_ptr<CloudKitNoteSyncService> service = m_service;
    QCoro::Task<CloudSyncResult<NoteRelationshipArchive>> syncing =
        service->syncNoteRelationships(std::move(archive), std::move(validNoteIDs));
    CloudSyncResult<NoteRelationshipArchive> result = co_await std::move(syncing);
    // Hands over the log description, whereas the reminder and memory methods hand over
    // errorDescription().
    if (!result)
        co_return std::unexpected(result.error().describeForLog());
    co_return std::move(*result);
}

} // namespace pinwharf
