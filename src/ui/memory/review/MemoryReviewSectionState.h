#pragma once

#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/memory/review/MemoryReviewEntry.h"
#include "ui/memory/review/MemoryReviewRange.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

class AppAISettings;
class MemoryReviewMemoryStore;

/// One range of the memory review, without widgets: the range's entries as the page hands them over, the
/// months of its citation index, and its AI period summary (inputs, reuse of the stored one, generation).
class MemoryReviewSectionState : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Where summaries are read and stored. Required for `generateSummary`.
        MemoryReviewMemoryStore* memoryStore = nullptr;
        /// Builds the AI operations. Required for `generateSummary`.
        AppAISettings* aiSettings = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default: the user's calendar.
        std::optional<ZonedCalendar> calendar;
    };

    MemoryReviewSectionState(MemoryReviewRange range, Environment environment, QObject* parent = nullptr);
    ~MemoryReviewSectionState() override;

    // ---- What the page hands over ----------------------------------------------------------------------
    [[nodiscard]] MemoryReviewRange range() const { return m_range; }
    [[nodiscard]] const ZonedCalendar& calendar() const { return m_calendar; }
    [[nodiscard]] Date now() const;
    [[nodiscard]] bool isUnlocked() const { return m_isUnlocked; }
    /// The range's entries, newest first.
    [[nodiscard]] const QList<MemoryReviewEntry>& summaryEntries() const { return m_summaryEntries; }
    /// The range's notes, newest first; their positions are the citation numbers.
    [[nodiscard]] const QList<MemoryReviewEntry>& indexEntries() const { return m_indexEntries; }
    /// Replaces the three; `inputsChanged` only when something differs. The summary state stays.
    void setInputs(bool isUnlocked, QList<MemoryReviewEntry> summaryEntries, QList<MemoryReviewEntry> indexEntries);

    [[nodiscard]] qsizetype summaryNoteCount() const;
    [[nodiscard]] qsizetype summaryMemoryCount() const;

    /// The identity of the section's summary run: "<raw>:<id>:<version seconds>|…:<true|false>". It holds only
    /// the entries' ids and version dates and the expansion, so storing a summary does not change it.
    [[nodiscard]] QString taskIdentity(bool isExpanded) const;

    // ---- Citation index --------------------------------------------------------------------------------
    /// The first moment of `date`'s month; `date` itself when that cannot be formed.
    [[nodiscard]] Date monthStart(Date date) const;
    /// Newest first: the current month back to the range start's month for the day ranges, 6 or 12 months
    /// for the others.
    [[nodiscard]] QList<Date> monthStarts() const;
    /// `indexEntries` under each of `monthStarts` (empty months included); entries outside them are in none.
    [[nodiscard]] QList<MemoryReviewMonth> months() const;
    [[nodiscard]] QHash<QString, qint64> indexNumberByEntryID() const;

    // ---- Summary inputs --------------------------------------------------------------------------------
    [[nodiscard]] QList<MemoryReviewEntry> summarySourceEntries() const;
    [[nodiscard]] QString summaryStorageKey() const;
    /// Fills the prepared entries, signature and digest from the current entries, on this thread.
    void prepareSummaryInputs();
    [[nodiscard]] const QList<MemoryReviewEntry>& preparedSummarySourceEntries() const
    {
        return m_preparedSummarySourceEntries;
    }
    [[nodiscard]] const QString& preparedSummarySignature() const { return m_preparedSummarySignature; }
    [[nodiscard]] const QString& preparedSummaryDigest() const { return m_preparedSummaryDigest; }

    // ---- Summary -------------------------------------------------------------------------------------
    [[nodiscard]] const QString& generatedSummary() const { return m_generatedSummary; }
    [[nodiscard]] const std::optional<QString>& summaryMessage() const { return m_summaryMessage; }
    [[nodiscard]] bool isGeneratingSummary() const { return m_isGeneratingSummary; }
    /// Citation number → the cited note; only these numbers become links.
    [[nodiscard]] const QMap<qint64, MemoryReviewEntry>& summaryCitationEntries() const
    {
        return m_summaryCitationEntries;
    }

    /// Prepares the inputs (the sensitive-content filter and the sampling on a worker, over the entries as
    /// they are when it starts), then reuses the stored summary while it allows (not with `force`), else asks
    /// the AI and stores the reply. A run cancelled through `token` (checked after every wait) only stops the
    /// spinner. Runs may overlap: each writes when its reply arrives.
    [[nodiscard]] QCoro::Task<void> generateSummary(bool force, CancellationToken token = {});

Q_SIGNALS:
    void inputsChanged();
    void preparedInputsChanged();
    /// `generatedSummary`, `summaryMessage` or `summaryCitationEntries`.
    void summaryChanged();
    void isGeneratingSummaryChanged();

private:
    /// Fills the prepared fields from entries taken at one moment and the sample selected from them.
    void applyPrepared(const QList<MemoryReviewEntry>& summaryEntries, const QList<MemoryReviewEntry>& indexEntries,
                       QList<MemoryReviewEntry> sample);
    [[nodiscard]] bool reuseStoredSummary(const QList<MemoryReviewEntry>& sourceEntries);
    void setGenerating(bool generating);
    void setSummary(QString text, std::optional<QString> message, QMap<qint64, MemoryReviewEntry> citations);
    void setMessage(std::optional<QString> message);

    MemoryReviewRange m_range;
    QPointer<MemoryReviewMemoryStore> m_memoryStore;
    QPointer<AppAISettings> m_aiSettings;
    Clock& m_clock;
    ZonedCalendar m_calendar;

    bool m_isUnlocked = false;
    QList<MemoryReviewEntry> m_summaryEntries;
    QList<MemoryReviewEntry> m_indexEntries;

    QList<MemoryReviewEntry> m_preparedSummarySourceEntries;
    QString m_preparedSummarySignature;
    QString m_preparedSummaryDigest;

    QString m_generatedSummary;
    std::optional<QString> m_summaryMessage;
    bool m_isGeneratingSummary = false;
    QMap<qint64, MemoryReviewEntry> m_summaryCitationEntries;
};

} // namespace pinwharf
