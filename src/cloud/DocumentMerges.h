#pragma once

#include "model/PersonalMemoryProfile.h"
#include "model/ReminderArchives.h"

namespace pinwharf {

/// The memory profile of two computers: the profile with the later `updatedAt` (the remote one on equal dates) is
/// the base and carried whole; only the review summaries are merged key by key, the later `generatedAt` winning
/// and the local snapshot on equal dates. Memories, insights and preferences that only the older profile holds
/// are lost: the items carry no deletion marks, so a union would bring deleted memories back.
[[nodiscard]] PersonalMemoryProfile mergePersonalMemoryProfiles(const PersonalMemoryProfile& local,
                                                                const PersonalMemoryProfile& remote);

/// The focus-timer archives of two computers: completed sessions of at least 180 s from both sides by id (a
/// strictly later end wins, the local copy on equal ends), newest first; the running session of the archive with
/// the later `updatedAt` (the local one on equal dates) unless it is among the completed ones; the later
/// `updatedAt`.
[[nodiscard]] ReminderTimerArchive mergeReminderTimerArchives(const ReminderTimerArchive& local,
                                                              const ReminderTimerArchive& remote);

} // namespace pinwharf
