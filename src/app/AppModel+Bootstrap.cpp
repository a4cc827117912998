#include "app/AppModel.h"

#include "app/HomeFollowUp.h"
#include "app/NoteChangeRefusal.h"
#include "cloud/CloudKitNoteSyncService.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/LocalizedText.h"
#include "platform/Owned.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"

#include <QtCore/QPointer>

#include <qcorosignal.h>

#include <optional>
#include <utility>

namespace pinwharf {

namespace {

const QString kShareInboxDirtyKey = QStringLiteral("Pinwharf.shareInboxDirty");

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
        QCoro::Task<void> running = untilOwnerGone(model->bootstrap());
        co_await std::move(running);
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
    // Not waitForSignal: the store outlives the model (one per process) and every caller goes on with it, which a
    // wait ended by the store's going would hand a store that is gone.
    if (m_noteStore->isDiskLoadRunning())
        co_await qCoro(m_noteStore, &NoteStore::diskLoadApplied);
}

std::shared_ptr<AsyncEvent> AppModel::startAIConfigurationLoad()
{
    // Not awaited: a keyring slow to answer (an unlock prompt, a hung daemon) holds up none of the steps after it.
    // The store publishes what it read when the answer comes, and the model follows the change.
    auto loaded = std::make_shared<AsyncEvent>();
    detach([](std::shared_ptr<AppAISettings> settings, std::shared_ptr<AsyncEvent> done) -> QCoro::Task<void> {
        QCoro::Task<void> reading = settings->readConfiguration();
        co_await std::move(reading);
        done->set();
    }(m_services.aiSettings, loaded));
    return loaded;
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
    const std::optional<QString> refused = m_noteStore->takeUnreportedRefusedShareFile();
    // One toast at a time: the notes that could not be read matter more than the ones that arrived.
    if (refused)
        m_toasts->show(LocalizedText(QStringLiteral("分享的随手记暂未载入：%@ 是链接、特殊文件或超过大小上限，已原样保留。"),
                                     {*refused})
                           .text());
    else if (const qsizetype rejected = m_noteStore->takeUnreportedRejectedSharedNotes(); rejected > 0)
        m_toasts->show(L(QStringLiteral("有 %lld 条分享的随手记无法读取，已另存到 share-inbox-rejected.json。"), rejected)
                           .replace(QStringLiteral("%lld"), QString::number(rejected)));
    else if (imported)
        m_toasts->show(L(QStringLiteral("已载入从分享面板保存的随手记。")));
}

QCoro::Task<void> AppModel::bootstrap()
{
    // The model may be dropped while a step waits (a D-Bus reply, a disk read): each wait then ends the pass.
    // Every awaited task is named first: g++ 12 destroys temporaries of a co_await expression twice.
    const Owned<AppModel> self(this);
    QCoro::Task<bool> turn = self.wait(nextTurn(self.token()));
    co_await std::move(turn);
    const std::shared_ptr<AsyncEvent> configuration = startAIConfigurationLoad();
    CloudKitNoteSyncService::beginSyncPass();
    startProfileSync();
    QCoro::Task<void> timers = self.wait(m_services.reminderStores->loadTimersFromDiskIfNeeded());
    co_await std::move(timers);
    QCoro::Task<void> subtasks = self.wait(m_services.reminderStores->loadSubtasksFromDiskIfNeeded());
    co_await std::move(subtasks);
    QCoro::Task<NotificationPermissionState> asking = self.wait(m_services.notifications->permissionState());
    const NotificationPermissionState permission = co_await std::move(asking);
    setRestNotificationPermissionState(permission);
    QCoro::Task<void> settings = self.wait(m_services.reminderActions->refreshNotificationSettings(*this));
    co_await std::move(settings);
    QCoro::Task<void> loading = self.wait(waitForDiskLoad());
    co_await std::move(loading);
    organizeArticleNotesIfNeeded();
    QCoro::Task<void> notesSync = self.wait(m_services.noteServices->syncWithCloud());
    co_await std::move(notesSync);
    startAgentAccessSync();
    importAgentMemoryIfNotesTrusted();

    // The steps that need the AI configuration keep their places once it is in. Before the keyring has answered
    // they would find no key: only they wait for it, and run after the rest.
    const bool configurationIn = configuration->isSet();
    if (configurationIn)
        startDerivedContentWork(self);
    QCoro::Task<void> timersSync = self.wait(m_services.reminderStores->syncTimersWithCloud());
    co_await std::move(timersSync);
    QCoro::Task<void> subtasksSync = self.wait(m_services.reminderStores->syncSubtasksWithCloud());
    co_await std::move(subtasksSync);
    QCoro::Task<void> memorySync = self.wait(m_services.personalMemory->syncWithCloud());
    co_await std::move(memorySync);
    if (configurationIn) {
        QCoro::Task<void> generating = self.wait(generatePersonalMemory(false));
        co_await std::move(generating);
    }
    startPersonalMemoryScheduler();
    if (configurationIn) {
        resumeAutomaticTagging();
        scheduleMissingTagBackfill();
    }
    showShareImportToastIfNeeded();
    if (!configurationIn) {
        m_lateStartUpStepsPending = true;
        detach(untilOwnerGone(runAIStartUpSteps(self, configuration)));
    }
}

void AppModel::startDerivedContentWork(const Owned<AppModel>& self)
{
    // Both start on a later turn of the event loop, as tasks of their own, and end quietly without the model.
    detach([](Owned<AppModel> model) -> QCoro::Task<void> {
        QCoro::Task<bool> later = model.wait(nextTurn(model.token()));
        co_await std::move(later);
        co_await model->requestDerivedContentRefresh(true);
    }(self));
    m_tagConsolidationTask = startTask([self](AppTaskHandle) {
        return untilOwnerGone([](Owned<AppModel> model) -> QCoro::Task<void> {
            QCoro::Task<bool> later = model.wait(nextTurn(model.token()));
            co_await std::move(later);
            co_await model->consolidateAITagsIfDue();
        }(self));
    });
}

QCoro::Task<void> AppModel::runAIStartUpSteps(Owned<AppModel> self, std::shared_ptr<AsyncEvent> configuration)
{
    QCoro::Task<void> answered = self.wait([](std::shared_ptr<AsyncEvent> event) -> QCoro::Task<void> {
        co_await *event;
    }(configuration));
    co_await std::move(answered);
    startDerivedContentWork(self);
    QCoro::Task<void> generating = self.wait(generatePersonalMemory(false));
    co_await std::move(generating);
    resumeAutomaticTagging();
    scheduleMissingTagBackfill();
    m_lateStartUpStepsPending = false;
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
        QCoro::Task<void> first = untilOwnerGone(model->runActivationRefresh(dirty));
        co_await std::move(first);
        while (!task->cancel.isCancelled() && shareInboxIsDirty(groupDefaults)) {
            groupDefaults->removeValue(kShareInboxDirtyKey);
            QCoro::Task<void> again = untilOwnerGone(model->runActivationRefresh(true));
            co_await std::move(again);
        }
        task->done->set();
    }(this, task, groupDefaults));
    co_await *task->done;
    if (self && m_activeRefreshTask == task)
        m_activeRefreshTask.reset();
}

QCoro::Task<void> AppModel::runActivationRefresh(bool shareInboxDirty)
{
    // The model may be dropped while a step waits (a D-Bus reply, a disk read): each wait then ends the pass.
    // Every awaited task is named first: g++ 12 destroys temporaries of a co_await expression twice.
    const Owned<AppModel> self(this);
    startAIConfigurationLoad();
    // A login the server refused in the last pass is tried again in this one (the password may be right now).
    CloudKitNoteSyncService::beginSyncPass();
    startProfileSync();
    m_noteStore->reloadIfNotesFileChanged(shareInboxDirty);
    QCoro::Task<void> loading = self.wait(waitForDiskLoad());
    co_await std::move(loading);
    organizeArticleNotesIfNeeded();
    QCoro::Task<NotificationPermissionState> asking = self.wait(m_services.notifications->permissionState());
    const NotificationPermissionState permission = co_await std::move(asking);
    setRestNotificationPermissionState(permission);
    resumeAutomaticTagging();
    QCoro::Task<void> timersSync = self.wait(m_services.reminderStores->syncTimersWithCloud());
    co_await std::move(timersSync);
    QCoro::Task<void> subtasksSync = self.wait(m_services.reminderStores->syncSubtasksWithCloud());
    co_await std::move(subtasksSync);
    QCoro::Task<void> notesSync = self.wait(m_services.noteServices->syncWithCloud());
    co_await std::move(notesSync);
    startAgentAccessSync();
    importAgentMemoryIfNotesTrusted();
    QCoro::Task<void> derived = self.wait(requestDerivedContentRefresh(true));
    co_await std::move(derived);
    if (m_services.aiSettings->usesOfficialAI()) {
        QCoro::Task<void> generating = self.wait(generatePersonalMemory(false));
        co_await std::move(generating);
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
