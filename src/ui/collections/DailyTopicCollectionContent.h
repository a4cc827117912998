#pragma once

#include "collections/DailyTopicCollection.h"
#include "model/PersonalMemory.h"
#include "ui/collections/CollectionReminder.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <optional>

namespace pinwharf {

class CollectionHandoffStore;

enum class CollectionMetricTint { teal, blue, pink };

/// One count of the header card.
struct CollectionMetric {
    qint64 value = 0;
    /// A text key ("随手记").
    QString title;
    CollectionMetricTint tint = CollectionMetricTint::teal;
    /// What assistive technology reads instead of the two texts: "3 条随手记", filled.
    QString accessibilityTitle;
    friend bool operator==(const CollectionMetric&, const CollectionMetric&) = default;
};

/// One labelled line of the recorded progress.
struct CollectionHandoffLine {
    /// A text key ("已完成").
    QString title;
    QString value;
    friend bool operator==(const CollectionHandoffLine&, const CollectionHandoffLine&) = default;
};

/// What the header card shows, texts already looked up.
struct CollectionHeader {
    /// "上次进度" with a handoff, else "最近更新".
    QString title;
    /// "更新于 <long date>" of the handoff, else of the newest note; none without either.
    std::optional<QString> subtitle;
    /// The handoff's next step when it has one.
    std::optional<QString> nextStep;
    /// "已完成" then "当前卡点", each only when non-empty.
    QList<CollectionHandoffLine> lines;
    /// Without a handoff: the newest note's title, or "未命名随手记" for an empty one.
    std::optional<QString> noteLine;
    /// Notes, reminders, memories.
    std::array<CollectionMetric, 3> metrics;
    friend bool operator==(const CollectionHeader&, const CollectionHeader&) = default;
};

/// One row of the memories card.
struct CollectionMemoryRow {
    PersonalMemoryItem item;
    bool isAgentMemory = false;
    bool isPending = false;
    /// A plain row's source line: "来自 3 条随手记", counting every cited note.
    QString sourceText;
    /// An agent row that is pending or has a detail folds open; its content is the detail and, when pending,
    /// the two review buttons.
    bool isExpandable = false;
};

/// One row of the notes card.
struct CollectionNoteRow {
    QUuid id;
    /// The title, or "未命名随手记".
    QString title;
    /// The long date of the display date.
    QString dateText;
    /// Added by hand and not placed by the star map: offers "移出合集".
    bool isRemovable = false;
};

/// The memory lists the page reads from the memory store.
struct CollectionMemorySources {
    QList<PersonalMemoryItem> pendingReviewItems;
    /// The profile's items, in their stored order.
    QList<PersonalMemoryItem> profileItems;
    QList<PersonalMemoryItem> activeMemoryItems;
};

/// The collection's notes among `notes` (store order): the star map's members and every note whose own
/// memberships name the collection (read live, not from `noteIDs`), newest first, ties the greater id first.
[[nodiscard]] QList<NoteRecord> collectionNotes(const QList<NoteRecord>& notes, const DailyTopicCollection& collection);

/// Later `updatedAt` first; equal dates the smaller upper-case id text first.
[[nodiscard]] bool isNewerMemory(const PersonalMemoryItem& a, const PersonalMemoryItem& b);

/// The agent's memories of this project (pending, or in effect at `now`) newest first, then at most the 4
/// newest other memories in effect that cite one of `notes`. Another project's agent memories never show.
[[nodiscard]] QList<PersonalMemoryItem> collectionMemoryItems(const QString& collectionID,
                                                              const QList<NoteRecord>& notes,
                                                              const CollectionMemorySources& memories, Date now);

/// Not placed by the star map, and carrying a membership of the collection.
[[nodiscard]] bool isRemovableMember(const NoteRecord& note, const DailyTopicCollection& collection);

/// The metric value with the app language's grouping: 1234 → "1,234" in English.
[[nodiscard]] QString formatMetricValue(qint64 value);

[[nodiscard]] CollectionHeader makeCollectionHeader(const QList<NoteRecord>& notes,
                                                    const std::optional<ProjectHandoff>& handoff,
                                                    qsizetype reminderCount, qsizetype memoryCount);

/// Everything the detail page shows of one collection, derived from the stores' current values.
struct DailyTopicCollectionContent {
    DailyTopicCollection collection;
    QList<NoteRecord> notes;
    QList<CollectionReminder> reminders;
    QList<PersonalMemoryItem> memoryItems;
    std::optional<ProjectHandoff> handoff;
    CollectionHeader header;
    QList<CollectionMemoryRow> memoryRows;
    QList<CollectionNoteRow> noteRows;

    [[nodiscard]] static DailyTopicCollectionContent make(const DailyTopicCollection& collection,
                                                          const QList<NoteRecord>& allNotes,
                                                          const CollectionReminderSources& reminders,
                                                          const CollectionMemorySources& memories,
                                                          const CollectionHandoffStore& handoffs, Date now);
};

} // namespace pinwharf
