/*
 * Answers both archive exchanges with the same error: each coroutine ignores the archive it is
 * given and awaits nothing, so the caller gets the failure as a value, not an exception.
 */
#include "reminders/ReminderArchiveCloud.h"

namespace pinwharf {

namespace {
const QString kUnavailable = QStringLiteral("cloud database unavailable");
}

QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
UnavailableReminderArchiveCloud::syncReminderTimers(ReminderTimerArchive)
{
    co_return std::unexpected(ReminderCloudError{kUnavailable});
}

QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
UnavailableReminderArchiveCloud::syncReminderSubtasks(ReminderSubtaskArchive)
{
    co_return std::unexpected(ReminderCloudError{kUnavailable});
}

} // namespace pinwharf
