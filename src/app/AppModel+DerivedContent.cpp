#include "app/AppModel.h"

#include "app/DerivedContentPass.h"
#include "app/HomeFollowUp.h"
#include "platform/FreedMemory.h"
#include "storage/NoteStore.h"

#include <QtCore/QThreadPool>

#include <utility>

namespace pinwharf {

QCoro::Task<void> AppModel::requestDerivedContentRefresh(bool includesCloud)
{
    m_needsDerivedRefresh = true;
    m_pendingDerivedCloudRefresh = m_pendingDerivedCloudRefresh || includesCloud;
    if (auto running = m_derivedContentRefreshTask) {
        // The running loop sees the flag and makes one more pass that covers this request.
        co_await *running->done;
        co_return;
    }
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    m_derivedContentRefreshTask = task;
    detach([](AppModel* model, AppTaskHandle task) -> QCoro::Task<void> {
        QCoro::Task<void> loop = model->runDerivedContentLoop(task);
        co_await loop;
        task->done->set();
    }(this, task));
    co_await *task->done;
    if (self && m_derivedContentRefreshTask == task)
        m_derivedContentRefreshTask.reset();
}

void AppModel::deferDerivedContentRefresh(bool includesCloud)
{
    m_deferredDerivedCloudRefresh = m_deferredDerivedCloudRefresh || includesCloud;
    if (m_isDerivedRefreshDeferred)
        return;
    m_isDerivedRefreshDeferred = true;
    m_noteStore->whenNotesTrusted(this, [this] {
        m_isDerivedRefreshDeferred = false;
        detach(requestDerivedContentRefresh(std::exchange(m_deferredDerivedCloudRefresh, false)));
    });
}

QCoro::Task<void> AppModel::runDerivedContentLoop(AppTaskHandle task)
{
    QPointer<AppModel> self(this);
    do {
        QCoro::Task<void> loading = waitForDiskLoad();
        co_await std::move(loading);
        if (!self)
            co_return;
        if (!m_noteStore->hasTrustedNotes()) {
            // Every note would look deleted to the pass: it runs once a load has read the notes file.
            deferDerivedContentRefresh(std::exchange(m_pendingDerivedCloudRefresh, false));
            m_needsDerivedRefresh = false;
            co_return;
        }
        m_needsDerivedRefresh = false;
        // Consumed here, so a cloud request arriving during a pass without it gets a pass of its own.
        const bool includesCloud = m_pendingDerivedCloudRefresh;
        m_pendingDerivedCloudRefresh = false;
        const auto workflows = m_services.workflows;
        QCoro::Task<void> pass = workflows->refreshDerivedContent(*this, includesCloud);
        co_await std::move(pass);
        // A pass over every note frees as much as it made, much of it in worker threads' heaps.
        QThreadPool::globalInstance()->start([] { releaseFreedMemory(); });
    } while (self && !task->cancel.isCancelled() && m_needsDerivedRefresh);
}

QCoro::Task<void> AppModel::performDerivedContentRefresh(bool includesCloud)
{
    // The pass holds the services it uses, so it may finish after the model.
    const auto embeddings = m_services.embeddings;
    const auto relationships = m_services.relationships;
    const auto ai = m_services.aiSettings;
    DerivedContentPass pass{*m_noteStore, *embeddings, *relationships,
                            [ai](bool overnight) { return ai->makeOperations(overnight); }};
    QCoro::Task<void> running = pass.run(includesCloud);
    co_await std::move(running);
}

void AppModel::organizeArticleNotesIfNeeded()
{
    if (!m_services.aiSettings->isConfigured() || m_weChatArticleOrganizationTask)
        return;
    if (!m_services.workflows->nextArticleToOrganize(*this, {}))
        return;
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    m_weChatArticleOrganizationTask = task;
    detach([](QPointer<AppModel> model, AppTaskHandle task) -> QCoro::Task<void> {
        const auto workflows = model->m_services.workflows;
        QCoro::Task<void> running = workflows->runArticleOrganization(*model, task->cancel);
        co_await std::move(running);
        if (model && model->m_weChatArticleOrganizationTask == task)
            model->m_weChatArticleOrganizationTask.reset();
        task->done->set();
    }(self, task));
}

void AppModel::handleAISettingsChange()
{
    announce();
    if (!m_services.aiSettings->isConfigured())
        return;
    m_services.relationships->resetGenerationBackoff();
    m_homeFollowUp->clearLastAttempt();
    organizeArticleNotesIfNeeded();
    detach([](QPointer<AppModel> model) -> QCoro::Task<void> {
        QCoro::Task<void> refreshing = model->requestDerivedContentRefresh(false);
        co_await std::move(refreshing);
        // The pass may end after the model is gone.
        if (model && model->m_services.aiSettings->usesOfficialAI()) {
            QCoro::Task<void> generating = model->generatePersonalMemory(false);
            co_await std::move(generating);
        }
    }(QPointer<AppModel>(this)));
}

} // namespace pinwharf
