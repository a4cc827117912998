/*
 * Answers the hub from public fields that a test fills and reads directly, and counts refreshes
 * and preference saves. Saving preferences and deleting a memory first pass through refuse(), then
 * edit the fields and emit memoryChanged; setting a field directly emits nothing. Prompts and
 * handoffs go through a CollectionHandoffStore built from storedHandoffs on each call, so the real
 * collection logic runs over the test's data.
 */
#pragma once

#include "collections/CollectionHandoffStore.h"
#include "ui/memory/hub/ContextHubServices.h"

#include <QtWidgets/QLabel>

namespace pinwharf::test {

/// The hub's neighbours in memory. A read-only archive refuses changes and sets the status text as the real
/// store does.
class FakeContextHubServices final : public ContextHubServices {
public:
    QList<PersonalMemoryItem> items;
    QString savedPreferences;
    PersonalMemoryDataHealth health = PersonalMemoryDataHealth::healthy;
    QString status;
    QList<DailyTopicCollection> collections;
    QHash<QString, ProjectHandoff> storedHandoffs;
    std::optional<AgentAccessStatus> access;
    int refreshCalls = 0;
    int preferenceSaves = 0;

    QList<PersonalMemoryItem> activeMemoryItems() const override { return items; }
    QString preferences() const override { return savedPreferences; }
    void updatePreferences(const QString& text) override
    {
        // Counted before the refusal check, so a blocked save raises the count too.
        ++preferenceSaves;
        if (refuse())
            return;
        savedPreferences = text.trimmed();
        Q_EMIT memoryChanged();
    }
    void deleteMemory(const QUuid& id) override
    {
        if (refuse())
            return;
        // An unknown ID removes nothing, yet the signal below is still emitted.
        items.removeIf([&id](const PersonalMemoryItem& item) { return item.id == id; });
        Q_EMIT memoryChanged();
    }
    PersonalMemoryDataHealth dataHealth() const override { return health; }
    QString cloudStatus() const override { return status; }

    QList<DailyTopicCollection> currentCollections() const override { return collections; }
    QString makeAgentPrompt(const DailyTopicCollection& collection, const QList<NoteRecord>& notes) const override
    {
        return collection.makeAgentPrompt(notes, CollectionHandoffStore(storedHandoffs));
    }
    std::optional<ProjectHandoff> resolveLatestHandoff(const QString& collectionID,
                                                       const QList<NoteRecord>& notes) const override
    {
        return CollectionHandoffStore(storedHandoffs).resolveLatestHandoff(collectionID, notes);
    }

    std::optional<AgentAccessStatus> accessStatus() const override { return access; }
    QCoro::Task<> refreshCloudLibraryAvailability() override
    {
        // QCoro tasks start eagerly and this one never suspends, so the count has risen by the
        // time the call returns.
        ++refreshCalls;
        co_return;
    }
    QWidget* makeAgentAccessSheetContent(QWidget* parent) override
    {
        // The parent owns the label through Qt; with a null parent the caller does.
        return new QLabel(QStringLiteral("agent access"), parent);
    }

private:
    // Returns true when the caller must drop its change. The status is set before the signal, so a
    // listener that reads cloudStatus() sees the new text.
    bool refuse()
    {
        if (health != PersonalMemoryDataHealth::recoveryOnly)
            return false;
        status = QStringLiteral("记忆档案处于只读恢复模式，操作已阻止");
        Q_EMIT memoryChanged();
        return true;
    }
};

} // namespace pinwharf::test
