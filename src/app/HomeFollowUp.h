#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "app/AIFlowServices.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/Json.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>

namespace pinwharf {

class NoteStore;
class UserDefaults;

struct HomeFollowUpHistoryItem {
    QUuid sourceNoteID;
    QString question;
    Date shownAt;

    [[nodiscard]] static Decoded<HomeFollowUpHistoryItem> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const HomeFollowUpHistoryItem&, const HomeFollowUpHistoryItem&) = default;
};

/// One day's follow-up state, stored under "Pinwharf.homeFollowUp.cache.v3".
struct HomeFollowUpCache {
    Date day;
    qint64 evaluationCount = 0;
    std::optional<Date> lastEvaluatedAt;
    std::optional<QString> lastInputSignature;
    std::optional<HomeFollowUpSuggestion> suggestion;
    bool isHidden = false;
    QList<HomeFollowUpHistoryItem> history;

    [[nodiscard]] static Decoded<HomeFollowUpCache> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const HomeFollowUpCache&, const HomeFollowUpCache&) = default;
};

/// The today page's follow-up question: when to ask, about which notes, and the per-day cache.
class HomeFollowUpFlow {
public:
    static constexpr const char* cacheKey = "Pinwharf.homeFollowUp.cache.v3";

    struct Dependencies {
        NoteStore& notes;
        UserDefaults& defaults;
        Clock& clock;
        NoteEmbeddingStore& embeddings;
        const NoteRelationshipStoreAccess& relationships;
        AIOperationsFactory makeService;
        /// "baseURL|model|true" of the AI settings: part of the attempt key.
        std::function<QString()> aiSettingsKey;
        std::function<bool()> didBootstrap;
        /// Called with the question to show (none: nothing) on every assignment.
        std::function<void(const std::optional<HomeFollowUpSuggestion>&)> publishSuggestion;
        std::function<void(bool)> publishEvaluating;
    };

    explicit HomeFollowUpFlow(Dependencies deps) : m_deps(std::move(deps)) {}

    /// Never fails. `force` skips only the 60 s repeat guard. Once `token` is cancelled (the page that asked
    /// went away) no further step starts; a request already sent is still taken in, since it counts for the day.
    [[nodiscard]] QCoro::Task<void> evaluate(bool force, CancellationToken token = {});
    /// Hides the question for the rest of the day.
    void dismiss();
    /// Clears the question after a follow-up note was written.
    void complete();
    /// What one evaluation leaves for the next; kept in memory only.
    struct State {
        /// True from the start to the end of an evaluation; a second one meanwhile does nothing.
        bool isPreparing = false;
        /// The attempt key and moment of the last evaluation that got past the 60 s repeat guard.
        std::optional<std::pair<QString, Date>> lastAttempt;
        /// An evaluation asked for before the app's start-up had finished (its `force`): run once it has.
        std::optional<bool> askedBeforeStartUp;
    };
    [[nodiscard]] State& state() { return m_state; }
    [[nodiscard]] const State& state() const { return m_state; }
    /// Lets the next evaluation past the repeat guard (the AI settings changed).
    void clearLastAttempt() { m_state.lastAttempt.reset(); }

    [[nodiscard]] bool isPreparing() const { return m_state.isPreparing; }
    [[nodiscard]] std::optional<HomeFollowUpCache> readStoredCache() const;
    [[nodiscard]] HomeFollowUpCache loadCache(Date startOfToday, Date now) const;
    void saveCache(const HomeFollowUpCache& cache);
    [[nodiscard]] static bool isCandidateNote(const NoteRecord& note, Date cutoff, const QSet<QUuid>& recentlyAsked,
                                              const QString& reviewText);
    [[nodiscard]] static bool isGeneratedCardTitle(const QString& title);
    /// Local midnight of `now`'s day.
    [[nodiscard]] static Date startOfDay(Date now);

private:
    [[nodiscard]] QCoro::Task<void> run(bool force, CancellationToken token);
    void clearQuestion(bool hide);

    Dependencies m_deps;
    State m_state;
    /// Watched by running evaluations: gone with the flow.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace pinwharf
