#pragma once

#include "ui/root/RootView.h"

#include <QtWidgets/QMainWindow>

class QAction;
class QMenu;
class QToolBar;

namespace pinwharf {

class StatusToastOverlay;

/// The main window: `RootView` as its content, the toast overlay over it, the window toolbar (the sidebar
/// control, the page's own items, "打开悬浮窗") and the menus. The title follows the page; on the star map
/// it is empty.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(RootView::Environment environment, QWidget* parent = nullptr);

    [[nodiscard]] RootView* rootView() const { return m_root; }
    [[nodiscard]] QToolBar* toolbar() const { return m_toolbar; }
    /// Null when the build has no update source.
    [[nodiscard]] QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    [[nodiscard]] QMenu* appMenu() const { return m_appMenu; }
    [[nodiscard]] QAction* showCapturePanelAction() const { return m_showCapturePanel; }
    [[nodiscard]] QAction* openFloatingWindowAction() const { return m_openFloatingWindow; }
    [[nodiscard]] QAction* toggleSidebarAction() const { return m_toggleSidebar; }
    [[nodiscard]] QAction* settingsAction() const { return m_settings; }
    [[nodiscard]] QAction* quitAction() const { return m_quit; }
    [[nodiscard]] StatusToastOverlay* toastOverlay() const { return m_toasts; }

    /// "检查更新…": a forced check; says in a toast when there is nothing new or the check failed.
    QCoro::Task<void> checkForUpdates();

Q_SIGNALS:
    void settingsRequested();
    void quitRequested();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void retranslate();
    void applyTitle(const QString& title, bool hidden);

    RootView* m_root = nullptr;
    QToolBar* m_toolbar = nullptr;
    StatusToastOverlay* m_toasts = nullptr;
    QMenu* m_appMenu = nullptr;
    QMenu* m_captureMenu = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_showCapturePanel = nullptr;
    QAction* m_openFloatingWindow = nullptr;
    QAction* m_toggleSidebar = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
};

} // namespace pinwharf
