#include "app/AppModel.h"

#include "app/HomeFollowUp.h"
#include "app/NoteChangeRefusal.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <qcorosignal.h>

#include <coroutine>
#include <optional>
#include <utility>

namespace pinwharf {

namespace {

const QString kShareInboxDirtyKey = QStringLiteral("Pinwharf.shareInboxDirty");

/// Lets queued work run once before the coroutine goes on. Never resumes once `context` is gone.
struct YieldToEventLoop {
    QObject* context;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const {}
};

bool shareInboxIsDirty(UserDefaults* groupDefaults)
{
    return groupDefaults && groupDefaults->boolValue(kShareInboxDirtyKey).value_or(false);
}

} // namespace

QCoro::Task<void> AppModel::bootstrapOnce()
{
    if (auto running = m_bootstrapTask) {
        co_await *running->done;
        co_return;
    }
    if (m_didBootstrap)
        co_return;
    m_didBootstrap = true;
    // The window shows now: a load that found the notes file unreadable before it did told no one on screen.
    showRecoveryModeMessage(*m_toasts, *m_noteStore);
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    m_bootstrapTask = task;
    detach([](AppModel* model, AppTaskHandle task) -> QCoro::Task<void> {
        co_await model->bootstrap();
        task->done->set();
    }(this, task));
    co_await *task->done;
    if (self && m_bootstrapTask == task) {
        m_bootstrapTask.reset();
        // The today page asked for its follow-up question while the start-up ran: it is evaluated now.
        if (const std::optional<bool> force = std::exchange(m_homeFollowUp->state().askedBeforeStartUp, std::nullopt))
            detach(evaluateHomeFollowUp(*force));
    }
}

QCoro::Task<void> AppModel::waitForDiskLoad()
{
    if (m_noteStore->isDiskLoadRunning())
        co_await qCoro(m_noteStore, &NoteStore::diskLoadApplied);
}

void AppModel::startProfileSync()
{
    detach(m_services.profileSync->syncNow());
}

void AppModel::startAgentAccessSync()
{
    if (m_services.agentAccess->isActive())
        m_services.agentAccess->syncDeviceNotes();
}

void AppModel::importAgentMemoryIfNotesTrusted()
{
    // The requests' evidence names notes: read against notes that are not the file's, it would be dropped and
    // the requests answered. They stay in the inbox until a later activation finds the notes trusted.
    if (m_noteStore->hasTrustedNotes())
        m_services.personalMemory->importAgentMemory();
}

void AppModel::showShareImportToastIfNeeded()
{
    const bool imported = m_noteStore->takeUnreportedSharedNoteImport();
    // One toast at a time: the notes that could not be read matter more than the ones that arrived.
    if (const qsizetype rejected = m_noteStore->takeUnreportedRejectedSharedNotes(); rejected > 0)
        m_toasts->show(L(QStringLiteral("有 %lld 条分享的随手记无法读取，已另存到 share-inbox-rejected.json。"), rejected)
                           .replace(QStringLiteral("%lld"), QString::number(rejected)));
    else if (imported)
        m_toasts->show(L(QStringLiteral("已载入从分享面板保存的随手记。")));
}

QCoro::Task<void> AppModel::bootstrap()
{
    // The model may be dropped while a step waits (a D-Bus reply, a disk read): later steps need it.
    QPointer<AppModel> self(this);
    co_await YieldToEventLoop{this};
    if (!self)
        co_return;
    co_await m_services.aiSettings->readConfiguration();
    if (!self)
        co_return;
    startProfileSync();
    co_await m_services.reminderStores->loadTimersFromDiskIfNeeded();
    if (!self)
        co_return;
    co_await m_services.reminderStores->loadSubtasksFromDiskIfNeeded();
    if (!self)
        co_return;
    const NotificationPermissionState permission = co_await m_services.notifications->permissionState();
    if (!self)
        co_return;
    setRestNotificationPermissionState(permission);
    co_await m_services.reminderActions->refreshNotificationSettings(*this);
    if (!self)
        co_return;
    co_await waitForDiskLoad();
    if (!self)
        co_return;
    organizeArticleNotesIfNeeded();
    co_await m_services.noteServices->syncWithCloud();
    if (!self)
        co_return;
    startAgentAccessSync();
    importAgentMemoryIfNotesTrusted();

    // Both start on a later turn of the event loop, as tasks of their own, and end quietly without the model.
    detach([](QPointer<AppModel> model) -> QCoro::Task<void> {
        co_await YieldToEventLoop{model.data()};
        if (model)
            co_await model->requestDerivedContentRefresh(true);
    }(self));
    m_tagConsolidationTask = startTask([self](AppTaskHandle) {
        return [](QPointer<AppModel> model) -> QCoro::Task<void> {
            co_await YieldToEventLoop{model.data()};
            if (model)
                co_await model->consolidateAITagsIfDue();
        }(self);
    });

    co_await m_services.reminderStores->syncTimersWithCloud();
    if (!self)
        co_return;
    co_await m_services.reminderStores->syncSubtasksWithCloud();
    if (!self)
        co_return;
    co_await m_services.personalMemory->syncWithCloud();
    if (!self)
        co_return;
    // Named: the defaulted token argument is a temporary that g++ 12 would destroy twice in place.
    QCoro::Task<void> generating = generatePersonalMemory(false);
    co_await std::move(generating);
    if (!self)
        co_return;
    startPersonalMemoryScheduler();
    resumeAutomaticTagging();
    scheduleMissingTagBackfill();
    showShareImportToastIfNeeded();
}

QCoro::Task<void> AppModel::refreshOnActivation()
{
    UserDefaults* groupDefaults = m_groupDefaults();
    if (m_didBootstrap && !m_bootstrapTask) {
        co_await runActivationTask(groupDefaults);
        co_return;
    }
    QPointer<AppModel> self(this);
    co_await bootstrapOnce();
    // The bootstrap did everything else the activation would do.
    if (self && shareInboxIsDirty(groupDefaults))
        co_await runActivationTask(groupDefaults);
}

QCoro::Task<void> AppModel::runActivationTask(UserDefaults* groupDefaults)
{
    if (auto running = m_activeRefreshTask) {
        co_await *running->done;
        co_return;
    }
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    m_activeRefreshTask = task;
    detach([](AppModel* model, AppTaskHandle task, UserDefaults* groupDefaults) -> QCoro::Task<void> {
        // The flag is consumed before the pass it triggers, so a flag raised meanwhile makes one more pass.
        bool dirty = false;
        if (shareInboxIsDirty(groupDefaults)) {
            groupDefaults->removeValue(kShareInboxDirtyKey);
            dirty = true;
        }
        co_await model->runActivationRefresh(dirty);
        while (!task->cancel.isCancelled() && shareInboxIsDirty(groupDefaults)) {
            groupDefaults->removeValue(kShareInboxDirtyKey);
            co_await model->runActivationRefresh(true);
        }
        task->done->set();
    }(this, task, groupDefaults));
    co_await *task->done;
    if (self && m_activeRefreshTask == task)
        m_activeRefreshTask.reset();
}

QCoro::Task<void> AppModel::runActivationRefresh(bool shareInboxDirty)
{
    // The model may be dropped while a step waits (a D-Bus reply, a disk read): later steps need it.
    QPointer<AppModel> self(this);
    co_await m_services.aiSettings->readConfiguration();
    if (!self)
        co_return;
    startProfileSync();
    m_noteStore->reloadIfNotesFileChanged(shareInboxDirty);
    co_await waitForDiskLoad();
    if (!self)
        co_return;
    organizeArticleNotesIfNeeded();
    const NotificationPermissionState permission = co_await m_services.notifications->permissionState();
    if (!self)
        co_return;
    setRestNotificationPermissionState(permission);
    resumeAutomaticTagging();
    co_await m_services.reminderStores->syncTimersWithCloud();
    if (!self)
        co_return;
    co_await m_services.reminderStores->syncSubtasksWithCloud();
    if (!self)
        co_return;
    co_await m_services.noteServices->syncWithCloud();
    if (!self)
        co_return;
    startAgentAccessSync();
    importAgentMemoryIfNotesTrusted();
    co_await requestDerivedContentRefresh(true);
    if (!self)
        co_return;
    if (m_services.aiSettings->usesOfficialAI()) {
        QCoro::Task<void> generating = generatePersonalMemory(false);
        co_await std::move(generating);
        if (!self)
            co_return;
    }
    showShareImportToastIfNeeded();
}

// ---- Hourly insight schedule -----------------------------------------------------------------------------

void AppModel::startPersonalMemoryScheduler()
{
    if (m_personalMemoryScheduler)
        return;
    CancellationToken cancel;
    m_personalMemoryScheduler = cancel;
    detach(runPersonalMemorySchedule(QPointer<AppModel>(this), m_clock, cancel));
}

QCoro::Task<void> AppModel::runPersonalMemorySchedule(QPointer<AppModel> model, Clock& clock,
                                                      CancellationToken cancel)
{
    while (!cancel.isCancelled()) {
        // An interrupted sleep is no error: the checks below end the loop.
        QCoro::Task<bool> sleeping = clock.sleep(personalMemorySchedulePeriod, cancel);
        [[maybe_unused]] const bool slept = co_await sleeping;
        if (cancel.isCancelled() || !model)
            co_return;
        QCoro::Task<void> generating = model->generatePersonalMemory(false, cancel);
        co_await generating;
    }
}

} // namespace pinwharf
