#pragma once

#include "model/ReminderArchives.h"

#include <qcorotask.h>

#include <expected>

namespace pinwharf {

/// Why a cloud exchange failed; the stores drop it silently.
struct ReminderCloudError {
    QString message;
};

/// The cloud exchange of the two reminder archives: each call sends the local archive and returns it merged
/// with the cloud copy. Called from the GUI thread; the result is awaited there.
class ReminderArchiveCloud {
public:
    virtual ~ReminderArchiveCloud() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
    syncReminderTimers(ReminderTimerArchive archive) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
    syncReminderSubtasks(ReminderSubtaskArchive archive) = 0;
};

/// Stands in while the app has no cloud database: every exchange fails at once.
class UnavailableReminderArchiveCloud final : public ReminderArchiveCloud {
public:
    QCoro::Task<std::expected<ReminderTimerArchive, ReminderCloudError>>
    syncReminderTimers(ReminderTimerArchive archive) override;
    QCoro::Task<std::expected<ReminderSubtaskArchive, ReminderCloudError>>
    syncReminderSubtasks(ReminderSubtaskArchive archive) override;
};

} // namespace pinwharf
