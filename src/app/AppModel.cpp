/*
 * Builds the coordinator, connects it to the signals of its stores, and drives the reminder
 * refresh that follows event-store changes. Note and AI-settings changes pass through debouncers,
 * save errors go to the toasts. An event-store change reaches scheduleEventStoreRefresh, which
 * picks a delay and starts a cancellable task; runEventStoreRefreshDebounce sleeps, refreshes and
 * compares the lists, and the outcome feeds the next delay. Tasks from startTask run detached and
 * the destructor only signals them, so a coroutine must check that the model still exists after
 * each wait.
 */
#include "app/AppModel.h"

#include "app/HomeFollowUp.h"
#include "platform/AppGroup.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

const QString kRestReminderKey = QStringLiteral("Pinwharf.hourlyRestReminderEnabled");
const QString kDailyReviewKey = QStringLiteral("Pinwharf.dailyReviewReminderEnabled");
const QString kWeeklyReviewKey = QStringLiteral("Pinwharf.weeklyReviewReminderEnabled");
const QString kMonthlyReviewKey = QStringLiteral("Pinwharf.monthlyReviewReminderEnabled");

// Holds the callable in its own coroutine frame until the body has ended, so the captures of a
// lambda passed as `body` stay valid across its waits. `done` is set last, when the body has
// returned.
QCoro::Task<void> runAppTask(AppTaskHandle task, std::function<QCoro::Task<void>(AppTaskHandle)> body)
{
    // g++ 12 destroys by-value arguments of an awaited call twice: awaited tasks are named first.
    QCoro::Task<void> running = body(task);
    co_await running;
    task->done->set();
}

} // namespace

AppModel::AppModel() : AppModel(Environment{.services = AppModelServices::production()}) {}

// A null pointer in the environment selects the shared instance. The clock is kept by reference
// and the stores, defaults and toasts as plain pointers, so whatever a caller passes in must
// outlive the model.
AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_noteStore(environment.noteStore ? environment.noteStore : &NoteStore::shared())
    , m_defaults(environment.defaults ? environment.defaults : &UserDefaults::standard())
    , m_groupDefaults(environment.groupDefaults ? std::move(environment.groupDefaults)
                                                : std::function<UserDefaults*()>(&sharedGroupDefaults))
    , m_toasts(environment.toasts ? environment.toasts : &StatusToastCenter::shared())
    , m_services(std::move(environment.services))
{
    m_personalMemoryMessage = L(QStringLiteral("尚未生成洞察"));
    m_homeFollowUp = makeHomeFollowUpFlow();
    readNotificationToggles();

    // Each observation starts with the next change: nothing fires for the values current now.
    QPointer<AppModel> self(this);
    // Handled in a later turn of the event loop, as a task of its own.
    connect(m_services.eventStore.get(), &EventStoreAccess::storeChanged, this, [self](const QObject* store) {
        // The model is the context object, so Qt drops the queued call if the model is destroyed
        // first. `store` serves only for an address comparison later and is not dereferenced.
        QMetaObject::invokeMethod(
            self.data(),
            [self, store] {
                if (self)
                    self->scheduleEventStoreRefresh(store);
            },
            Qt::QueuedConnection);
    });

    m_noteChangeDebouncer = std::make_unique<Debouncer>(m_clock, noteChangeDebounceSeconds, this);
    connect(m_noteStore, &NoteStore::notesChanged, this, [this] {
        // Article organisation is started first, then a refresh without the cloud step. The
        // refresh is detached because a signal handler cannot await it.
        m_noteChangeDebouncer->trigger([this] {
            organizeArticleNotesIfNeeded();
            detach(requestDerivedContentRefresh(false));
        });
    });

    m_aiSettingsDebouncer = std::make_unique<Debouncer>(m_clock, aiSettingsDebounceSeconds, this);
    // Both signals share one debouncer, so a new endpoint and a new service choice within the same
    // second lead to one call of handleAISettingsChange.
    const auto aiSettingsChanged = [this] { m_aiSettingsDebouncer->trigger([this] { handleAISettingsChange(); }); };
    connect(m_services.aiSettings.get(), &AppAISettings::endpointChanged, this, aiSettingsChanged);
    connect(m_services.aiSettings.get(), &AppAISettings::serviceChoiceChanged, this, aiSettingsChanged);

    // The store emits on every assignment, so the same error reported twice is shown twice; only a failing
    // trash write, which the store puts back after every notes save and every retry, is shown once until a
    // trash write succeeds.
    const auto showPersistenceError = [this] {
        const auto& error = m_noteStore->localPersistenceError();
        if (!error)
            return;
        // A trash failure is recognised by comparing the current error with the store's trash
        // error. Example: episode 4 reported three times gives one toast, and episode 5 shows
        // again. Episode numbers have to differ from 0, the initial value of
        // m_shownTrashFailureEpisode, to be shown at all.
        if (error == m_noteStore->trashWriteFailure()) {
            const quint64 episode = m_noteStore->trashWriteFailureEpisode();
            if (episode == m_shownTrashFailureEpisode)
                return;
            m_shownTrashFailureEpisode = episode;
        }
        m_toasts->show(*error);
    };
    connect(m_noteStore, &NoteStore::localPersistenceErrorChanged, this, showPersistenceError);
    connect(m_noteStore, &NoteStore::cloudConflictCopiesKept, this, [this](const QList<QUuid>& copyIDs) {
        const LocalizedText text =
            copyIDs.size() == 1
                ? LocalizedText(QStringLiteral("另一台电脑也改过同一条随手记，两边的修改都已保留，另一版本另存为冲突副本。"))
                : LocalizedText::counted(
                      QStringLiteral("另一台电脑也改过其中 %lld 条随手记，两边的修改都已保留，另一版本另存为冲突副本。"),
                      copyIDs.size());
        m_toasts->show(text.text());
    });
    // The subscription starts with the value the store holds now: a load applied before the model was made
    // (an unreadable notes file found during start-up) is still reported.
    showPersistenceError();
}

AppModel::~AppModel()
{
    // Cancels without waiting for the tasks to end; each running task keeps its AppTask alive
    // through its own handle. An empty field means that no such task is held.
    for (const auto& task : {m_bootstrapTask, m_activeRefreshTask, m_derivedContentRefreshTask, m_tagConsolidationTask,
                             m_weChatArticleOrganizationTask, m_eventStoreRefreshDebounceTask, m_reminderRefreshTask}) {
        if (task)
            task->cancel.cancel();
    }
    for (const auto& token : std::as_const(m_automaticTagTasks))
        token.cancel();
    if (m_missingTagBackfillTask)
        m_missingTagBackfillTask->cancel();
    if (m_personalMemoryScheduler)
        m_personalMemoryScheduler->cancel();
}

AppTaskHandle AppModel::startTask(std::function<QCoro::Task<void>(AppTaskHandle)> body)
{
    // The handle exists before the body so that the body can watch its own cancellation. QCoro
    // tasks start eagerly: the body runs up to its first suspension before this returns, and the
    // field the caller assigns still holds the old value until then.
    auto task = std::make_shared<AppTask>();
    detach(runAppTask(task, std::move(body)));
    return task;
}

void AppModel::readNotificationToggles()
{
    // A missing key counts as off. The fields are assigned without announce(), so this alone does
    // not make the pages read them again.
    const UserDefaults& defaults = *m_defaults;
    m_restRemindersEnabled = defaults.boolValue(kRestReminderKey).value_or(false);
    m_restReminderMessage = LocalizedText(m_restRemindersEnabled ? QStringLiteral("已开启，每隔 1 小时提醒一次")
                                                                 : QStringLiteral("已关闭"));
    m_dailyReviewReminderEnabled = defaults.boolValue(kDailyReviewKey).value_or(false);
    m_dailyReviewReminderMessage = LocalizedText(m_dailyReviewReminderEnabled ? QStringLiteral("已开启，每天 20:00 提醒")
                                                                              : QStringLiteral("已关闭"));
    m_weeklyReviewReminderEnabled = defaults.boolValue(kWeeklyReviewKey).value_or(false);
    m_monthlyReviewReminderEnabled = defaults.boolValue(kMonthlyReviewKey).value_or(false);
    m_reviewReminderMessage.reset();
    m_restNotificationPermissionState = NotificationPermissionState::unknown;
}

// ---- Published state -------------------------------------------------------------------------------------

void AppModel::setCaptureText(const QString& text)
{
    // The setters here do not compare old and new values: assigning an equal value emits as well,
    // and a directly connected slot that sets a value unconditionally would call itself without
    // end.
    m_captureText = text;
    announce();
}

void AppModel::setReminderSteps(QList<ReminderStep> steps)
{
    m_reminderSteps = std::move(steps);
    announce();
}

void AppModel::setDetectedReminderDueDate(std::optional<Date> date)
{
    m_detectedReminderDueDate = date;
    announce();
}

void AppModel::setReminderLists(ReminderLists lists)
{
    // The four lists and the count are replaced together with a single signal, so a page never
    // reads lists from two different fetches.
    m_reminders = std::move(lists);
    announce();
}

void AppModel::setUpdatingReminderIDs(QSet<QString> ids)
{
    m_updatingReminderIDs = std::move(ids);
    announce();
}

void AppModel::setWorking(bool working)
{
    m_isWorking = working;
    announce();
}

void AppModel::setEvaluatingHomeFollowUp(bool evaluating)
{
    m_isEvaluatingHomeFollowUp = evaluating;
    announce();
}

void AppModel::setPersonalMemoryMessage(const QString& message)
{
    m_personalMemoryMessage = message;
    announce();
}

void AppModel::setGeneratingPersonalMemory(bool generating)
{
    m_isGeneratingPersonalMemory = generating;
    announce();
}

void AppModel::setConsolidatingTags(bool consolidating)
{
    m_isConsolidatingTags = consolidating;
    announce();
}

void AppModel::setRestNotificationPermissionState(NotificationPermissionState state)
{
    m_restNotificationPermissionState = state;
    announce();
}

// ---- Event-store driven reminder refresh ------------------------------------------------------------------

double AppModel::eventStoreRefreshDelay(int n, bool active, std::optional<double> sinceLast)
{
    // For n from 0 to 5 the back-off gives 1, 1, 2, 4, 8, 8 s while active. Otherwise it gives 5,
    // 5, 10, 20, 30, 30 s, where the cap turns 40 into 30.
    const double base = active ? 1.0 : 5.0;
    double delay = base;
    if (n > 0) {
        const double factor = std::min(std::pow(2.0, n - 1), 8.0);
        delay = std::min(base * factor, 30.0);
    }
    if (sinceLast) {
        // The gap can only lengthen the delay. Example: inactive, n 0 and 4 s since the last
        // refresh leave 15 - 4 = 11 s, which replaces the 5 s; after 20 s nothing is left of the
        // gap and the 5 s stand.
        const double minimumGap = active ? 2.5 : 15.0;
        delay = std::max(delay, std::max(0.0, minimumGap - *sinceLast));
    }
    return delay;
}

// A null `changedStore` passes the filter, while a change of a store other than the shared one is
// ignored. Every accepted change cancels the waiting task and starts the delay anew.
void AppModel::scheduleEventStoreRefresh(const QObject* changedStore)
{
    const EventStoreAccess& events = *m_services.eventStore;
    const QObject* shared = events.sharedEventStore();
    if (!isReminderSyncEnabled() || !events.hasFullReminderAccess() || !shared
        || (changedStore && changedStore != shared))
        return;

    const Date now = m_clock.now();
    const auto lastWrite = events.lastEventStoreWriteDate();
    // During a fetch, changes are dropped unless the app itself wrote less than 1 s ago, since the
    // running fetch may have read the lists before that write. Example: a write 0.4 s ago
    // schedules a refresh, one 3 s ago does not.
    const bool recentOwnWrite = lastWrite && now - *lastWrite < 1.0;
    if (m_isFetchingRemindersFromEventStore && !recentOwnWrite)
        return;

    std::optional<double> sinceLast;
    if (m_lastEventStoreDrivenRefreshDate)
        sinceLast = now - *m_lastEventStoreDrivenRefreshDate;
    const double delay =
        eventStoreRefreshDelay(m_consecutiveUnchangedEventStoreRefreshes, m_isApplicationActive, sinceLast);

    if (m_eventStoreRefreshDebounceTask)
        m_eventStoreRefreshDebounceTask->cancel.cancel();
    QPointer<AppModel> self(this);
    Clock& clock = m_clock;
    m_eventStoreRefreshDebounceTask = startTask([self, &clock, delay, now](AppTaskHandle task) {
        return runEventStoreRefreshDebounce(self, clock, delay, now, std::move(task));
    });
}

// Static, with a QPointer and a separate clock reference, because the coroutine can outlive the
// model while it sleeps. A cancelled sleep yields false and ends it.
QCoro::Task<void> AppModel::runEventStoreRefreshDebounce(QPointer<AppModel> model, Clock& clock, double delay,
                                                         Date scheduledAt, AppTaskHandle task)
{
    QCoro::Task<bool> sleeping = clock.sleep(delay, task->cancel);
    if (!co_await sleeping)
        co_return;
    if (!model || task->cancel.isCancelled())
        co_return;
    // Cleared only if the field still holds this task, so a newer one is not lost. From here on a
    // further change schedules its own task and no longer cancels this one.
    if (model->m_eventStoreRefreshDebounceTask == task)
        model->m_eventStoreRefreshDebounceTask.reset();
    // A refresh that started after the change already covered it.
    if (model->m_lastReminderRefreshDate && *model->m_lastReminderRefreshDate >= scheduledAt
        && !model->m_isFetchingRemindersFromEventStore)
        co_return;

    const ReminderLists before = model->m_reminders;
    // Stamped before the refresh is awaited, so the minimum gap to the next one counts from its
    // start. Passing true below forces the refresh past the usual throttle.
    model->m_lastEventStoreDrivenRefreshDate = clock.now();
    QCoro::Task<void> refreshing = model->requestReminderRefresh(true);
    co_await std::move(refreshing);
    if (!model)
        co_return;
    // Equality covers all the lists, their order and the cumulative count. A single difference
    // resets the back-off; the counter stops at 5, although the delay factor already reaches its
    // limit of 8 at 4.
    if (model->m_reminders == before)
        model->m_consecutiveUnchangedEventStoreRefreshes =
            std::min(model->m_consecutiveUnchangedEventStoreRefreshes + 1, 5);
    else
        model->m_consecutiveUnchangedEventStoreRefreshes = 0;
}

// ---- Toasts -----------------------------------------------------------------------------------------------

void AppModel::showMovedToRecentlyDeleted(const QList<QUuid>& noteIDs)
{
    // The undo closure holds only a weak reference, so a toast still on screen does not keep the
    // services alive. If they are gone, undo returns false and restores nothing.
    std::weak_ptr<NoteStoreServices> services = m_services.noteServices;
    m_toasts->showMovedToRecentlyDeleted(noteIDs, [services](const QList<QUuid>& ids) {
        const auto store = services.lock();
        return store && store->restoreFromTrash(ids);
    });
}

} // namespace pinwharf
