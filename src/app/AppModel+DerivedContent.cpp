#include "app/AppModel.h"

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

QCoro::Task<void> AppModel::runDerivedContentLoop(AppTaskHandle task)
{
    do {
        m_needsDerivedRefresh = false;
        // Consumed here, so a cloud request arriving during a pass without it gets a pass of its own.
        const bool includesCloud = m_pendingDerivedCloudRefresh;
        m_pendingDerivedCloudRefresh = false;
        co_await m_services.workflows->refreshDerivedContent(*this, includesCloud);
    } while (m_needsDerivedRefresh && !task->cancel.isCancelled());
}

void AppModel::organizeArticleNotesIfNeeded()
{
    if (!m_services.aiSettings->isConfigured() || m_weChatArticleOrganizationTask)
        return;
    if (!m_services.workflows->nextArticleToOrganize(*this, m_organizingWeChatArticleIDs))
        return;
    QPointer<AppModel> self(this);
    auto task = std::make_shared<AppTask>();
    m_weChatArticleOrganizationTask = task;
    detach([](QPointer<AppModel> model, AppTaskHandle task) -> QCoro::Task<void> {
        co_await model->m_services.workflows->runArticleOrganization(*model);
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
    m_lastHomeFollowUpAttempt.reset();
    organizeArticleNotesIfNeeded();
    detach([](AppModel* model) -> QCoro::Task<void> {
        co_await model->requestDerivedContentRefresh(false);
        if (model->m_services.aiSettings->usesOfficialAI())
            co_await model->generatePersonalMemory(false);
    }(this));
}

} // namespace pinwharf
