#pragma once

#include "agent/AgentAccessWire.h"
#include "collections/DailyTopicCollection.h"
#include "memory/PersonalMemoryArchive.h"
#include "model/NoteRecord.h"
#include "model/PersonalMemory.h"

#include <QtCore/QObject>

#include <qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace pinwharf {

class TopicCollectionSource;

/// What the memory tab reads of and asks from its neighbours: the personal memory store, the topic collections
/// and the agent-access bridge. The app wires the shared stores (`makeStoreContextHubServices`); tests a fake.
class ContextHubServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ContextHubServices() override = default;

    // ---- Personal memory ------------------------------------------------------------------------
    [[nodiscard]] virtual QList<PersonalMemoryItem> activeMemoryItems() const = 0;
    [[nodiscard]] virtual QString preferences() const = 0;
    virtual void updatePreferences(const QString& text) = 0;
    virtual void deleteMemory(const QUuid& id) = 0;
    /// `recoveryOnly`: the store refuses every change.
    [[nodiscard]] virtual PersonalMemoryDataHealth dataHealth() const = 0;
    /// The store's status line ("记忆档案处于只读恢复模式，操作已阻止" after a refusal).
    [[nodiscard]] virtual QString cloudStatus() const = 0;

    // ---- Topic collections ----------------------------------------------------------------------
    /// Every collection, in the builder's order.
    [[nodiscard]] virtual QList<DailyTopicCollection> currentCollections() const = 0;
    [[nodiscard]] virtual QString makeAgentPrompt(const DailyTopicCollection& collection,
                                                  const QList<NoteRecord>& notes) const = 0;
    [[nodiscard]] virtual std::optional<ProjectHandoff> resolveLatestHandoff(const QString& collectionID,
                                                                             const QList<NoteRecord>& notes) const = 0;

    // ---- Agent access ---------------------------------------------------------------------------
    /// Absent until the access state was fetched once.
    [[nodiscard]] virtual std::optional<AgentAccessStatus> accessStatus() const = 0;
    virtual QCoro::Task<> refreshCloudLibraryAvailability() = 0;
    /// The agent-access settings page in its sheet form; it asks to close through `dismissRequested`.
    [[nodiscard]] virtual QWidget* makeAgentAccessSheetContent(QWidget* parent) = 0;

Q_SIGNALS:
    /// Memories, preferences, data health or status text changed.
    void memoryChanged();
    void collectionsChanged();
    void accessChanged();
};

/// Over `PersonalMemoryStore::shared()`, the shared collections and handoffs and `AgentAccessService::shared()`.
/// With `collections` (the window's list, rebuilt once per change of the notes or the archive) the collections
/// are read from it, else built afresh at each read.
[[nodiscard]] std::shared_ptr<ContextHubServices>
makeStoreContextHubServices(std::shared_ptr<TopicCollectionSource> collections = nullptr);

} // namespace pinwharf
