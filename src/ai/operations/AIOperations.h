#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "ai/operations/AIRequestGate.h"
#include "platform/Clock.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipProfile.h"
#include "reminders/TaskDecomposition.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QMap>

#include <memory>
#include <optional>

namespace pinwharf {

struct NoteRelationshipAnalysisResult {
    /// One per input, in input order.
    QList<NoteRelationshipProfile> profiles;
    /// Strongest first, ties by id.
    QList<NoteRelationship> relationships;
};

/// What a tagging request asks for besides the tags.
struct NoteTagRequestOptions {
    /// Also a to-do for the reminders (automatic tagging and the backfill decide per note).
    bool includesReminder = false;
    /// Also one short action the AI itself can carry out.
    bool includesAction = false;
    /// The note is a saved article: article opening, a summary and the largest answer.
    bool includesArticleSummary = false;
};

struct TagConsolidationResult {
    /// True exactly when `aliasMap` is not empty (the model's own flag is not trusted).
    bool shouldMerge = false;
    QString conclusion;
    /// Normalised alias → normalised canonical tag; no chains are resolved.
    QMap<QString, QString> aliasMap;
    friend bool operator==(const TagConsolidationResult&, const TagConsolidationResult&) = default;
};

/// The AI operations of the app: each builds its fixed prompt, sends one request through the gate and checks
/// the answer, trusting nothing in it. A cheap value; every call works on its own copy, so the value may go
/// away while a request runs. Time comes from `clock` (the shared clock when none), the calendar of due
/// dates and the time-zone line from `calendar` (the user's when none).
class AIOperations {
public:
    explicit AIOperations(std::shared_ptr<const AIRequestGate> gate, Clock* clock = nullptr,
                          std::optional<ZonedCalendar> calendar = std::nullopt);
    /// The operations over a service value's own request gate.
    [[nodiscard]] static AIOperations forService(OpenAICompatibleAIService service);

    /// Profiles every input (all or the batch fails with `incompleteRelationshipProfiles`) and links them.
    /// No inputs: empty result, nothing sent.
    [[nodiscard]] QCoro::Task<AIResult<NoteRelationshipAnalysisResult>>
    analyzeRelationships(QList<NoteRelationshipInput> inputs) const;
    /// Links newly profiled notes to older ones; only new–existing pairs are kept. An empty side: empty result.
    [[nodiscard]] QCoro::Task<AIResult<QList<NoteRelationship>>>
    compareRelationships(QList<NoteRelationshipProfile> newProfiles,
                         QList<NoteRelationshipProfile> existingProfiles) const;
    /// Search by meaning over profiles only. Blank query or no candidates: empty result, nothing sent.
    [[nodiscard]] QCoro::Task<AIResult<QList<NoteAISearchResult>>>
    searchNotes(QString query, QList<NoteRelationshipProfile> candidateProfiles) const;
    /// Tags (a preset category and at most two topics), and on request a reminder, an action and a summary.
    [[nodiscard]] QCoro::Task<AIResult<NoteTagSuggestion>> suggestTags(QString title, QString content,
                                                                       QStringList reusableTags,
                                                                       NoteTagRequestOptions options) const;
    /// At most one follow-up question about one of the candidates; nothing when the model declines or its
    /// answer does not check out.
    [[nodiscard]] QCoro::Task<AIResult<std::optional<HomeFollowUpSuggestion>>>
    suggestHomeFollowUp(QList<HomeFollowUpCandidate> candidates) const;
    /// Up to five steps of a to-do and its deadline when the user gave one.
    [[nodiscard]] QCoro::Task<AIResult<TaskDecompositionResult>> decomposeTask(QString task,
                                                                              QString personalContext) const;
    /// Synonym merges of AI tags that pass the local check. `tagCounts`: tag → number of notes.
    [[nodiscard]] QCoro::Task<AIResult<TagConsolidationResult>>
    consolidateTags(QHash<QString, qint64> tagCounts) const;
    /// Plain text to append to the note (at most 600 characters).
    [[nodiscard]] QCoro::Task<AIResult<QString>> performNoteAction(QString actionTitle, QString noteTitle,
                                                                   QString noteContent) const;
    /// The period review paragraph (at most 700 characters), citing "[N]" when asked to.
    [[nodiscard]] QCoro::Task<AIResult<QString>> summarizeMemoryReview(QString rangeLabel, QString entries,
                                                                       bool includesCitations) const;
    /// Summary, checked memory items and an optional playful guess from a batch of notes.
    [[nodiscard]] QCoro::Task<AIResult<PersonalMemoryAIResult>>
    extractPersonalMemory(QString notesText, QString preferences, QString existingMemories,
                          bool includesPlayful) const;

    [[nodiscard]] const AIRequestGate& gate() const { return *m_gate; }
    [[nodiscard]] const Clock& clock() const { return m_clock ? *m_clock : Clock::shared(); }
    [[nodiscard]] Date now() const { return clock().now(); }
    [[nodiscard]] const ZonedCalendar& calendar() const { return m_calendar; }

private:
    std::shared_ptr<const AIRequestGate> m_gate;
    Clock* m_clock = nullptr;
    ZonedCalendar m_calendar;
};

} // namespace pinwharf
