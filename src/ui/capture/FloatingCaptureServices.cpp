/*
 * Joins the capture panel, the tray popup, the shortcut monitor and the voice recorder to one
 * shared draft. Every view comes from makeCaptureView(), which passes on an environment pointing
 * at the store owned here, so text set by a link appears in whichever view is showing.
 * forAppModel() wires this to a running app; the tray environment should be set before the popup
 * is first shown, because the popup is built from it once.
 */
#include "ui/capture/FloatingCaptureServices.h"

#include "app/AppModel.h"
#include "capture/FloatingCaptureStore.h"
#include "capture/VoiceCaptureController.h"
#include "app/services/ReminderServices.h"
#include "platform/Timing.h"
#include "ui/reminders/StopTimerDialog.h"

#include <QtCore/QPointer>
#include <QtGui/QCursor>

namespace pinwharf {

FloatingCaptureServices::FloatingCaptureServices(UnifiedCaptureView::Environment views)
    : m_store(std::make_unique<FloatingCaptureStore>())
    , m_views(std::move(views))
    , m_panel([this](std::function<void(bool)> onPinnedChanged, QWidget* parent) {
        return makeCaptureView(std::move(onPinnedChanged), parent);
    })
{
    m_views.capture = m_store.get();
    // Even an empty environment gets the capture view factory this way, so the tray popup can be
    // built without a later call.
    setMenuBarEnvironment({});
}

// Defined here because the header merely declares the store type, which must be complete to be
// deleted. Members go in reverse order of declaration, so the tray popup and the panel are gone
// before the store their views point to.
FloatingCaptureServices::~FloatingCaptureServices() = default;

std::shared_ptr<FloatingCaptureServices> FloatingCaptureServices::forAppModel(AppModel& appModel)
{
    UnifiedCaptureView::Environment env;
    env.noteStore = &appModel.noteStore();
    env.toasts = &appModel.toasts();
    env.clock = &appModel.clock();
    env.clipboardHistory = appModel.services().clipboardHistory->service();
    // The callbacks can run late, so they hold a guarded pointer and do nothing once the model is
    // gone. The stores, toasts and clock are plain pointers, so the model must outlive the views
    // that use them.
    QPointer<AppModel> model(&appModel);
    env.scheduleAutomaticTagging = [model](const QUuid& id, const QString& title, const QString& text) {
        if (model)
            model->scheduleAutomaticTagging(id, title, text);
    };
    // Shared ownership is required: startShortcutMonitor() calls shared_from_this().
    auto services = std::make_shared<FloatingCaptureServices>(std::move(env));
    MenuBarCaptureView::Environment menuBar;
    menuBar.timers = appModel.services().reminderStores->timerStore();
    menuBar.clock = &appModel.clock();
    menuBar.stopTimer = [model] {
        if (model)
            detach(model->stopReminderTimer(false));
    };
    menuBar.stopTimerAndCompleteReminder = [model] {
        if (model)
            stopTimerTask(*model, true);
    };
    services->setMenuBarEnvironment(std::move(menuBar));
    return services;
}

UnifiedCaptureView* FloatingCaptureServices::makeCaptureView(std::function<void(bool)> onPinnedChanged,
                                                             QWidget* parent) const
{
    // The parent owns the new view; with a null parent the caller has to take it over.
    return new UnifiedCaptureView(m_views, std::move(onPinnedChanged), parent);
}

void FloatingCaptureServices::showFloatingPanel(std::optional<QPoint> point)
{
    m_panel.show(point);
}

void FloatingCaptureServices::startShortcutMonitor()
{
    startShortcutMonitor(QuickCaptureShortcutController::shared());
}

void FloatingCaptureServices::startShortcutMonitor(QuickCaptureShortcutController& controller)
{
    // The controller gets a weak reference and so does not keep this object alive. On an object
    // not held by a shared pointer, shared_from_this() throws.
    controller.start(std::weak_ptr<QuickCapturePanelHost>(shared_from_this()));
}

bool FloatingCaptureServices::isPanelVisible() const
{
    return m_panel.isVisible();
}

void FloatingCaptureServices::hidePanel()
{
    m_panel.hide();
}

void FloatingCaptureServices::showPanelAt(QPoint point, quint32 userTime)
{
    m_panel.show(point, userTime);
}

QPoint FloatingCaptureServices::cursorPosition() const
{
    return QCursor::pos();
}

void FloatingCaptureServices::setFloatingDraftText(const QString& text)
{
    m_store->setText(text);
}

void FloatingCaptureServices::setMenuBarEnvironment(MenuBarCaptureView::Environment environment)
{
    m_menuBarEnvironment = std::move(environment);
    // Set after the move, so a factory supplied by the caller is replaced and the popup stays on
    // the shared draft. The empty callback means this view reports no pin changes.
    m_menuBarEnvironment.makeCaptureView = [this](QWidget* parent) { return makeCaptureView({}, parent); };
}

void FloatingCaptureServices::showMenuBarPanel(QPoint point)
{
    if (!m_menuBar)
        m_menuBar = std::make_unique<MenuBarPanel>(m_menuBarEnvironment);
    m_menuBar->show(point);
}

// The recorder is chosen anew at each call, here and in stopVoiceRecording(). Changing it in
// between would send the stop to a different recorder than the start.
void FloatingCaptureServices::startVoiceRecording()
{
    (m_voice ? *m_voice : VoiceCaptureController::shared()).startRecording();
}

void FloatingCaptureServices::stopVoiceRecording()
{
    (m_voice ? *m_voice : VoiceCaptureController::shared()).stopRecording();
}

} // namespace pinwharf
