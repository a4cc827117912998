#pragma once

#include "ui/root/RootView.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace pinwharf {

class AppModel;
class AppearanceController;
class ApplicationDelegate;
class MainWindow;
class SettingsWindow;

/// The application: the one app model, the main window, the settings window, the tray item (the desktop's
/// stand-in for the menu-bar item and the Dock menu) and what later launches hand over.
class PinwharfApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        /// The tray item (only where the desktop has a tray).
        bool tray = true;
        /// The main window's first page is built a turn of the event loop after the window.
        bool firstPageOnNextTurn = false;
    };

    explicit PinwharfApplication(Options options, QObject* parent = nullptr);
    ~PinwharfApplication() override;

    [[nodiscard]] AppModel& appModel() const { return *m_appModel; }
    /// Made on first use (the app's start builds it a turn of the event loop after this object).
    [[nodiscard]] MainWindow* mainWindow();
    /// Made on first use.
    [[nodiscard]] SettingsWindow* settingsWindow();
    [[nodiscard]] ApplicationDelegate* delegate() const { return m_delegate; }

    /// Polishes the main window and creates its native window without showing it, so that a later
    /// `showMainWindow` has less to do in its turn of the event loop.
    void prepareMainWindow();
    /// Shows and raises the main window; the first time also starts the app model's bootstrap.
    void showMainWindow();
    void showSettingsWindow();

    /// Launch arguments (without the program name), from this launch or a later one: links of our scheme
    /// open in the main window, "--new-text-capture" and "--open-station" are the launcher's two actions;
    /// a later launch without arguments brings the main window to the front.
    void handleArguments(const QStringList& arguments, bool fromLaterLaunch);

    /// Stops the work that must not run on while the app quits (the article imports) and writes what is
    /// pending (`PendingWrites`: the open draft, then every store); at `aboutToQuit`, and at the latest when
    /// this object goes.
    void prepareToQuit();

private:
    void buildMainWindow();
    void createTray();
    /// Qt's own texts and the tray menu, after the app language changed.
    void followLanguageChange();

    std::unique_ptr<AppModel> m_appModel;
    std::shared_ptr<CaptureServices> m_capture;
    AppearanceController* m_appearance = nullptr;
    ApplicationDelegate* m_delegate = nullptr;
    QPointer<MainWindow> m_mainWindow;
    bool m_mainWindowBuilt = false;
    bool m_firstPageOnNextTurn = false;
    QPointer<SettingsWindow> m_settingsWindow;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QMenu> m_trayMenu;
    bool m_bootstrapStarted = false;
};

} // namespace pinwharf
