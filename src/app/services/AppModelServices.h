#pragma once

#include "app/services/AIWorkflows.h"
#include "app/services/AppAIAccess.h"
#include "app/services/NeighbourServices.h"
#include "app/services/NoteStoreServices.h"
#include "app/services/ReminderServices.h"
#include "storage/NoteStoreNeighbours.h"

#include <memory>

namespace pinwharf {

class NoteStore;
class PersonalMemoryStore;
class ReminderServiceContext;
class ReminderSubtaskStore;
class ReminderTimerStore;

/// Everything the app model calls besides the note store, the toasts and the settings. Each member defaults
/// to its do-nothing form, except `workflows`, whose default runs the app model's own AI flows;
/// `production()` wires what the app has today.
struct AppModelServices {
    std::shared_ptr<AppAISettings> aiSettings = std::make_shared<AppAISettings>();
    std::shared_ptr<NoteStoreServices> noteServices = std::make_shared<NoteStoreServices>();
    std::shared_ptr<AIWorkflows> workflows = std::make_shared<AIWorkflows>();
    std::shared_ptr<ReminderStores> reminderStores = std::make_shared<ReminderStores>();
    std::shared_ptr<NotificationAccess> notifications = std::make_shared<NotificationAccess>();
    std::shared_ptr<EventStoreAccess> eventStore = std::make_shared<EventStoreAccess>();
    std::shared_ptr<ReminderActions> reminderActions = std::make_shared<ReminderActions>();
    std::shared_ptr<ReminderWriter> reminderWriter = std::make_shared<ReminderWriter>();
    std::shared_ptr<PersonalMemoryAccess> personalMemory = std::make_shared<PersonalMemoryAccess>();
    std::shared_ptr<RelationshipEngineAccess> relationships = std::make_shared<RelationshipEngineAccess>();
    std::shared_ptr<NoteEmbeddingStore> embeddings = std::make_shared<NoteEmbeddingStore>();
    std::shared_ptr<ProfileSyncAccess> profileSync = std::make_shared<ProfileSyncAccess>();
    std::shared_ptr<ClipboardHistoryAccess> clipboardHistory = std::make_shared<ClipboardHistoryAccess>();
    std::shared_ptr<AgentAccessBridge> agentAccess = std::make_shared<AgentAccessBridge>();
    /// The reminder service's shared state (event store, own-write marker), one per process; none unless wired.
    std::shared_ptr<ReminderServiceContext> reminderContext;

    /// The services of the running app.
    [[nodiscard]] static AppModelServices production();
};

/// The note-store operations of the app model over `store` itself (held weakly: none once it is gone).
[[nodiscard]] std::shared_ptr<NoteStoreServices> makeNoteStoreServices(NoteStore& store);

/// The focus-timer and subtask operations of the app model over the two stores (held weakly).
[[nodiscard]] std::shared_ptr<ReminderStores> makeReminderStores(ReminderTimerStore& timers,
                                                                 ReminderSubtaskStore& subtasks);

/// The app model's memory operations over `store` (held weakly).
[[nodiscard]] std::shared_ptr<PersonalMemoryAccess> makePersonalMemoryAccess(PersonalMemoryStore& store);

} // namespace pinwharf
