#pragma once

#include "capture/QuickCaptureShortcutController.h"
#include "ui/capture/FloatingClipboardPanel.h"
#include "ui/capture/MenuBarPanel.h"
#include "ui/capture/UnifiedCaptureView.h"
#include "ui/root/RootServices.h"

#include <memory>

namespace pinwharf {

class AppModel;
class FloatingCaptureStore;
class VoiceCaptureController;

/// The floating capture of the running app: it owns the one memo draft that every capture view shows and
/// that capture links fill. The panel, the tray popup and the voice recorder come with their own hosts.
class FloatingCaptureServices : public CaptureServices,
                                public QuickCapturePanelHost,
                                public std::enable_shared_from_this<FloatingCaptureServices> {
public:
    /// `views`: what every capture view is made with (its draft store is this object's own).
    explicit FloatingCaptureServices(UnifiedCaptureView::Environment views);
    ~FloatingCaptureServices() override;

    /// Capture views over the app model's note store, toasts, clock, station and tagging.
    [[nodiscard]] static std::shared_ptr<FloatingCaptureServices> forAppModel(AppModel& appModel);

    [[nodiscard]] FloatingCaptureStore& store() const { return *m_store; }
    /// A capture view over the shared draft, for a host that keeps it for its whole life.
    [[nodiscard]] UnifiedCaptureView* makeCaptureView(std::function<void(bool)> onPinnedChanged,
                                                      QWidget* parent) const;

    void setFloatingDraftText(const QString& text) override;
    /// Shows the tray popup at the click (made on the first call).
    void showMenuBarPanel(QPoint point) override;
    /// The tray popup's timer store and stop actions; its capture view is this object's.
    void setMenuBarEnvironment(MenuBarCaptureView::Environment environment);
    /// The tray popup, absent until the first show.
    [[nodiscard]] MenuBarPanel* menuBarPanel() const { return m_menuBar.get(); }
    void startVoiceRecording() override;
    void stopVoiceRecording() override;
    /// The recorder that capture links drive; default the process's one, made on first use.
    void setVoiceCapture(VoiceCaptureController* controller) { m_voice = controller; }
    void showFloatingPanel(std::optional<QPoint> point) override;
    /// Starts the shared shortcut controller over this panel (or `controller`, for tests).
    void startShortcutMonitor() override;
    void startShortcutMonitor(QuickCaptureShortcutController& controller);

    [[nodiscard]] bool isPanelVisible() const override;
    void hidePanel() override;
    void showPanelAt(QPoint point, quint32 userTime) override;
    [[nodiscard]] QPoint cursorPosition() const override;

    /// The one floating panel of the process (its window is made on the first show).
    [[nodiscard]] FloatingClipboardPanel& panel() { return m_panel; }

private:
    std::unique_ptr<FloatingCaptureStore> m_store;
    UnifiedCaptureView::Environment m_views;
    FloatingClipboardPanel m_panel;
    VoiceCaptureController* m_voice = nullptr;
    MenuBarCaptureView::Environment m_menuBarEnvironment;
    std::unique_ptr<MenuBarPanel> m_menuBar;
};

} // namespace pinwharf
