#pragma once

#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/memory/review/MemoryReviewEntry.h"
#include "ui/memory/review/MemoryReviewRange.h"
#include "ui/memory/review/MemoryReviewSectionState.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <array>
#include <memory>

namespace pinwharf {

class AppAISettings;
class MemoryReviewMemoryStore;
class NoteStore;

namespace memory_review_entries {

/// One entry per note (its text from `plainTextByNoteID`, empty when missing) and per memory, newest first;
/// entries of the same date keep notes-then-memories order.
[[nodiscard]] QList<MemoryReviewEntry> collect(const QList<NoteRecord>& notes,
                                               const QHash<QUuid, QString>& plainTextByNoteID,
                                               const QList<PersonalMemoryItem>& memories);
/// The entries dated from the range's start to `now`, both included, in order; notes and memories alike.
[[nodiscard]] QList<MemoryReviewEntry> summaryEntries(const QList<MemoryReviewEntry>& allEntries,
                                                      MemoryReviewRange range, Date now, const ZonedCalendar& calendar);
/// The notes among `summaryEntries`, in order.
[[nodiscard]] QList<MemoryReviewEntry> indexEntries(const QList<MemoryReviewEntry>& summaryEntries);
/// Always for seven days; for the others once some note is dated at or before the range's start.
[[nodiscard]] bool isUnlocked(const QList<MemoryReviewEntry>& allEntries, MemoryReviewRange range, Date now,
                              const ZonedCalendar& calendar);

} // namespace memory_review_entries

/// The memory review page without widgets: every note and active memory as review entries, reloaded whenever
/// the note store publishes a new text snapshot or the memory profile's `updatedAt` moves, and one section
/// state per range, handed its entries after every reload.
class MemoryReviewModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Required.
        MemoryReviewMemoryStore* memoryStore = nullptr;
        /// For the sections' summaries; none reports the AI as not configured.
        AppAISettings* aiSettings = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default: the user's calendar.
        std::optional<ZonedCalendar> calendar;
    };

    /// Loads the entries at once, as the page does when it is shown.
    explicit MemoryReviewModel(Environment environment, QObject* parent = nullptr);
    ~MemoryReviewModel() override;

    /// Newest first; empty until the first complete snapshot.
    [[nodiscard]] const QList<MemoryReviewEntry>& allEntries() const { return m_allEntries; }
    [[nodiscard]] QList<MemoryReviewEntry> noteEntries() const;
    /// "<reviewSnapshotVersion>:<profile updatedAt seconds>"; a change reloads the entries.
    [[nodiscard]] QString reloadKey() const;
    /// Rebuilds `allEntries` unless the note store's text snapshot is still behind its notes (then false and
    /// nothing changes), and hands each section its entries.
    bool reloadEntries();

    [[nodiscard]] bool isUnlocked(MemoryReviewRange range) const;
    [[nodiscard]] QList<MemoryReviewEntry> summaryEntries(MemoryReviewRange range) const;
    [[nodiscard]] QList<MemoryReviewEntry> indexEntries(MemoryReviewRange range) const;

    [[nodiscard]] MemoryReviewSectionState& section(MemoryReviewRange range) const;
    /// Hands every section its current entries, as of now.
    void refreshSections();

Q_SIGNALS:
    void allEntriesChanged();
    void reloadKeyChanged();

private:
    void reloadWhenKeyMoved();

    QPointer<NoteStore> m_noteStore;
    QPointer<MemoryReviewMemoryStore> m_memoryStore;
    Clock& m_clock;
    ZonedCalendar m_calendar;
    QString m_loadedKey;
    QList<MemoryReviewEntry> m_allEntries;
    std::array<MemoryReviewSectionState*, 4> m_sections{};
};

} // namespace pinwharf
