#include "ui/capture/FloatingCaptureServices.h"

#include "app/AppModel.h"
#include "capture/FloatingCaptureStore.h"

#include <QtCore/QPointer>

namespace pinwharf {

FloatingCaptureServices::FloatingCaptureServices(UnifiedCaptureView::Environment views)
    : m_store(std::make_unique<FloatingCaptureStore>())
    , m_views(std::move(views))
{
    m_views.capture = m_store.get();
}

FloatingCaptureServices::~FloatingCaptureServices() = default;

std::shared_ptr<FloatingCaptureServices> FloatingCaptureServices::forAppModel(AppModel& appModel)
{
    UnifiedCaptureView::Environment env;
    env.noteStore = &appModel.noteStore();
    env.toasts = &appModel.toasts();
    env.clock = &appModel.clock();
    env.clipboardHistory = appModel.services().clipboardHistory->service();
    QPointer<AppModel> model(&appModel);
    env.scheduleAutomaticTagging = [model](const QUuid& id, const QString& title, const QString& text) {
        if (model)
            model->scheduleAutomaticTagging(id, title, text);
    };
    return std::make_shared<FloatingCaptureServices>(std::move(env));
}

UnifiedCaptureView* FloatingCaptureServices::makeCaptureView(std::function<void(bool)> onPinnedChanged,
                                                             QWidget* parent) const
{
    return new UnifiedCaptureView(m_views, std::move(onPinnedChanged), parent);
}

void FloatingCaptureServices::setFloatingDraftText(const QString& text)
{
    m_store->setText(text);
}

} // namespace pinwharf
