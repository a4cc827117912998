#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "app/ReminderComposerFailure.h"
#include "app/StatusToastCenter.h"
#include "app/services/AppModelServices.h"
#include "model/NoteRecord.h"
#include "model/NotificationPermissionState.h"
#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/LocalizedText.h"
#include "platform/Timing.h"
#include "reminders/LocalReminderIntent.h"
#include "storage/AutomaticTagRequest.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pinwharf {

class EventKitReminderService;
class ReminderServiceError;
class HomeFollowUpFlow;
class NoteStore;
class UserDefaults;
template <class T>
class Owned;

/// A piece of background work the model keeps: its cancellation and the event set when it has ended.
struct AppTask {
    CancellationToken cancel;
    std::shared_ptr<AsyncEvent> done = std::make_shared<AsyncEvent>();
};
using AppTaskHandle = std::shared_ptr<AppTask>;

/// The app's central coordinator, on the GUI thread: it holds the stores and services, publishes what the
/// pages show, and runs the start-up, the activation refresh and the background schedules. Single-flight
/// work lives in a task field; a second caller awaits that task, and a "needs another pass" flag makes the
/// running one loop once more.
///
/// Observations set up at construction: reminder-store changes refresh the reminders after a back-off
/// debounce; note changes refresh the derived content 3 s after they settle; AI-settings changes are handled
/// 1 s after they settle; every save error of the note store is shown as a toast.
///
/// Pages call the AI flows through it: `scheduleAutomaticTagging` after a save, `performNoteAIAction` and
/// `addSuggestedReminder` for the suggestions shown with a note, `searchNotesWithAI` for the search by
/// meaning, and `evaluateHomeFollowUp` / `dismissHomeFollowUp` / `completeHomeFollowUp` for the today page.
/// Every flow reports through the toasts itself; the returned values only tell the page what happened.
class AppModel final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        /// The app-group defaults, asked each time (none without the container). Default `sharedGroupDefaults`.
        std::function<UserDefaults*()> groupDefaults;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        AppModelServices services;
    };

    /// The app's own model over the shared stores and `AppModelServices::production()`.
    AppModel();
    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

    static constexpr double noteChangeDebounceSeconds = 3.0;
    static constexpr double aiSettingsDebounceSeconds = 1.0;
    static constexpr double personalMemorySchedulePeriod = 3600.0;

    // ---- Published state (every assignment emits `stateChanged`) ----------------------------------------

    [[nodiscard]] const QString& captureText() const { return m_captureText; }
    void setCaptureText(const QString& text);
    [[nodiscard]] const QList<ReminderStep>& reminderSteps() const { return m_reminderSteps; }
    void setReminderSteps(QList<ReminderStep> steps);
    [[nodiscard]] std::optional<Date> detectedReminderDueDate() const { return m_detectedReminderDueDate; }
    void setDetectedReminderDueDate(std::optional<Date> date);

    /// The reminder lists of the last fetch.
    struct ReminderLists {
        QList<ReminderSummary> today;
        QList<ReminderSummary> upcomingThreeDays;
        QList<ReminderSummary> all;
        QList<ReminderSummary> completed;
        qint64 cumulativeCount = 0;
        friend bool operator==(const ReminderLists&, const ReminderLists&) = default;
    };
    [[nodiscard]] const ReminderLists& reminderLists() const { return m_reminders; }
    void setReminderLists(ReminderLists lists);
    [[nodiscard]] const QList<ReminderSummary>& todayReminders() const { return m_reminders.today; }
    [[nodiscard]] const QList<ReminderSummary>& upcomingThreeDayReminders() const { return m_reminders.upcomingThreeDays; }
    [[nodiscard]] const QList<ReminderSummary>& allReminders() const { return m_reminders.all; }
    [[nodiscard]] const QList<ReminderSummary>& completedReminders() const { return m_reminders.completed; }
    [[nodiscard]] qint64 cumulativeReminderCount() const { return m_reminders.cumulativeCount; }
    [[nodiscard]] const QSet<QString>& updatingReminderIDs() const { return m_updatingReminderIDs; }
    void setUpdatingReminderIDs(QSet<QString> ids);
    /// The reminder composer's failure line; none while there is none.
    [[nodiscard]] const std::optional<ReminderComposerFailure>& reminderComposerFailure() const
    {
        return m_reminderComposerFailure;
    }
    void setReminderComposerFailure(std::optional<ReminderComposerFailure> failure);

    [[nodiscard]] bool isGeneratingPersonalMemory() const { return m_isGeneratingPersonalMemory; }
    [[nodiscard]] const QString& personalMemoryMessage() const { return m_personalMemoryMessage; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    [[nodiscard]] bool isConsolidatingTags() const { return m_isConsolidatingTags; }
    [[nodiscard]] bool isEvaluatingHomeFollowUp() const { return m_isEvaluatingHomeFollowUp; }
    void setEvaluatingHomeFollowUp(bool evaluating);
    /// The follow-up question the today page shows; none when there is none.
    [[nodiscard]] const std::optional<HomeFollowUpSuggestion>& homeFollowUpSuggestion() const
    {
        return m_homeFollowUpSuggestion;
    }
    void setHomeFollowUpSuggestion(std::optional<HomeFollowUpSuggestion> suggestion);

    [[nodiscard]] bool restRemindersEnabled() const { return m_restRemindersEnabled; }
    // The reminder lines are kept as keys and read in the current language.
    [[nodiscard]] QString restReminderMessage() const { return m_restReminderMessage.text(); }
    [[nodiscard]] bool dailyReviewReminderEnabled() const { return m_dailyReviewReminderEnabled; }
    [[nodiscard]] QString dailyReviewReminderMessage() const { return m_dailyReviewReminderMessage.text(); }
    [[nodiscard]] bool weeklyReviewReminderEnabled() const { return m_weeklyReviewReminderEnabled; }
    [[nodiscard]] bool monthlyReviewReminderEnabled() const { return m_monthlyReviewReminderEnabled; }
    [[nodiscard]] std::optional<QString> reviewReminderMessage() const
    {
        return m_reviewReminderMessage ? std::optional<QString>(m_reviewReminderMessage->text()) : std::nullopt;
    }
    [[nodiscard]] NotificationPermissionState restNotificationPermissionState() const
    {
        return m_restNotificationPermissionState;
    }

    // ---- Stores and services ------------------------------------------------------------------------

    [[nodiscard]] NoteStore& noteStore() const { return *m_noteStore; }
    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] UserDefaults& defaults() const { return *m_defaults; }
    [[nodiscard]] StatusToastCenter& toasts() const { return *m_toasts; }
    [[nodiscard]] const AppModelServices& services() const { return m_services; }
    [[nodiscard]] AppAISettings& aiSettings() const { return *m_services.aiSettings; }
    [[nodiscard]] NoteEmbeddingStore& embeddings() const { return *m_services.embeddings; }
    [[nodiscard]] RelationshipEngineAccess& relationshipStore() const { return *m_services.relationships; }

    /// Whether the app is the active application (set by the window layer); shortens the reminder debounce.
    void setApplicationActive(bool active) { m_isApplicationActive = active; }
    [[nodiscard]] bool isApplicationActive() const { return m_isApplicationActive; }

    // ---- Start-up and activation --------------------------------------------------------------------

    /// Runs the bootstrap at most once per process; concurrent callers wait for the running one.
    QCoro::Task<void> bootstrapOnce();
    /// The activation entry point: waits for a running bootstrap, picks up the share inbox flag.
    QCoro::Task<void> refreshOnActivation();
    [[nodiscard]] bool didBootstrap() const { return m_didBootstrap; }
    [[nodiscard]] bool isBootstrapRunning() const { return m_bootstrapTask != nullptr; }
    /// True while the start-up steps that need the AI configuration wait for the keyring, or run after the
    /// bootstrap because it answered late.
    [[nodiscard]] bool areLateStartUpStepsPending() const { return m_lateStartUpStepsPending; }

    /// Restarts automatic tagging for every pending request; drops tasks whose request is gone.
    void resumeAutomaticTagging();
    /// Replaces the note's tagging task with one for `request`.
    void startAutomaticTagging(const AutomaticTagRequest& request);
    [[nodiscard]] QList<QUuid> automaticTaggingNoteIDs() const { return m_automaticTagTasks.keys(); }
    [[nodiscard]] std::optional<QUuid> automaticTagTaskToken(const QUuid& noteID) const;
    /// Queues tags for the notes that have none and starts their backfill.
    void scheduleMissingTagBackfill();
    [[nodiscard]] std::optional<QUuid> missingTagBackfillToken() const { return m_missingTagBackfillToken; }
    [[nodiscard]] bool isMissingTagBackfillRunning() const { return m_missingTagBackfillTask.has_value(); }

    // ---- Automatic tagging (AppModel+AutomaticTagging.cpp) ---------------------------------------------
    // The AI tags a note a while after it settles: 60 s after the first capture, then 180, 600, 1800, 3600
    // and 21600 s after each applied pass. A pass first writes an explicit reminder request of the text
    // ("提醒我…", "remind me to …") as a reminder, then asks the AI for tags and, while the note allows it,
    // a reminder proposal and an action proposal. Nothing of an answer is kept once the note has changed.
    // No pass shows a message of its own; failures are logged ("BackgroundAI").

    /// Call after every save of a note (editor, capture panel, today composer). Schedules the note's pass
    /// (a new save restarts the wait), or cancels it when the text has fewer than 2 characters or is the
    /// text tagged last. Example: saved at 0 s and edited at 30 s → one pass at 90 s.
    void scheduleAutomaticTagging(const QUuid& noteID, const QString& title, const QString& text);
    /// The direct pass, without schedule (the topic-collection composer calls it 45 s after a save): the
    /// answer is kept only while the note's title and trimmed text are exactly `title` and `text`.
    /// `cancel`: the caller's task; once it fired, failures are neither shown nor logged.
    QCoro::Task<void> runAutomaticTagging(QUuid noteID, QString title, QString text, CancellationToken cancel = {});
    /// One tagging pass of a scheduled request. True when the tags were applied; false when nothing was
    /// sent (a credential in the text), the note changed meanwhile, or `cancel` fired; the AI error when
    /// building the service or the request failed (the schedule is then cleared and the failure logged).
    /// `runsLocalTodoStep`: look for an explicit reminder request first (off for the backfill, which never
    /// asks for reminders).
    QCoro::Task<AIResult<bool>> runAutomaticTagRequest(AutomaticTagRequest request, bool runsLocalTodoStep,
                                                       CancellationToken cancel = {});
    /// Body of a note's tagging task: sleeps until the request is due, then runs the pass while `token` is
    /// still the note's task token and the request still the note's current one.
    QCoro::Task<void> runAutomaticTagTask(AutomaticTagRequest request, QUuid token, CancellationToken cancel);
    /// Body of the backfill task: tags the listed notes one after another and shows "已为 N 条随手记补充标签。".
    /// Stops at the first failure that would doom every further request (AI not configured, keychain,
    /// official limit or refusal, HTTP 401/403/429) and clears the schedules of the notes it did not reach.
    QCoro::Task<void> backfillMissingTags(QList<AutomaticTagRequest> requests, QUuid token, CancellationToken cancel);
    /// True for AI failures that every further request would meet as well.
    [[nodiscard]] static bool isPersistentAIFailure(const AIError& error);

    // ---- Reminders from notes (AppModel+NoteReminders.cpp) --------------------------------------------
    // A note writes at most one reminder by itself: the first explicit request found in its text, or the
    // first proposal the user confirms. Reminders go through `AppModelServices::reminderWriter`.

    /// Writes a confirmed reminder proposal (title and due date as confirmed; no due date is allowed) with
    /// `parentTitle` (the note's title) for its notes. True when written: recorded on the note with the
    /// signature "manual-time-suggestion", toast "已添加提醒：…" and a forced reminder refresh. False, with
    /// nothing shown, when the note has written its reminder already; false with "添加提醒失败：…" when the
    /// writer fails. `isWorking` is set meanwhile.
    QCoro::Task<bool> addSuggestedReminder(NoteReminderSuggestion suggestion, QUuid noteID, QString parentTitle);
    /// The to-do step of the direct pass: true when the text holds an explicit reminder request, whether or
    /// not a reminder was written.
    QCoro::Task<bool> createDetectedReminderForNote(QUuid noteID, QString title, QString text, QString signature,
                                                    CancellationToken cancel = {});
    /// The same for a scheduled request; writes only while the request is still current.
    QCoro::Task<bool> createDetectedReminderForRequest(AutomaticTagRequest request, CancellationToken cancel = {});

    // ---- Note AI actions (AppModel+NoteAIAction.cpp) ---------------------------------------------------

    /// Runs the note's pending AI action (the notes page passes the suggestion's `title` and
    /// `contentSignature`) and appends the reply under "AI 补充". Returns the reply as appended (trimmed), or
    /// none: when the suggestion is gone or was replaced (silently), when the reply is refused ("AI 返回内容异常，
    /// 已放弃写入。"), when the AI fails ("AI 执行失败：…") or when the store refuses the change. Shows "AI 已补充到
    /// 随手记。" on success. `isWorking` is set meanwhile.
    QCoro::Task<std::optional<QString>> performNoteAIAction(QString actionTitle, QString contentSignature,
                                                            QUuid noteID);
    /// A reply that holds a link, claims something was done for the user ("已提交", "已支付", …) or has
    /// sensitive content is never written into a note.
    [[nodiscard]] static bool isRefusedAIActionReply(const QString& reply);

    // ---- Imported articles (AppModel+ArticleOrganization.cpp) -------------------------------------------

    /// The first completed WeChat article (notes in published order) that asks for AI organisation, has no
    /// analysis, is not in `excluded` and is not being organised.
    [[nodiscard]] std::optional<QUuid> nextWeChatArticleToOrganize(const QSet<QUuid>& excluded) const;
    /// Body of the organisation task: each selected article once, one after another.
    QCoro::Task<void> runWeChatArticleOrganization(CancellationToken cancel);
    /// Tags and summarises one article note; the summary becomes its analysis, a failure a failed analysis.
    /// Nothing is written when the note changed while the AI answered.
    QCoro::Task<void> organizeWeChatArticle(QUuid noteID, CancellationToken cancel = {});
    /// The note still has the title, body, import state and analysis of `snapshot`, and `cancel` has not fired.
    [[nodiscard]] bool isArticleNoteUnchanged(const QUuid& noteID, const NoteRecord& snapshot,
                                              const CancellationToken& cancel) const;
    /// Starts the hourly insight loop once.
    void startPersonalMemoryScheduler();
    [[nodiscard]] bool isPersonalMemorySchedulerRunning() const { return m_personalMemoryScheduler.has_value(); }

    // ---- Derived content ----------------------------------------------------------------------------

    /// Returns when a pass that started after this request has finished. Requests during a pass make exactly
    /// one more pass, with the cloud step when any of them asked for it.
    QCoro::Task<void> requestDerivedContentRefresh(bool includesCloud);
    /// One derived-content pass (the body the refresh scheduler runs): waits for the note store, prunes the
    /// embeddings to the live notes, refreshes or cloud-syncs the relationship archive, and from 30 live notes
    /// on lets the relationship store profile and link them. Never fails.
    QCoro::Task<void> performDerivedContentRefresh(bool includesCloud);
    /// Starts the AI organisation of imported articles when there is work and none runs.
    void organizeArticleNotesIfNeeded();
    [[nodiscard]] bool isOrganizingArticles() const { return m_weChatArticleOrganizationTask != nullptr; }
    [[nodiscard]] const QSet<QUuid>& organizingWeChatArticleIDs() const { return m_organizingWeChatArticleIDs; }
    /// The reaction to a settled change of the AI settings.
    void handleAISettingsChange();

    // ---- Search by meaning and the home follow-up (AppModel+AIFlows.cpp) --------------------------------

    /// The notes page's AI search: at most 12 results, best first (score, then id). Only the AI profiles of
    /// unmerged notes are sent, never titles or bodies. A blank query returns an empty list without any
    /// request; any AI error (not configured, network, refusal) fails the whole search, and its `message()`
    /// is what the page shows. The page drops an answer that arrives after the search text changed.
    QCoro::Task<AIResult<QList<NoteAISearchResult>>> searchNotesWithAI(QString query);
    /// The today page calls this each time it is shown (`force` false). Publishes the day's question in
    /// `homeFollowUpSuggestion`: the stored one while its note is still acceptable, else at most three AI
    /// requests a day (a second one only with changed notes and 4 h later). Never fails, shows nothing.
    /// `token`: the asking page's; once it is cancelled no further step of the evaluation starts.
    QCoro::Task<void> evaluateHomeFollowUp(bool force = false, CancellationToken token = {});
    /// The user closed the question card: no question for the rest of the day.
    void dismissHomeFollowUp();
    /// The user wrote a follow-up note: the question goes, later evaluations may ask again.
    void completeHomeFollowUp();
    /// The last evaluation that got past the 60 s repeat guard (its attempt key and when).
    [[nodiscard]] const std::optional<std::pair<QString, Date>>& lastHomeFollowUpAttempt() const;
    void setLastHomeFollowUpAttempt(std::optional<std::pair<QString, Date>> attempt);
    [[nodiscard]] bool isPreparingHomeFollowUp() const;
    [[nodiscard]] HomeFollowUpFlow& homeFollowUp() const { return *m_homeFollowUp; }

    // ---- Insights and tags --------------------------------------------------------------------------

    /// Decides whether an insight pass is worth a request, runs it and reports in the two published fields.
    /// `cancel`: the caller's task; cancelling it leaves the message as it is.
    QCoro::Task<void> generatePersonalMemory(bool force, CancellationToken cancel = {});
    /// Checks the widening schedule (3, 7, then 15 days) and runs one consolidation when due.
    QCoro::Task<void> consolidateAITagsIfDue();

    // ---- Notification and reminder-sync settings (AppModel+Notifications.cpp) ----------------------------
    // None fails to its caller: an error's text becomes the status line. Each ends by reading the permission.

    /// Brings the four notification toggles in line with the notification layer at start-up.
    QCoro::Task<void> refreshNotificationSettings();
    QCoro::Task<void> setRestRemindersEnabled(bool on);
    QCoro::Task<void> setDailyReviewReminderEnabled(bool on);
    QCoro::Task<void> setWeeklyReviewReminderEnabled(bool on);
    QCoro::Task<void> setMonthlyReviewReminderEnabled(bool on);
    QCoro::Task<void> sendTestNotification();
    /// Reads the permission from the notification service into `restNotificationPermissionState`; the result is
    /// stored even when the caller has gone meanwhile.
    QCoro::Task<void> refreshNotificationPermission();
    /// Stores the reminder-sync switch; on refetches at once, off empties the lists at once.
    QCoro::Task<void> setReminderSyncEnabled(bool on);

    // ---- Reminders (AppModel+Reminders.cpp) ---------------------------------------------------------------
    // Every operation here reports through a toast or the composer failure and never fails to its caller.
    // Writes refresh the lists afterwards (forced).

    static constexpr double reminderRefreshThrottleSeconds = 30.0;

    /// Brings the published lists up to date from the reminder service. One refresh runs at a time and every
    /// caller awaits it; a forced call during its first pass makes exactly one more pass. Unforced calls fetch
    /// at most once per `reminderRefreshThrottleSeconds`. With reminder sync off the lists are emptied.
    QCoro::Task<void> refreshReminders(bool force);
    /// Empties the lists at once and drops a pending event-store refresh with its back-off.
    void clearReminders();
    [[nodiscard]] bool isRefreshingReminders() const { return m_reminderRefreshTask != nullptr; }
    [[nodiscard]] bool needsReminderRefresh() const { return m_needsReminderRefresh; }

    /// Splits `captureText` into steps with the AI: `reminderSteps`, `detectedReminderDueDate`.
    QCoro::Task<void> decomposeReminder();
    /// Writes the composer's text as one reminder; a missing due date is looked for in the text.
    QCoro::Task<bool> writeReminder(QString title, std::optional<Date> dueDate, ReminderPriority priority,
                                    ReminderEarlyOffset earlyReminder);
    /// Writes one reminder whose selected steps (two or more) become its checklist subtasks.
    QCoro::Task<bool> writeReminderWithSubtasks(QString title, std::optional<Date> dueDate, ReminderPriority priority,
                                                ReminderEarlyOffset earlyReminder);
    /// Writes a note's selected steps as one reminder and links it from the note's analysis.
    QCoro::Task<bool> writeNoteStepsToReminder(QUuid noteID, QList<ReminderStep> steps);
    /// The same, answering with this write's own failure text (also shown as the toast), whatever toast
    /// replaced it since.
    QCoro::Task<std::expected<void, QString>> writeNoteStepsToReminderWithOutcome(QUuid noteID,
                                                                                  QList<ReminderStep> steps);

    /// Flips a checklist subtask and rewrites the reminder's notes from the group (also when nothing flipped).
    QCoro::Task<void> toggleReminderSubtask(QUuid subtaskID, ReminderSummary reminder);
    /// A 30-minute event at the reminder's due date in the default calendar for new events.
    QCoro::Task<bool> addReminderToCalendar(ReminderSummary reminder);
    /// Ignored while the same reminder's completion is being written (`updatingReminderIDs`).
    QCoro::Task<void> setReminderCompleted(ReminderSummary reminder, bool completed);
    QCoro::Task<bool> updateReminder(ReminderSummary reminder);
    QCoro::Task<bool> deleteReminder(ReminderSummary reminder);

    /// Starts the one focus timer for the reminder, unless a timer runs already.
    QCoro::Task<void> startReminderTimer(ReminderSummary reminder);
    /// Ends the running timer (sessions under 3 minutes are dropped), optionally completing its reminder.
    QCoro::Task<void> stopReminderTimer(bool completeReminder);

    // ---- Reminder refresh driven by the event store -------------------------------------------------

    /// (Re)schedules the refresh for a change of `changedStore` (none: unknown store).
    void scheduleEventStoreRefresh(const QObject* changedStore);
    /// Debounce before an event-store driven refresh. `n`: refreshes in a row that found nothing new;
    /// `sinceLast`: seconds since the previous one, if any. Example: n 3 active → 4 s; 0.5 s after the last
    /// active refresh → at least 2 s.
    [[nodiscard]] static double eventStoreRefreshDelay(int n, bool active, std::optional<double> sinceLast);
    [[nodiscard]] int consecutiveUnchangedEventStoreRefreshes() const { return m_consecutiveUnchangedEventStoreRefreshes; }
    [[nodiscard]] std::optional<Date> lastEventStoreDrivenRefreshDate() const { return m_lastEventStoreDrivenRefreshDate; }
    [[nodiscard]] bool hasPendingEventStoreRefresh() const { return m_eventStoreRefreshDebounceTask != nullptr; }
    // Kept by the reminder refresh.
    [[nodiscard]] std::optional<Date> lastReminderRefreshDate() const { return m_lastReminderRefreshDate; }
    void setLastReminderRefreshDate(std::optional<Date> date) { m_lastReminderRefreshDate = date; }
    [[nodiscard]] bool isFetchingRemindersFromEventStore() const { return m_isFetchingRemindersFromEventStore; }
    void setFetchingRemindersFromEventStore(bool fetching) { m_isFetchingRemindersFromEventStore = fetching; }

    // ---- Toasts -------------------------------------------------------------------------------------

    /// The canned "moved to the trash" toast whose undo restores the notes through the note store.
    void showMovedToRecentlyDeleted(const QList<QUuid>& noteIDs);

    // ---- Notes written into a collection (AppModel+CollectionNotes.cpp) ------------------------------

    static constexpr double collectionNoteTaggingDelay = 45.0;
    /// 45 s later (on the clock), tags the note with its title and plain text as they are then, unless it has
    /// been deleted. Runs on by itself: the page that saved the note may be gone by then.
    void tagCollectionNoteLater(const QUuid& noteID);

Q_SIGNALS:
    /// Any published value was assigned, or the model announced a change.
    void stateChanged();

private:
    struct SettingsKeys;

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> runActivationTask(UserDefaults* groupDefaults);
    QCoro::Task<void> runActivationRefresh(bool shareInboxDirty);
    QCoro::Task<void> waitForDiskLoad();
    /// Starts a read of the AI configuration; the event is set when it has ended.
    std::shared_ptr<AsyncEvent> startAIConfigurationLoad();
    void startDerivedContentWork(const Owned<AppModel>& self);
    QCoro::Task<void> runAIStartUpSteps(Owned<AppModel> self, std::shared_ptr<AsyncEvent> configuration);
    void startProfileSync();
    void startAgentAccessSync();
    void importAgentMemoryIfNotesTrusted();
    void showShareImportToastIfNeeded();
    void readNotificationToggles();

    QCoro::Task<void> runDerivedContentLoop(AppTaskHandle task);
    /// Holds the derived-content refresh back until the notes are trusted, then asks for it (with the cloud
    /// step when any held request had it).
    void deferDerivedContentRefresh(bool includesCloud);
    /// The one path of every reminder refresh (the default `ReminderActions` runs `refreshReminders`).
    QCoro::Task<void> requestReminderRefresh(bool force);
    /// The end of a successful reminder write: the composer emptied when asked, the lists refreshed, work over.
    QCoro::Task<void> finishReminderWrite(bool clearComposer);
    QCoro::Task<void> runReminderRefresh(AppTaskHandle task);
    /// One fetch and publication; the error's text when the fetch failed.
    QCoro::Task<std::optional<QString>> fetchAndApplyReminders();
    [[nodiscard]] bool isReminderSyncEnabled() const;
    /// The reminder service over the app's context; none when the model was built without one.
    [[nodiscard]] std::optional<EventKitReminderService> reminderService() const;
    void reportReminderWriteFailure(const ReminderServiceError& error);
    /// Writes one reminder from a note: recorded with `signature`, toast "已从随手记添加提醒：…", forced refresh.
    /// A failure shows "自动添加提醒失败：…" unless `cancel` fired.
    QCoro::Task<void> writeNoteReminder(LocalReminderIntent intent, QUuid noteID, QString parentTitle,
                                        QString signature, CancellationToken cancel);
    /// Builds the AI's reminder proposal for a note: its due date in long form, or "AI 识别到待办".
    [[nodiscard]] static NoteReminderSuggestion makeReminderSuggestion(const LocalReminderIntent& reminder,
                                                                      const QString& signature);
    void forgetAutomaticTagTask(const QUuid& noteID);
    [[nodiscard]] std::unique_ptr<HomeFollowUpFlow> makeHomeFollowUpFlow();
    QCoro::Task<void> runTagConsolidation(qint64 countBefore, QHash<QString, qint64> counts);
    static QCoro::Task<void> runPersonalMemorySchedule(QPointer<AppModel> model, Clock& clock, CancellationToken cancel);
    static QCoro::Task<void> runEventStoreRefreshDebounce(QPointer<AppModel> model, Clock& clock, double delay,
                                                         Date scheduledAt, AppTaskHandle task);
    /// Starts `body` as a detached task, handing it the handle before its first step runs.
    static AppTaskHandle startTask(std::function<QCoro::Task<void>(AppTaskHandle)> body);

    void setPersonalMemoryMessage(const QString& message);
    void setGeneratingPersonalMemory(bool generating);
    void setConsolidatingTags(bool consolidating);
    void setRestNotificationPermissionState(NotificationPermissionState state);
    void announce() { Q_EMIT stateChanged(); }

    Clock& m_clock;
    NoteStore* m_noteStore;
    UserDefaults* m_defaults;
    std::function<UserDefaults*()> m_groupDefaults;
    StatusToastCenter* m_toasts;
    AppModelServices m_services;
    bool m_isApplicationActive = true;

    // Published state.
    QString m_captureText;
    QList<ReminderStep> m_reminderSteps;
    std::optional<Date> m_detectedReminderDueDate;
    ReminderLists m_reminders;
    QSet<QString> m_updatingReminderIDs;
    std::optional<ReminderComposerFailure> m_reminderComposerFailure;
    bool m_isGeneratingPersonalMemory = false;
    QString m_personalMemoryMessage;
    bool m_isWorking = false;
    bool m_isConsolidatingTags = false;
    bool m_isEvaluatingHomeFollowUp = false;
    std::optional<HomeFollowUpSuggestion> m_homeFollowUpSuggestion;
    bool m_restRemindersEnabled = false;
    LocalizedText m_restReminderMessage;
    bool m_dailyReviewReminderEnabled = false;
    LocalizedText m_dailyReviewReminderMessage;
    bool m_weeklyReviewReminderEnabled = false;
    bool m_monthlyReviewReminderEnabled = false;
    std::optional<LocalizedText> m_reviewReminderMessage;
    NotificationPermissionState m_restNotificationPermissionState = NotificationPermissionState::unknown;

    // Bookkeeping.
    QHash<QUuid, CancellationToken> m_automaticTagTasks;
    QHash<QUuid, QUuid> m_automaticTagTaskTokens;
    std::optional<CancellationToken> m_missingTagBackfillTask;
    std::optional<QUuid> m_missingTagBackfillToken;
    std::optional<CancellationToken> m_personalMemoryScheduler;
    AppTaskHandle m_weChatArticleOrganizationTask;
    QSet<QUuid> m_organizingWeChatArticleIDs;
    /// Notes whose reminder is being written right now.
    QSet<QUuid> m_noteReminderWrites;
    bool m_didBootstrap = false;
    AppTaskHandle m_bootstrapTask;
    bool m_lateStartUpStepsPending = false;
    AppTaskHandle m_activeRefreshTask;
    AppTaskHandle m_derivedContentRefreshTask;
    AppTaskHandle m_tagConsolidationTask;
    bool m_pendingDerivedCloudRefresh = false;
    bool m_needsDerivedRefresh = false;
    bool m_isDerivedRefreshDeferred = false;
    bool m_deferredDerivedCloudRefresh = false;
    std::unique_ptr<HomeFollowUpFlow> m_homeFollowUp;
    std::optional<Date> m_lastReminderRefreshDate;
    AppTaskHandle m_reminderRefreshTask;
    bool m_needsReminderRefresh = false;
    /// Timer starts take turns in the order they were asked for, so the first one wins.
    AsyncMutex m_timerStartTurn;
    AppTaskHandle m_eventStoreRefreshDebounceTask;
    bool m_isFetchingRemindersFromEventStore = false;
    std::optional<Date> m_lastEventStoreDrivenRefreshDate;
    int m_consecutiveUnchangedEventStoreRefreshes = 0;
    /// The store's trash failure episode last shown in a toast.
    quint64 m_shownTrashFailureEpisode = 0;

    std::unique_ptr<Debouncer> m_noteChangeDebouncer;
    std::unique_ptr<Debouncer> m_aiSettingsDebouncer;
};

} // namespace pinwharf
