#pragma once

#include "agent/AgentAccessWire.h"
#include "collections/DailyTopicCollection.h"
#include "model/PersonalMemory.h"
#include "ui/memory/hub/AgentContextUsage.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class AgentContextUsageStore;
class Clock;
class ContextHubServices;
class NoteStore;
class Pasteboard;
class StatusToastCenter;

/// The page's widths for an available width: wide from 820, content min(width − 64, 1160), the main column the
/// content less 348 when wide (side 290 + gaps 28 and 30), the side column at most 290 with its rule.
/// E.g. 1300 → content 1160, main 812; 819 → one column of 755.
struct ContextHubLayout {
    static constexpr double kWideFrom = 820;
    static constexpr double kMaxContent = 1160;
    static constexpr double kSideColumn = 290;
    static constexpr double kSideGap = 28;
    static constexpr double kMainGap = 30;
    static constexpr double kMemoryGridTwoColumnsFrom = 480;

    bool wide = false;
    double contentWidth = 0;
    double mainColumnWidth = 0;
    /// Only when wide; one below the other the side column takes the content width.
    double sideColumnWidth = 0;
    /// The 1-point rule along the side column's leading edge.
    bool showsRule = false;

    [[nodiscard]] static ContextHubLayout make(double width);
    /// Two columns of memory groups from a main column of 480.
    [[nodiscard]] static int memoryGridColumns(double mainColumnWidth);
};

struct MemoryGroup {
    PersonalMemoryCategory category;
    QList<PersonalMemoryItem> items;
};

/// The table of the four groups: title, symbol, badge colour (appAccent for `active`) and the empty text.
struct MemoryCategoryStyle {
    QString title;
    QString symbol;
    QString emptyText;
    [[nodiscard]] QColor badgeColor() const;
    PersonalMemoryCategory category;
    [[nodiscard]] static MemoryCategoryStyle of(PersonalMemoryCategory category);
};

/// Stable, newest `lastObservedAt` first.
void sortMemoriesByLastObserved(QList<PersonalMemoryItem>& items);
/// The hub's four groups in table order: denied, skipped and agents' project memories left out.
[[nodiscard]] QList<MemoryGroup> makeMemoryGroups(const QList<PersonalMemoryItem>& activeItems);

struct MemorySourceLabel {
    QString text;
    QString symbol;
    friend bool operator==(const MemorySourceLabel&, const MemorySourceLabel&) = default;
};
/// Explicit → "由你记录"; device location; one existing voice note → "来自语音"; none → "文珞整理"; else
/// "来自 n 条随手记" with n = max(existing notes, listed ids).
[[nodiscard]] MemorySourceLabel memorySourceLabel(const PersonalMemoryItem& memory,
                                                  const std::function<const NoteRecord*(const QUuid&)>& lookup);

/// A collection as the projects section shows it.
struct ProjectCard {
    DailyTopicCollection collection;
    std::optional<ProjectHandoff> handoff;
    std::optional<AgentIdentity> author;
    QList<NoteRecord> notes;
    [[nodiscard]] bool hasProgress() const { return handoff && handoff->hasContent(); }
};

/// The notes of a collection in store order: inferred members and those whose memberships name it.
[[nodiscard]] QList<NoteRecord> projectNotes(const DailyTopicCollection& collection, const QList<NoteRecord>& notes);
/// The agent behind the newest note carrying the collection's handoff (earlier in `notes` on equal dates);
/// none when there is no such note or the user edited it last.
[[nodiscard]] std::optional<AgentIdentity> projectAuthor(const QString& collectionID, const QList<NoteRecord>& notes);
/// Cards with progress first, by handoff date newest first (stable), then the others in their order; three at most.
[[nodiscard]] QList<ProjectCard> sortProjectCards(QList<ProjectCard> cards);

/// One row of "已连接".
struct ConnectedAgentRow {
    QString id;
    AgentIdentity identity;
    QString subtitle;
    /// Grants only.
    std::optional<QString> scope;
};
/// Each agent's latest record (the app's own AI left out), newest first, three at most. `entries` newest first.
[[nodiscard]] QList<AgentContextUsageEntry> localAgentEntries(const QList<AgentContextUsageEntry>& entries);
[[nodiscard]] QString grantScopeLabel(std::optional<AgentPermission> permission);
/// The local agents, then every grant in the service's order.
[[nodiscard]] QList<ConnectedAgentRow> connectedAgentRows(const QList<AgentContextUsageEntry>& entries,
                                                          const std::optional<AgentAccessStatus>& status, Date now);

/// The text for an agent that is not yet connected: the introduction, a block per non-empty group (first four
/// statements), the projects with progress. Lines holding sensitive content are left out. No final line feed.
[[nodiscard]] QString makeContextCopyText(const QList<MemoryGroup>& groups, const QList<ProjectCard>& cards);

/// Everything the memory tab shows, computed from the stores when asked; `changed` whenever one of them publishes.
/// The actions change the stores and report through the toasts.
class ContextHubModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<ContextHubServices> services;
        /// Defaults: the shared note store, usage store, clock, toasts and clipboard.
        NoteStore* noteStore = nullptr;
        AgentContextUsageStore* usageStore = nullptr;
        Clock* clock = nullptr;
        StatusToastCenter* toasts = nullptr;
        Pasteboard* pasteboard = nullptr;
    };

    explicit ContextHubModel(Environment environment, QObject* parent = nullptr);

    [[nodiscard]] ContextHubServices& services() const { return *m_env.services; }
    [[nodiscard]] NoteStore& noteStore() const { return *m_env.noteStore; }
    [[nodiscard]] AgentContextUsageStore& usageStore() const { return *m_env.usageStore; }
    [[nodiscard]] Clock& clock() const { return *m_env.clock; }

    [[nodiscard]] QList<MemoryGroup> memoryGroups() const;
    [[nodiscard]] MemorySourceLabel sourceLabel(const PersonalMemoryItem& memory) const;
    [[nodiscard]] QList<ProjectCard> projectCards() const;
    [[nodiscard]] ProjectCard makeProjectCard(const DailyTopicCollection& collection) const;
    [[nodiscard]] QList<ConnectedAgentRow> agentRows() const;
    [[nodiscard]] QList<AgentContextUsageEntry> recentUsage() const;
    [[nodiscard]] QList<NoteUsageCount> mostUsedNotes() const;
    /// The note with `id`, also while the store's index lags behind a change it is publishing.
    [[nodiscard]] const NoteRecord* findNote(const QUuid& id) const;
    /// The existing notes among `ids`, in that order.
    [[nodiscard]] QList<NoteRecord> existingNotes(const QList<QUuid>& ids) const;
    [[nodiscard]] bool containsMemory(const QUuid& id) const;
    [[nodiscard]] QString contextCopyText() const;

    /// Puts the copy text on the clipboard and says so.
    void copyContextForNewAgent();
    void copyAgentPrompt(const ProjectCard& card);
    /// Deletes; when the store kept the memory (read-only archive), shows its status text. True when it went.
    bool deleteMemory(const QUuid& id);
    /// Saves; when the store refused, shows its status text and returns false (the editor keeps the draft).
    bool savePreferences(const QString& text);
    void openNote(const QUuid& id);
    /// The usage records again; then, while the access state was never fetched, its first fetch.
    void reload();

Q_SIGNALS:
    void changed();
    /// Right before a memory is deleted (the change it makes follows).
    void deletingMemory();

private:
    void showRefusal();

    Environment m_env;
};

} // namespace pinwharf
