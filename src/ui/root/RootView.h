#pragma once

#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "ui/root/AppTab.h"
#include "ui/root/RootNavigation.h"
#include "ui/root/RootServices.h"
#include "ui/root/RootSidebar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSplitter;

namespace pinwharf {

class AlarmNotifier;
class NotificationService;

class AppModel;
struct AppLinkAction;
class PageBackground;
class ToolbarScrim;
class NoteStore;
class ProfileAvatarStore;
class RelatedNotesSource;
class StatusToastCenter;
class UserDefaults;

/// The main window's content: the sidebar beside one live page, and the window's navigation state.
///
/// The selection string (a tab's raw value, or "collection:" + id) decides the page; the page is rebuilt
/// whenever that page changes (another tab, library ↔ collection, one collection → another). The sidebar
/// folds by itself when the window gets narrow (below 940, once the first 0.5 s of layout are over) and
/// comes back at 1080 or wider, but only when it was folded by width.
class RootView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `UserDefaults::standard()`.
        UserDefaults* defaults = nullptr;
        /// The app-group defaults, asked each time; the standard defaults stand in when it gives none.
        /// Default `sharedGroupDefaults`.
        std::function<UserDefaults*()> groupDefaults;
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Optional: capture text, reminders badge and the activation refresh.
        AppModel* appModel = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        std::shared_ptr<AppUpdateService> updates;
        std::shared_ptr<CaptureServices> capture;
        std::shared_ptr<ForegroundServices> foreground;
        std::shared_ptr<TopicCollectionSource> collections;
        /// The notes inspector's related notes. Default: none.
        std::shared_ptr<RelatedNotesSource> relatedNotes;
        std::shared_ptr<SidebarCountSource> counts;
        /// Default: a profile kept for this run only, owned by the view (the app passes the shared store).
        ProfileAvatarStore* profile = nullptr;
        /// Default: the app model's activation refresh, started and not awaited.
        std::function<void()> startActivationRefresh;
        /// Default: the mouse position.
        std::function<QPoint()> cursorPosition;
        /// The first page is built on the next turn of the event loop rather than in the constructor (the
        /// app's start keeps each turn short); until then `currentPage` is null.
        bool firstPageOnNextTurn = false;
    };

    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kCollapseBelowWidth = 940;
    static constexpr int kRestoreFromWidth = 1080;
    static constexpr double kInitialLayoutDelay = 0.5;
    static constexpr double kUpdateCheckDelay = 1.0;

    explicit RootView(Environment environment, QWidget* parent = nullptr);
    ~RootView() override;

    // ---- Navigation ----------------------------------------------------------------------------

    [[nodiscard]] const QString& selection() const { return m_selection; }
    /// Stores the selection string (and remembers it for the next launch).
    void setSelection(const QString& selection);
    [[nodiscard]] AppTab currentTab() const { return pinwharf::currentTab(m_selection); }
    [[nodiscard]] std::optional<DailyTopicCollection> selectedCollection() const;
    [[nodiscard]] QString pageTitle() const;
    /// True on the star map, where the window shows no title.
    [[nodiscard]] bool hidesTitle() const { return currentTab() == AppTab::graph; }
    /// `tabSelection`: also closes an open collection.
    void selectTab(AppTab tab);
    /// `sidebarSelection`: none is ignored.
    void setSidebarSelection(const std::optional<QString>& tag);
    void openCollection(const QString& collectionID);
    /// Asks the notes page to open the note.
    void openNote(const QUuid& noteID);

    // ---- Sidebar -------------------------------------------------------------------------------

    [[nodiscard]] bool isSidebarVisible() const { return m_sidebarVisible; }
    /// The user's control (and the width rule) to show or fold the sidebar.
    void setSidebarVisible(bool visible);
    [[nodiscard]] bool sidebarWasAutomaticallyCollapsed() const { return m_sidebarWasAutomaticallyCollapsed; }
    [[nodiscard]] bool hasCompletedInitialSidebarLayout() const { return m_hasCompletedInitialSidebarLayout; }
    /// Ctrl+K: shows the sidebar and focuses the search field.
    void focusSearch();
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] int searchFocusRequest() const { return m_searchFocusRequest; }
    [[nodiscard]] QList<SidebarRow> sidebarRows() const;
    [[nodiscard]] qint64 sidebarBadgeCount(AppTab tab, qint64 notesCreatedToday) const;
    [[nodiscard]] qint64 notesCreatedToday() const;
    [[nodiscard]] const std::optional<QStringList>& displayedRecentCollectionIDs() const
    {
        return m_displayedRecentCollectionIDs;
    }
    [[nodiscard]] RootSidebar* sidebar() const { return m_sidebar; }

    // ---- Requests from outside the page --------------------------------------------------------

    /// A link of our scheme, as raw text (matched case-exactly).
    void handleOpenURL(const QString& raw);
    /// The window became active (true) or stopped being active.
    void setScenePhaseActive(bool active);
    [[nodiscard]] bool isScenePhaseActive() const { return m_active; }
    /// Takes a tab that another process left under "Pinwharf.pendingTab"; an unknown value stays.
    void consumePendingTab();
    /// A review notification was opened: today, then whatever tab is pending.
    void handleMemoryReviewNavigationRequested();
    /// Follows the review notifications of `service`: each tap runs `bringForward`, then the navigation.
    void followReviewNotifications(NotificationService& service, std::function<void()> bringForward);
    /// Opens the reminders or the schedule page, and there the reminder or event that `itemId` names.
    void openEventStoreItem(EventEntityType type, const QString& itemId);
    /// Follows the alerts of `alarms`: each tap runs `bringForward`, then opens the alert's item.
    void followAlarms(AlarmNotifier& alarms, std::function<void()> bringForward);

    // ---- Update prompt -------------------------------------------------------------------------

    /// Marks the prompted update as reminded and clears the prompt.
    void dismissUpdatePrompt();
    /// The open update alert (null when none).
    [[nodiscard]] QMessageBox* updateAlert() const { return m_updateAlert; }
    /// The open "开始录音？" question (null when none).
    [[nodiscard]] QMessageBox* voiceConfirmation() const { return m_voiceConfirmation; }

    // ---- Page host -----------------------------------------------------------------------------

    [[nodiscard]] QWidget* currentPage() const { return m_page; }
    /// The page's own part of the window toolbar.
    [[nodiscard]] QWidget* pageToolbarArea() const { return m_toolbarArea; }
    [[nodiscard]] const Environment& environment() const { return m_env; }

Q_SIGNALS:
    void selectionChanged();
    /// The window title to show; `hidden` on the star map.
    void titleChanged(const QString& title, bool hidden);
    void pageChanged(QWidget* page);
    void sidebarVisibilityChanged(bool visible);
    void searchTextChanged(const QString& text);
    /// The app language changed; texts outside the pages follow it.
    void languageChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applySelection(bool initial);
    void rebuildPageIfNeeded();
    void refreshSidebar();
    void scheduleDayChangeRefresh();
    void refreshTitle();
    void recordCollectionVisit();
    void handleWidthChange(int width);
    void handleScenePhaseChange(bool active);
    void updateForegroundServices(bool active);
    void restartUpdateTrigger();
    void showUpdateAlertIfNeeded();
    void handleCaptureLink(const AppLinkAction& action);
    void askToStartVoiceRecording();
    void handleLanguageChange();
    [[nodiscard]] UserDefaults& groupDefaults() const;
    [[nodiscard]] QList<DailyTopicCollection> collections() const;
    static QCoro::Task<void> runUpdateTrigger(QPointer<RootView> view, std::shared_ptr<AppUpdateService> updates,
                                              Clock& clock, CancellationToken token);

    Environment m_env;
    std::unique_ptr<ProfileAvatarStore> m_ownedProfile;
    QString m_selection;
    QString m_pageKey;
    bool m_sidebarVisible = true;
    bool m_sidebarWasAutomaticallyCollapsed = false;
    bool m_hasCompletedInitialSidebarLayout = false;
    bool m_shownOnce = false;
    bool m_firstPagePending = false;
    bool m_active = false;
    QString m_searchText;
    int m_searchFocusRequest = 0;
    std::optional<QStringList> m_displayedRecentCollectionIDs;
    TimerHandle m_initialLayoutTimer;
    TimerHandle m_dayChangeTimer;
    CancellationToken m_updateTrigger;

    QSplitter* m_splitter = nullptr;
    RootSidebar* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    PageBackground* m_pageBackground = nullptr;
    QWidget* m_nightBackground = nullptr;
    ToolbarScrim* m_scrim = nullptr;
    QWidget* m_toolbarArea = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QMessageBox> m_updateAlert;
    QPointer<QMessageBox> m_voiceConfirmation;
};

} // namespace pinwharf
