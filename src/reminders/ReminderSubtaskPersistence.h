/*
 * Binds the generic archive persistence to the subtask archive, supplying its file name and queue
 * name.
 */
#pragma once

#include "model/ReminderArchives.h"
#include "reminders/ReminderArchivePersistence.h"

namespace pinwharf {

/// "reminder-subtasks.json"; each save writes the archive as given.
class ReminderSubtaskPersistence : public ReminderArchivePersistence<ReminderSubtaskArchive> {
public:
    static inline const QString kFileName = QStringLiteral("reminder-subtasks.json");

    // No merge function is handed to the base class, whereas ReminderTimerPersistence passes its
    // own as the last argument.
    ReminderSubtaskPersistence(const QString& dataFolder, Clock& clock, ArchiveFileReader reader = {})
        : ReminderArchivePersistence(dataFolder, kFileName, QStringLiteral("Pinwharf.reminder-subtask-persistence"),
                                     clock, std::move(reader))
    {
    }
};

} // namespace pinwharf
