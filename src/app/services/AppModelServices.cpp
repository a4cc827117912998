#include "app/services/AppModelServices.h"

namespace pinwharf {

// The do-nothing forms of the services whose subsystems are not wired yet.

QCoro::Task<void> AppAISettings::readConfiguration()
{
    co_return;
}

QCoro::Task<AIResult<AppAIClientRef>> AppAISettings::makeService(bool /*overnight*/)
{
    co_return std::unexpected(AIError(AIServiceError::notConfigured));
}

QCoro::Task<void> NoteStoreServices::syncWithCloud()
{
    co_return;
}

QCoro::Task<void> AIWorkflows::refreshDerivedContent(AppModel& /*model*/, bool /*includesCloud*/)
{
    co_return;
}

QCoro::Task<void> AIWorkflows::runArticleOrganization(AppModel& /*model*/)
{
    co_return;
}

QCoro::Task<void> AIWorkflows::runAutomaticTagging(AppModel& /*model*/, AutomaticTagRequest /*request*/,
                                                   CancellationToken /*cancel*/)
{
    co_return;
}

QCoro::Task<void> AIWorkflows::runMissingTagBackfill(AppModel& /*model*/, QUuid /*token*/,
                                                     QList<AutomaticTagRequest> /*requests*/,
                                                     CancellationToken /*cancel*/)
{
    co_return;
}

QCoro::Task<void> ReminderStores::loadTimersFromDiskIfNeeded()
{
    co_return;
}

QCoro::Task<void> ReminderStores::loadSubtasksFromDiskIfNeeded()
{
    co_return;
}

QCoro::Task<void> ReminderStores::syncTimersWithCloud()
{
    co_return;
}

QCoro::Task<void> ReminderStores::syncSubtasksWithCloud()
{
    co_return;
}

QCoro::Task<NotificationPermissionState> NotificationAccess::permissionState()
{
    co_return NotificationPermissionState::unknown;
}

QCoro::Task<void> ReminderActions::refreshNotificationSettings(AppModel& /*model*/)
{
    co_return;
}

QCoro::Task<void> ReminderActions::refreshReminders(AppModel& /*model*/, bool /*force*/)
{
    co_return;
}

QCoro::Task<void> PersonalMemoryAccess::syncWithCloud()
{
    co_return;
}

QCoro::Task<void> ProfileSyncAccess::syncNow()
{
    co_return;
}

} // namespace pinwharf
