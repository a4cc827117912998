#pragma once

#include "model/ReminderArchives.h"
#include "reminders/ReminderArchivePersistence.h"

namespace pinwharf {

/// "reminder-timers.json". Saves merge with what the file holds.
class ReminderTimerPersistence : public ReminderArchivePersistence<ReminderTimerArchive> {
public:
    static inline const QString kFileName = QStringLiteral("reminder-timers.json");

    ReminderTimerPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader = {});

    /// Completed sessions by id (the later end wins, the incoming copy on a tie; a true "completed reminder"
    /// flag of the incoming copy sticks to a stored copy that stays), the newer archive's running session
    /// unless it was completed, the later `updatedAt`; sessions newest first.
    [[nodiscard]] static ReminderTimerArchive merge(const ReminderTimerArchive& incoming,
                                                    const ReminderTimerArchive& stored);
};

/// (end, else start) of `a` is later than that of `b`: newest first.
[[nodiscard]] bool isNewer(const ReminderTimerSession& a, const ReminderTimerSession& b);

} // namespace pinwharf
