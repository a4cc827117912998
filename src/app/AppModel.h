#pragma once

#include "app/StatusToastCenter.h"
#include "app/services/AppModelServices.h"
#include "model/NotificationPermissionState.h"
#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/Timing.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pinwharf {

class NoteStore;
class UserDefaults;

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
    static constexpr const char* homeFollowUpCacheKey = "Pinwharf.homeFollowUp.cache.v3";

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

    [[nodiscard]] bool isGeneratingPersonalMemory() const { return m_isGeneratingPersonalMemory; }
    [[nodiscard]] const QString& personalMemoryMessage() const { return m_personalMemoryMessage; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    [[nodiscard]] bool isConsolidatingTags() const { return m_isConsolidatingTags; }
    [[nodiscard]] bool isEvaluatingHomeFollowUp() const { return m_isEvaluatingHomeFollowUp; }
    void setEvaluatingHomeFollowUp(bool evaluating);

    [[nodiscard]] bool restRemindersEnabled() const { return m_restRemindersEnabled; }
    [[nodiscard]] const QString& restReminderMessage() const { return m_restReminderMessage; }
    [[nodiscard]] bool dailyReviewReminderEnabled() const { return m_dailyReviewReminderEnabled; }
    [[nodiscard]] const QString& dailyReviewReminderMessage() const { return m_dailyReviewReminderMessage; }
    [[nodiscard]] bool weeklyReviewReminderEnabled() const { return m_weeklyReviewReminderEnabled; }
    [[nodiscard]] bool monthlyReviewReminderEnabled() const { return m_monthlyReviewReminderEnabled; }
    [[nodiscard]] const std::optional<QString>& reviewReminderMessage() const { return m_reviewReminderMessage; }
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

    /// Restarts automatic tagging for every pending request; drops tasks whose request is gone.
    void resumeAutomaticTagging();
    /// Replaces the note's tagging task with one for `request`.
    void startAutomaticTagging(const AutomaticTagRequest& request);
    [[nodiscard]] QList<QUuid> automaticTaggingNoteIDs() const { return m_automaticTagTasks.keys(); }
    [[nodiscard]] std::optional<QUuid> automaticTagTaskToken(const QUuid& noteID) const;
    /// Queues tags for the notes that have none and starts their backfill.
    void scheduleMissingTagBackfill();
    [[nodiscard]] std::optional<QUuid> missingTagBackfillToken() const { return m_missingTagBackfillToken; }
    /// Starts the hourly insight loop once.
    void startPersonalMemoryScheduler();
    [[nodiscard]] bool isPersonalMemorySchedulerRunning() const { return m_personalMemoryScheduler.has_value(); }

    // ---- Derived content ----------------------------------------------------------------------------

    /// Returns when a pass that started after this request has finished. Requests during a pass make exactly
    /// one more pass, with the cloud step when any of them asked for it.
    QCoro::Task<void> requestDerivedContentRefresh(bool includesCloud);
    /// Starts the AI organisation of imported articles when there is work and none runs.
    void organizeArticleNotesIfNeeded();
    [[nodiscard]] bool isOrganizingArticles() const { return m_weChatArticleOrganizationTask != nullptr; }
    [[nodiscard]] QSet<QUuid>& organizingWeChatArticleIDs() { return m_organizingWeChatArticleIDs; }
    /// The reaction to a settled change of the AI settings.
    void handleAISettingsChange();
    /// The last preparation of the home follow-up question (its cache key and when), for its retry window.
    [[nodiscard]] const std::optional<std::pair<QString, Date>>& lastHomeFollowUpAttempt() const
    {
        return m_lastHomeFollowUpAttempt;
    }
    void setLastHomeFollowUpAttempt(std::optional<std::pair<QString, Date>> attempt)
    {
        m_lastHomeFollowUpAttempt = std::move(attempt);
    }
    [[nodiscard]] bool isPreparingHomeFollowUp() const { return m_isPreparingHomeFollowUp; }
    void setPreparingHomeFollowUp(bool preparing) { m_isPreparingHomeFollowUp = preparing; }

    // ---- Insights and tags --------------------------------------------------------------------------

    /// Decides whether an insight pass is worth a request, runs it and reports in the two published fields.
    /// `cancel`: the caller's task; cancelling it leaves the message as it is.
    QCoro::Task<void> generatePersonalMemory(bool force, CancellationToken cancel = {});
    /// Checks the widening schedule (3, 7, then 15 days) and runs one consolidation when due.
    QCoro::Task<void> consolidateAITagsIfDue();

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

Q_SIGNALS:
    /// Any published value was assigned, or the model announced a change.
    void stateChanged();

private:
    struct SettingsKeys;

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> runActivationTask(UserDefaults* groupDefaults);
    QCoro::Task<void> runActivationRefresh(bool shareInboxDirty);
    QCoro::Task<void> waitForDiskLoad();
    void startProfileSync();
    void startAgentAccessSync();
    void showShareImportToastIfNeeded();
    void readNotificationToggles();

    QCoro::Task<void> runDerivedContentLoop(AppTaskHandle task);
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
    bool m_isGeneratingPersonalMemory = false;
    QString m_personalMemoryMessage;
    bool m_isWorking = false;
    bool m_isConsolidatingTags = false;
    bool m_isEvaluatingHomeFollowUp = false;
    bool m_restRemindersEnabled = false;
    QString m_restReminderMessage;
    bool m_dailyReviewReminderEnabled = false;
    QString m_dailyReviewReminderMessage;
    bool m_weeklyReviewReminderEnabled = false;
    bool m_monthlyReviewReminderEnabled = false;
    std::optional<QString> m_reviewReminderMessage;
    NotificationPermissionState m_restNotificationPermissionState = NotificationPermissionState::unknown;

    // Bookkeeping.
    QHash<QUuid, CancellationToken> m_automaticTagTasks;
    QHash<QUuid, QUuid> m_automaticTagTaskTokens;
    std::optional<CancellationToken> m_missingTagBackfillTask;
    std::optional<QUuid> m_missingTagBackfillToken;
    std::optional<CancellationToken> m_personalMemoryScheduler;
    AppTaskHandle m_weChatArticleOrganizationTask;
    QSet<QUuid> m_organizingWeChatArticleIDs;
    bool m_didBootstrap = false;
    AppTaskHandle m_bootstrapTask;
    AppTaskHandle m_activeRefreshTask;
    AppTaskHandle m_derivedContentRefreshTask;
    AppTaskHandle m_tagConsolidationTask;
    bool m_pendingDerivedCloudRefresh = false;
    bool m_needsDerivedRefresh = false;
    bool m_isPreparingHomeFollowUp = false;
    std::optional<std::pair<QString, Date>> m_lastHomeFollowUpAttempt;
    std::optional<Date> m_lastReminderRefreshDate;
    AppTaskHandle m_eventStoreRefreshDebounceTask;
    bool m_isFetchingRemindersFromEventStore = false;
    std::optional<Date> m_lastEventStoreDrivenRefreshDate;
    int m_consecutiveUnchangedEventStoreRefreshes = 0;

    std::unique_ptr<Debouncer> m_noteChangeDebouncer;
    std::unique_ptr<Debouncer> m_aiSettingsDebouncer;
};

} // namespace pinwharf
