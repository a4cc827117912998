#pragma once

#include "cloud/SyncedDocument.h"
#include "model/PersonalMemoryProfile.h"
#include "model/ReminderArchives.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QSet>
#include <QtCore/QUuid>

namespace pinwharf {

/// Record names and types of the single-record documents.
namespace cloudrecords {
inline const QString noteRecordType = QStringLiteral("PinwharfNote");
inline const QString personalMemoryRecordType = QStringLiteral("PinwharfPersonalMemory");
inline const QString personalMemoryRecordName = QStringLiteral("personal-memory-profile");
inline const QString accountProfileRecordName = QStringLiteral("account-profile-v1");
inline const QString reminderTimerRecordType = QStringLiteral("PinwharfReminderTimers");
inline const QString reminderTimerRecordName = QStringLiteral("reminder-timer-archive");
inline const QString reminderSubtaskRecordName = QStringLiteral("reminder-subtask-archive");
inline const QString noteRelationshipRecordName = QStringLiteral("note-relationship-archive");
inline const QString agentAccessRecordType = QStringLiteral("PinwharfAgentAccess");
inline const QString agentAccessRecordName = QStringLiteral("agent-access-owner-v1");
} // namespace cloudrecords

/// The profile: without a readable cloud copy the local profile is uploaded as it is, even empty; with one, the
/// merge is uploaded unless it equals the cloud copy. No retry.
[[nodiscard]] DocumentRule<PersonalMemoryProfile> personalMemoryDocumentRule();
/// The timers: uploaded unless the merge's sessions equal the cloud copy's (running one equal, completed ones as a
/// set) or, with no record yet, the merge holds no session at all. No retry.
[[nodiscard]] DocumentRule<ReminderTimerArchive> reminderTimerDocumentRule();
/// The subtasks: with no record, an archive without groups and deletions stays local; otherwise the merge is
/// uploaded unless its deletions and groups (as a set) equal the cloud copy's. Two retries.
[[nodiscard]] DocumentRule<ReminderSubtaskArchive> reminderSubtaskDocumentRule();
/// The relationships, reconciled with the live notes: with no record, an archive without profiles and
/// relationships stays local; otherwise uploaded unless equal to the cloud copy. Two retries.
[[nodiscard]] DocumentRule<NoteRelationshipArchive> noteRelationshipDocumentRule(QSet<QUuid> validNoteIDs);

} // namespace pinwharf
