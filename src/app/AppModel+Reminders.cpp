/*
 * Keeps the model's reminder lists in step with the event store, carries out writes from the
 * composer, from notes and from single items, and runs focus timers. Reading passes through one
 * shared refresh: refreshReminders throttles and joins callers, runReminderRefresh repeats after a
 * forced request, and fetchAndApplyReminders publishes what changed. Creating, completing, editing
 * and deleting a reminder end in a forced refresh, so the lists come from the store and not from
 * local edits. The model can be destroyed during a wait, so methods test a QPointer before they
 * touch its members again.
 */
#include "app/AppMessages.h"
#include "app/AppModel.h"

#include "ai/operations/ReminderWrittenMessage.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/UserDefaults.h"
#include "reminders/DueDateParser.h"
#include "reminders/EventKitReminderService.h"
#include "reminders/ReminderServiceContext.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <algorithm>

namespace pinwharf {

namespace {

// A single selected step gives an empty list, and callers then store no subtasks; three selected
// steps give three. Each subtask gets a new random id, so a second call for the same steps gives
// different ids.
QList<ReminderSubtask> subtasksOfSelectedSteps(const QList<ReminderStep>& selected)
{
    QList<ReminderSubtask> subtasks;
    if (selected.size() < 2)
        return subtasks;
    for (const ReminderStep& step : selected)
        subtasks.append(ReminderSubtask{QUuid::createUuid(), step.title, false});
    return subtasks;
}

QList<ReminderStep> selectedReminderSteps(const QList<ReminderStep>& steps)
{
    QList<ReminderStep> selected;
    for (const ReminderStep& step : steps)
        if (step.isSelected)
            selected.append(step);
    return selected;
}

/// Assigns a published list only when it differs, so the pages are not woken for nothing.
template <class T>
bool assignIfChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

/// Only a model built without the reminder service's context meets this.
ReminderServiceError missingReminderServiceError()
{
    return ReminderServiceError(EventStoreError{EventStoreError::Code::requestFailed, QStringLiteral("no reminder service")});
}

} // namespace

QCoro::Task<void> ReminderActions::refreshReminders(AppModel& model, bool force)
{
    return model.refreshReminders(force);
}

void AppModel::setReminderComposerFailure(std::optional<ReminderComposerFailure> failure)
{
    m_reminderComposerFailure = std::move(failure);
    announce();
}

bool AppModel::isReminderSyncEnabled() const
{
    return readBoolDefault(*m_defaults, ReminderServiceContext::reminderSyncKey, true);
}

// Each call builds a new service object around the same shared context. Coroutines keep the result
// in a local so that it outlives the call they wait for. Without a context the writers report
// missingReminderServiceError, while a fetch treats it as nothing to do.
std::optional<EventKitReminderService> AppModel::reminderService() const
{
    if (!m_services.reminderContext)
        return std::nullopt;
    return EventKitReminderService(m_services.reminderContext);
}

QCoro::Task<void> AppModel::requestReminderRefresh(bool force)
{
    // This copy of the shared pointer keeps the actions object alive through the wait, even if the
    // model goes first.
    const std::shared_ptr<ReminderActions> actions = m_services.reminderActions;
    QCoro::Task<void> refreshing = actions->refreshReminders(*this, force);
    co_await std::move(refreshing);
}

// Closes a successful write. The composer writers pass true to empty the text, steps and date; the
// note writer passes false, so a draft in the composer stays. Callers have set the working state,
// and it is reset only after the refresh, so it covers the reload too.
QCoro::Task<void> AppModel::finishReminderWrite(bool clearComposer)
{
    if (clearComposer) {
        setCaptureText(QString());
        setReminderSteps({});
        setDetectedReminderDueDate(std::nullopt);
    }
    QPointer<AppModel> self(this);
    QCoro::Task<void> refreshing = requestReminderRefresh(true);
    co_await std::move(refreshing);
    if (self)
        setWorking(false);
}

// ---- Refresh ----------------------------------------------------------------------------------------------

void AppModel::clearReminders()
{
    // The pending delayed refresh is cancelled before the lists are emptied; left running, it
    // could start another refresh after the clearing.
    if (m_eventStoreRefreshDebounceTask) {
        m_eventStoreRefreshDebounceTask->cancel.cancel();
        m_eventStoreRefreshDebounceTask.reset();
    }
    m_consecutiveUnchangedEventStoreRefreshes = 0;
    m_reminders.all.clear();
    announce();
    m_reminders.today.clear();
    announce();
    m_reminders.upcomingThreeDays.clear();
    announce();
    m_reminders.completed.clear();
    announce();
    m_reminders.cumulativeCount = 0;
    announce();
}

// An unforced call within reminderRefreshThrottleSeconds of the last refresh does nothing, while a
// forced one goes on. Resetting the date when sync is off lets the first unforced call after it is
// turned on again pass the throttle.
QCoro::Task<void> AppModel::refreshReminders(bool force)
{
    if (!isReminderSyncEnabled()) {
        clearReminders();
        m_lastReminderRefreshDate.reset();
        co_return;
    }
    // A last refresh in the future (the clock moved back) counts as recent.
    if (!force && m_lastReminderRefreshDate
        && m_clock.now() - *m_lastReminderRefreshDate < reminderRefreshThrottleSeconds)
        co_return;
    // The flag is raised before looking for a running task, so a forced call that joins one asks
    // for another pass. For example, a write that finishes during the first fetch waits on that
    // task, whose second pass then reads the store again. An unforced call just joins.
    m_needsReminderRefresh = m_needsReminderRefresh || force;
    if (const AppTaskHandle running = m_reminderRefreshTask) {
        co_await *running->done;
        co_return;
    }
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    // The handle is published before the work starts, because callers that arrive during the fetch
    // must find it and join instead of starting a second one.
    m_reminderRefreshTask = task;
    // The model and the task are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures live in the temporary lambda, which may be gone when the
    // coroutine resumes.
    detach([](QPointer<AppModel> model, AppTaskHandle task) -> QCoro::Task<void> {
        if (model) {
            QCoro::Task<void> body = model->runReminderRefresh(task);
            co_await std::move(body);
        }
        // Set outside the model test, so that waiters resume even when the model has gone;
        // otherwise they would wait forever.
        task->done->set();
    }(self, task));
    co_await *task->done;
    if (self && m_reminderRefreshTask == task)
        m_reminderRefreshTask.reset();
}

QCoro::Task<void> AppModel::runReminderRefresh(AppTaskHandle task)
{
    QPointer<AppModel> self(this);
    // Two passes at most, so a steady stream of forced requests cannot keep the loop going. The
    // flag is lowered before each fetch; if it is up afterwards, a request came in during the
    // fetch. Sync is checked in each pass because the switch may change during a wait.
    for (int pass = 0; pass < 2; ++pass) {
        m_needsReminderRefresh = false;
        if (!isReminderSyncEnabled()) {
            clearReminders();
            co_return;
        }
        QCoro::Task<std::optional<QString>> fetching = fetchAndApplyReminders();
        const std::optional<QString> failure = co_await std::move(fetching);
        if (!self)
            co_return;
        // A failure ends the loop and leaves the refresh date as it was, so the failed attempt
        // does not throttle the next unforced call.
        if (failure) {
            m_toasts->show(fillArgument(L(QStringLiteral("刷新提醒事项失败：%@")), *failure));
            co_return;
        }
        m_lastReminderRefreshDate = m_clock.now();
        if (!m_needsReminderRefresh || task->cancel.isCancelled())
            co_return;
    }
}

// The optional carries a failure text, so nullopt means there is nothing to report: the lists were
// applied, sync was switched off, the model has gone, or there is no service. Do not read it as a
// success value.
QCoro::Task<std::optional<QString>> AppModel::fetchAndApplyReminders()
{
    const std::optional<EventKitReminderService> service = reminderService();
    if (!service)
        co_return std::nullopt;
    QPointer<AppModel> self(this);
    m_isFetchingRemindersFromEventStore = true;
    QCoro::Task<ReminderServiceResult<FetchedReminderLists>> fetching = service->fetchReminderLists();
    ReminderServiceResult<FetchedReminderLists> fetched = co_await std::move(fetching);
    if (!self)
        co_return std::nullopt;
    m_isFetchingRemindersFromEventStore = false;
    if (!fetched)
        co_return fetched.error().localizedDescription();
    // Sync turned off while the store was read: its answer is dropped.
    if (!isReminderSyncEnabled()) {
        clearReminders();
        co_return std::nullopt;
    }

    // Each field is compared and announced on its own. A fetch that matches the current lists
    // announces nothing; one that changes only the completed list and the count announces twice.
    if (assignIfChanged(m_reminders.all, std::move(fetched->allReminders)))
        announce();
    if (assignIfChanged(m_reminders.today, std::move(fetched->todayReminders)))
        announce();
    if (assignIfChanged(m_reminders.upcomingThreeDays, std::move(fetched->upcomingThreeDayReminders)))
        announce();
    if (assignIfChanged(m_reminders.completed, std::move(fetched->completedReminders)))
        announce();
    if (assignIfChanged(m_reminders.cumulativeCount, fetched->cumulativeReminderCount))
        announce();

    if (ReminderSubtaskStore* subtasks = m_services.reminderStores->subtaskStore()) {
        // All four lists are walked, because a reminder absent from one may be in another, and a
        // syncID left out of current would count as gone. Reminders in several lists are entered
        // once, as map and set keep one entry per key. A failed fetch returns earlier, so it never
        // prunes.
        QMap<QString, QString> syncIDs;
        QSet<QString> current;
        for (const QList<ReminderSummary>* list :
             {&m_reminders.all, &m_reminders.completed, &m_reminders.upcomingThreeDays, &m_reminders.today}) {
            for (const ReminderSummary& reminder : *list) {
                syncIDs.insert(reminder.id, reminder.syncID);
                current.insert(reminder.syncID);
            }
        }
        // Migration goes first: the prune is given syncIDs only, so an entry still filed under a
        // reminder's id would not match them.
        subtasks->migrateReminderIDs(syncIDs);
        subtasks->pruneMissingReminders(current);
    }
    co_return std::nullopt;
}

// ---- Decomposition and writing ---------------------------------------------------------------------------

void AppModel::reportReminderWriteFailure(const ReminderServiceError& error)
{
    // The two access errors offer a recovery step, since a granted permission can help there;
    // other errors carry the text alone. The working state is left to the caller.
    std::optional<ReminderComposerFailure::Recovery> recovery;
    if (error.is(ReminderAccessError::denied) || error.is(ReminderAccessError::readAccessRequired))
        recovery = ReminderComposerFailure::Recovery::reminderPermission;
    setReminderComposerFailure(ReminderComposerFailure{
        fillArgument(L(QStringLiteral("写入提醒事项失败：%@")), error.localizedDescription()), recovery});
}

// Splits the composer's text into steps and writes nothing to the event store. Blank text returns
// silently, after the old failure is cleared. Two waits follow, one for the operations object and
// one for the answer. Errors of both land in the same failure variable, so setWorking(false) is
// reached whenever the model is still there.
QCoro::Task<void> AppModel::decomposeReminder()
{
    setReminderComposerFailure(std::nullopt);
    const QString text = m_captureText.trimmed();
    if (text.isEmpty())
        co_return;
    if (!aiSettings().isConfigured()) {
        setReminderComposerFailure(ReminderComposerFailure{
            L(QStringLiteral("请先在设置中配置 AI，也可以直接写入原提醒。")), ReminderComposerFailure::Recovery::aiSettings});
        co_return;
    }
    setWorking(true);
    // The old steps and date go before the request, so that after a failure the composer does not
    // offer steps that belong to an earlier text.
    setReminderSteps({});
    setDetectedReminderDueDate(std::nullopt);
    QPointer<AppModel> self(this);
    const std::shared_ptr<AppAISettings> ai = m_services.aiSettings;
    QCoro::Task<AIResult<AIOperations>> making = ai->makeOperations(false);
    const AIResult<AIOperations> operations = co_await std::move(making);
    if (!self)
        co_return;
    std::optional<QString> failure;
    if (!operations) {
        failure = operations.error().message();
    } else {
        const QString context = m_services.personalMemory->buildMinimalPersonalContext();
        QCoro::Task<AIResult<TaskDecompositionResult>> asking = operations->decomposeTask(text, context);
        const AIResult<TaskDecompositionResult> result = co_await std::move(asking);
        if (!self)
            co_return;
        if (result) {
            setReminderSteps(result->steps);
            setDetectedReminderDueDate(result->dueDate);
            m_toasts->show(fillCount(L(QStringLiteral("已拆分为 %lld 个步骤。"), m_reminderSteps.size()), m_reminderSteps.size()));
        } else {
            failure = result.error().message();
        }
    }
    if (failure)
        setReminderComposerFailure(
            ReminderComposerFailure{fillArgument(L(QStringLiteral("拆分失败：%@")), *failure), std::nullopt});
    setWorking(false);
}

// Writes one reminder under the title, with the selected steps as its subtasks. The steps come
// from m_reminderSteps, so they must be filled before the call. Having no steps and having none
// selected give different messages. These checks come before setWorking(true), so their early
// returns have no working state to undo.
QCoro::Task<bool> AppModel::writeReminderWithSubtasks(QString title, std::optional<Date> dueDate,
                                                      ReminderPriority priority, ReminderEarlyOffset earlyReminder)
{
    setReminderComposerFailure(std::nullopt);
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    if (m_reminderSteps.isEmpty()) {
        setReminderComposerFailure(ReminderComposerFailure{
            L(QStringLiteral("AI 没有返回可用步骤，请重试或直接写入原提醒。")), std::nullopt});
        co_return false;
    }
    const QList<ReminderStep> selected = selectedReminderSteps(m_reminderSteps);
    if (selected.isEmpty()) {
        setReminderComposerFailure(ReminderComposerFailure{L(QStringLiteral("请至少保留一个步骤。")), std::nullopt});
        co_return false;
    }
    setWorking(true);
    // An early reminder is relative to the due date, so without a date it becomes none.
    const ReminderEarlyOffset early = dueDate ? earlyReminder : ReminderEarlyOffset::none;
    const QList<ReminderSubtask> subtasks = subtasksOfSelectedSteps(selected);
    const std::optional<EventKitReminderService> service = reminderService();
    if (!service) {
        reportReminderWriteFailure(missingReminderServiceError());
        setWorking(false);
        co_return false;
    }
    QPointer<AppModel> self(this);
    QCoro::Task<ReminderServiceResult<EventKitReminderService::CreatedReminder>> writing =
        service->createReminder(trimmed, subtasks, dueDate, static_cast<int>(priority), early);
    const ReminderServiceResult<EventKitReminderService::CreatedReminder> created = co_await std::move(writing);
    if (!self)
        co_return created.has_value();
    if (!created) {
        reportReminderWriteFailure(created.error());
        setWorking(false);
        co_return false;
    }
    // Subtasks are filed under the syncID, which is known only once the reminder is created. This
    // comes before the refresh in finishReminderWrite, so the entry is in place when the new lists
    // are published.
    if (!subtasks.isEmpty())
        if (ReminderSubtaskStore* store = m_services.reminderStores->subtaskStore())
            store->setSubtasks(subtasks, created->syncID);
    m_toasts->show(reminderWrittenMessage(selected.size()));
    QCoro::Task<void> finishing = finishReminderWrite(true);
    co_await std::move(finishing);
    co_return true;
}

QCoro::Task<bool> AppModel::writeReminder(QString title, std::optional<Date> dueDate, ReminderPriority priority,
                                          ReminderEarlyOffset earlyReminder)
{
    setReminderComposerFailure(std::nullopt);
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    // A date given by the caller wins; only without one is the title searched. Words that gave the
    // date stay in the title, as step.title takes the whole trimmed text. A date found this way
    // also keeps the early reminder, because the test below looks at due, not at dueDate.
    std::optional<Date> due = dueDate;
    if (!due)
        if (const auto found = dueDateOfText(trimmed, m_clock.now(), ZonedCalendar::current()))
            due = found->date;
    ReminderStep step;
    step.title = trimmed;
    step.dueDate = due;
    step.priority = static_cast<int>(priority);
    step.earlyReminder = due ? earlyReminder : ReminderEarlyOffset::none;
    step.isSelected = true;

    setWorking(true);
    const std::optional<EventKitReminderService> service = reminderService();
    if (!service) {
        reportReminderWriteFailure(missingReminderServiceError());
        setWorking(false);
        co_return false;
    }
    QPointer<AppModel> self(this);
    // The source text equals the step's title, so the reminder gets no notes.
    QCoro::Task<ReminderServiceResult<QStringList>> writing = service->createReminders(trimmed, {step});
    const ReminderServiceResult<QStringList> written = co_await std::move(writing);
    if (!self)
        co_return written.has_value();
    if (!written) {
        reportReminderWriteFailure(written.error());
        setWorking(false);
        co_return false;
    }
    m_toasts->show(L(QStringLiteral("已写入提醒事项。")));
    QCoro::Task<void> finishing = finishReminderWrite(true);
    co_await std::move(finishing);
    co_return true;
}

QCoro::Task<bool> AppModel::writeNoteStepsToReminder(QUuid noteID, QList<ReminderStep> steps)
{
    QCoro::Task<std::expected<void, QString>> writing = writeNoteStepsToReminderWithOutcome(noteID, std::move(steps));
    const std::expected<void, QString> outcome = co_await std::move(writing);
    co_return outcome.has_value();
}

QCoro::Task<std::expected<void, QString>> AppModel::writeNoteStepsToReminderWithOutcome(QUuid noteID,
                                                                                        QList<ReminderStep> steps)
{
    const QList<ReminderStep> selected = selectedReminderSteps(steps);
    const std::optional<NoteRecord> note = m_noteStore->noteByID(noteID);
    // An empty selection and a note that is not found share one message, and both return before
    // the working state is set.
    if (selected.isEmpty() || !note) {
        const QString message = L(QStringLiteral("请至少保留一个步骤。"));
        m_toasts->show(message);
        co_return std::unexpected(message);
    }
    setWorking(true);
    // The reminder takes the earliest date among the selected steps. With dates on the 5th, none
    // and the 3rd, due becomes the 5th, is left alone by the undated step, and ends as the 3rd.
    // Unselected steps do not count.
    std::optional<Date> due;
    for (const ReminderStep& step : selected)
        if (step.dueDate && (!due || step.dueDate->value() < *due))
            due = step.dueDate->value();
    const QList<ReminderSubtask> subtasks = subtasksOfSelectedSteps(selected);
    const std::optional<EventKitReminderService> service = reminderService();
    QPointer<AppModel> self(this);
    // Starts as the no-service error, so that case needs no branch of its own and falls into the
    // failure path below. The item actions further down use the same pattern.
    ReminderServiceResult<EventKitReminderService::CreatedReminder> created =
        std::unexpected(missingReminderServiceError());
    if (service) {
        QCoro::Task<ReminderServiceResult<EventKitReminderService::CreatedReminder>> writing =
            service->createReminder(note->title, subtasks, due, 0, ReminderEarlyOffset::none);
        created = co_await std::move(writing);
        if (!self) {
            if (!created)
                co_return std::unexpected(created.error().localizedDescription());
            co_return std::expected<void, QString>{};
        }
    }
    if (!created) {
        const QString message =
            fillArgument(L(QStringLiteral("写入提醒事项失败：%@")), created.error().localizedDescription());
        m_toasts->show(message);
        setWorking(false);
        co_return std::unexpected(message);
    }
    if (!subtasks.isEmpty())
        if (ReminderSubtaskStore* store = m_services.reminderStores->subtaskStore())
            store->setSubtasks(subtasks, created->syncID);
    // The note as it stands now: it may have changed while the reminder was written.
    const std::optional<NoteRecord> current = m_noteStore->noteByID(noteID);
    // The existing analysis is the base, so fields not set here keep their values. steps stores
    // the full list with its unselected entries, though only selected ones went into the reminder.
    // The link list is replaced by this one reminder's id, not the syncID used for subtasks.
    MemoryAnalysis analysis = current && current->analysis ? *current->analysis : MemoryAnalysis{};
    analysis.state = MemoryAnalysisState::complete;
    analysis.steps = steps;
    analysis.linkedReminderIDs = {created->id};
    m_noteStore->updateAnalysis(analysis, noteID);
    m_toasts->show(reminderWrittenMessage(selected.size()));
    QCoro::Task<void> finishing = finishReminderWrite(false);
    co_await std::move(finishing);
    co_return std::expected<void, QString>{};
}

// ---- Item actions -----------------------------------------------------------------------------------------

QCoro::Task<void> AppModel::toggleReminderSubtask(QUuid subtaskID, ReminderSummary reminder)
{
    // The local store toggles first and returns the resulting list, which is then written to the
    // reminder's notes, so the order cannot be swapped.
    QList<ReminderSubtask> subtasks;
    if (ReminderSubtaskStore* store = m_services.reminderStores->subtaskStore())
        subtasks = store->toggleSubtask(subtaskID, reminder.syncID);
    const std::optional<EventKitReminderService> service = reminderService();
    ReminderServiceResult<> written = std::unexpected(missingReminderServiceError());
    QPointer<AppModel> self(this);
    if (service) {
        QCoro::Task<ReminderServiceResult<>> writing = service->updateReminderNotes(reminder.id, subtasks);
        written = co_await std::move(writing);
    }
    if (self && !written)
        m_toasts->show(fillArgument(L(QStringLiteral("更新子任务失败：%@")), written.error().localizedDescription()));
}

QCoro::Task<bool> AppModel::addReminderToCalendar(ReminderSummary reminder)
{
    if (!reminder.dueDate) {
        m_toasts->show(L(QStringLiteral("请先为待办设置日期和时间。")));
        co_return false;
    }
    const std::shared_ptr<ReminderServiceContext> context = m_services.reminderContext;
    QPointer<AppModel> self(this);
    // Nothing of the model is captured, so the save does not depend on it after a wait. Both
    // arguments are taken by value and live in the coroutine's frame, and the shared context keeps
    // the event store alive.
    const auto save = [](std::shared_ptr<ReminderServiceContext> context,
                         ReminderSummary reminder) -> QCoro::Task<ReminderServiceResult<>> {
        if (!context)
            co_return std::unexpected(missingReminderServiceError());
        const EventKitReminderService service(context);
        // The guard is held until the lambda returns, so looking up the calendar and saving the
        // event happen within one turn.
        QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> beginning = service.beginNewEventWrite();
        const ReminderServiceResult<AsyncMutex::Guard> turn = co_await std::move(beginning);
        if (!turn)
            co_return std::unexpected(turn.error());
        EventStore& store = context->sharedEventStore();
        QCoro::Task<std::optional<EventCalendar>> asking = store.defaultCalendarForNewItems(EventEntityType::event);
        const std::optional<EventCalendar> calendar = co_await std::move(asking);
        if (!calendar)
            co_return std::unexpected(ReminderServiceError(ReminderAccessError::noEventCalendar));
        EventItem event = EventStore::newEvent(*calendar);
        event.title = reminder.title;
        event.notes = reminder.notes.trimmed();
        event.start = reminder.dueDate->value();
        // Dates count in seconds, so the event lasts 30 minutes: a reminder due at 14:00 gives an
        // event from 14:00 to 14:30.
        event.end = event.start + 1800.0;
        event.isAllDay = false;
        QCoro::Task<EventStoreResult<EventItem>> saving = store.saveEvent(event, true);
        const EventStoreResult<EventItem> saved = co_await std::move(saving);
        if (!saved)
            co_return std::unexpected(ReminderServiceError(saved.error()));
        co_return ReminderServiceResult<>();
    };
    QCoro::Task<ReminderServiceResult<>> saving = save(context, reminder);
    const ReminderServiceResult<> saved = co_await std::move(saving);
    if (!self)
        co_return saved.has_value();
    if (!saved) {
        m_toasts->show(fillArgument(L(QStringLiteral("添加到日历失败：%@")), saved.error().localizedDescription()));
        co_return false;
    }
    m_toasts->show(fillArgument(L(QStringLiteral("已添加到日历：%@")), reminder.title));
    co_return true;
}

QCoro::Task<void> AppModel::setReminderCompleted(ReminderSummary reminder, bool completed)
{
    // A second request for the same reminder is ignored while the first is under way. The id stays
    // in the set until the refresh is over, so the item is not toggled again from a list that
    // still shows the old state.
    if (m_updatingReminderIDs.contains(reminder.id))
        co_return;
    QSet<QString> updating = m_updatingReminderIDs;
    updating.insert(reminder.id);
    setUpdatingReminderIDs(std::move(updating));
    const std::optional<EventKitReminderService> service = reminderService();
    ReminderServiceResult<> written = std::unexpected(missingReminderServiceError());
    QPointer<AppModel> self(this);
    if (service) {
        QCoro::Task<ReminderServiceResult<>> writing = service->setReminderCompleted(completed, reminder.id);
        written = co_await std::move(writing);
        if (!self)
            co_return;
    }
    if (written) {
        QCoro::Task<void> refreshing = requestReminderRefresh(true);
        co_await std::move(refreshing);
        if (!self)
            co_return;
        m_toasts->show(fillArgument(L(completed ? QStringLiteral("已完成：%@") : QStringLiteral("已恢复：%@")),
                                    reminder.title));
    } else {
        m_toasts->show(fillArgument(L(QStringLiteral("更新提醒事项失败：%@")), written.error().localizedDescription()));
    }
    // The set is read again because it may have changed during the waits. If A started alone and B
    // joined meanwhile, the field holds A and B; removing A from the earlier copy would give an
    // empty set and lose B.
    updating = m_updatingReminderIDs;
    updating.remove(reminder.id);
    setUpdatingReminderIDs(std::move(updating));
}

QCoro::Task<bool> AppModel::updateReminder(ReminderSummary reminder)
{
    const std::optional<EventKitReminderService> service = reminderService();
    ReminderServiceResult<> written = std::unexpected(missingReminderServiceError());
    QPointer<AppModel> self(this);
    if (service) {
        QCoro::Task<ReminderServiceResult<>> writing = service->updateReminder(reminder);
        written = co_await std::move(writing);
        if (!self)
            co_return written.has_value();
    }
    if (!written) {
        m_toasts->show(fillArgument(L(QStringLiteral("更新提醒事项失败：%@")), written.error().localizedDescription()));
        co_return false;
    }
    // From here the result is true whatever the refresh does, because it reports the write. A
    // failed refresh shows its own toast.
    QCoro::Task<void> refreshing = requestReminderRefresh(true);
    co_await std::move(refreshing);
    if (self)
        m_toasts->show(L(QStringLiteral("提醒事项已更新。")));
    co_return true;
}

QCoro::Task<bool> AppModel::deleteReminder(ReminderSummary reminder)
{
    const std::optional<EventKitReminderService> service = reminderService();
    ReminderServiceResult<> removed = std::unexpected(missingReminderServiceError());
    QPointer<AppModel> self(this);
    if (service) {
        QCoro::Task<ReminderServiceResult<>> removing = service->deleteReminder(reminder.id);
        removed = co_await std::move(removing);
        if (!self)
            co_return removed.has_value();
    }
    if (!removed) {
        m_toasts->show(fillArgument(L(QStringLiteral("删除提醒事项失败：%@")), removed.error().localizedDescription()));
        co_return false;
    }
    // Subtasks go only after the event store has confirmed the deletion; a failed delete returns
    // above and keeps them.
    if (ReminderSubtaskStore* store = m_services.reminderStores->subtaskStore())
        store->removeSubtasks(reminder.syncID);
    QCoro::Task<void> refreshing = requestReminderRefresh(true);
    co_await std::move(refreshing);
    if (self)
        m_toasts->show(L(QStringLiteral("提醒事项已删除。")));
    co_return true;
}

// ---- Focus timers -----------------------------------------------------------------------------------------

QCoro::Task<void> AppModel::startReminderTimer(ReminderSummary reminder)
{
    // The timer store is held through a QPointer as well, since it may be destroyed during a wait.
    // Both pointers are tested after each wait before the store is used.
    QPointer<ReminderTimerStore> timers = m_services.reminderStores->timerStore();
    if (!timers)
        co_return;
    QPointer<AppModel> self(this);
    // The store's first load resumes its waiters in no set order; the turn keeps the order of the requests.
    QCoro::Task<AsyncMutex::Guard> turning = m_timerStartTurn.lock();
    const AsyncMutex::Guard turn = co_await std::move(turning);
    if (!self || !timers)
        co_return;
    QCoro::Task<void> loading = timers->loadFromDiskIfNeeded();
    co_await std::move(loading);
    if (!self || !timers)
        co_return;
    bool started = false;
    if (!timers->activeSession()) {
        QCoro::Task<bool> starting = timers->startSession(reminder);
        started = co_await std::move(starting);
        if (!self || !timers)
            co_return;
    }
    // started is false when a timer was already running or when startSession returned false. The
    // session is read afresh here, and if there is none the method ends without a message.
    if (!started) {
        // A start that lost a race with another start explains the running timer too.
        const std::optional<ReminderTimerSession>& active = timers->activeSession();
        if (!active)
            co_return;
        if (active->reminderID == reminder.id)
            m_toasts->show(L(QStringLiteral("这条提醒事项正在计时。")));
        else
            m_toasts->show(fillArgument(L(QStringLiteral("请先结束“%@”的计时。")), active->title));
        co_return;
    }
    m_toasts->show(fillArgument(L(QStringLiteral("已开始计时：%@")), reminder.title));
    timers->restartCloudSyncTask();
}

QCoro::Task<void> AppModel::stopReminderTimer(bool completeReminder)
{
    QPointer<ReminderTimerStore> timers = m_services.reminderStores->timerStore();
    if (!timers)
        co_return;
    QPointer<AppModel> self(this);
    // A timer left running by an earlier run is stopped too.
    QCoro::Task<void> loading = timers->loadFromDiskIfNeeded();
    co_await std::move(loading);
    if (!self || !timers)
        co_return;
    // The session ends before the event store is called, so its time does not include that wait,
    // and a failed completion does not leave the timer running. With no active session the method
    // returns silently.
    const std::optional<ReminderTimerSession> ended = timers->endActiveSession(m_clock.now());
    if (!ended)
        co_return;
    // This only selects the wording. The 3 minutes in the messages are literal text, while the
    // limit lies in meetsMinimumDuration, so both have to change together.
    const bool counted = ended->meetsMinimumDuration();
    if (!completeReminder) {
        m_toasts->show(counted ? L(QStringLiteral("计时已结束，记录已加入今日足迹。"))
                               : L(QStringLiteral("计时不足 3 分钟，未计入今日足迹。")));
        timers->restartCloudSyncTask();
        co_return;
    }
    const std::optional<EventKitReminderService> service = reminderService();
    ReminderServiceResult<> written = std::unexpected(missingReminderServiceError());
    if (service) {
        QCoro::Task<ReminderServiceResult<>> writing = service->setReminderCompleted(true, ended->reminderID);
        written = co_await std::move(writing);
        if (!self)
            co_return;
    }
    if (written) {
        // The mark takes the session's id, not the reminder's, and is made only once the event
        // store has accepted the completion.
        if (timers)
            timers->markReminderCompleted(ended->id);
        QCoro::Task<void> refreshing = requestReminderRefresh(true);
        co_await std::move(refreshing);
        if (!self)
            co_return;
        m_toasts->show(counted ? L(QStringLiteral("计时已结束，并完成了待办。"))
                               : L(QStringLiteral("计时不足 3 分钟，未计入足迹；待办已完成。")));
    } else {
        const QString format = counted ? L(QStringLiteral("计时已保存，但完成待办失败：%@"))
                                       : L(QStringLiteral("计时不足 3 分钟，未计入足迹；完成待办失败：%@"));
        m_toasts->show(fillArgument(format, written.error().localizedDescription()));
    }
    // The sync restart comes last, so that it follows the completion mark, and it happens whether
    // or not completing the reminder succeeded.
    if (timers)
        timers->restartCloudSyncTask();
}

} // namespace pinwharf
