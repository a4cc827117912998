/*
 * Supplies the fallback behaviour of the service interfaces, so the app model can call a service
 * that nobody has wired. Most of these coroutines finish without suspending, and those with a
 * result report that nothing was done: an error, an unknown state or false. Refreshing the
 * notification settings is the exception, as it runs the model's own flow.
 */
#include "app/services/AppModelServices.h"

#include "app/AppModel.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

// The do-nothing forms each service defaults to; `AppModelServices::production()` wires the real ones.

QCoro::Task<void> AppAISettings::readConfiguration()
{
    co_return;
}

QCoro::Task<AIResult<AppAIClientRef>> AppAISettings::makeService(bool /*overnight*/)
{
    // The missing configuration comes back as an error value, so a caller must check the result
    // before using a client.
    co_return std::unexpected(AIError(AIServiceError::notConfigured));
}

QCoro::Task<AIResult<AIOperations>> AppAISettings::makeOperations(bool /*overnight*/)
{
    co_return std::unexpected(AIError(AIServiceError::notConfigured));
}

QCoro::Task<void> NoteStoreServices::syncWithCloud()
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

QCoro::Task<void> ReminderActions::refreshNotificationSettings(AppModel& model)
{
    return model.refreshNotificationSettings();
}

QCoro::Task<ReminderWriteResult> ReminderWriter::createReminders(QString /*parentTitle*/,
                                                                 QList<ReminderStep> /*steps*/)
{
    // Without a wired writer nothing pretends to write.
    co_return std::unexpected(ReminderWriteError{L(QStringLiteral("暂时还不能写入提醒事项。"))});
}

QCoro::Task<void> PersonalMemoryAccess::syncWithCloud()
{
    co_return;
}

QCoro::Task<bool> ClipboardHistoryAccess::insert(ClipboardHistoryItem /*item*/)
{
    // False tells the caller that the item was not taken; it is dropped with the parameter.
    co_return false;
}

QCoro::Task<void> ProfileSyncAccess::syncNow()
{
    co_return;
}

} // namespace pinwharf
