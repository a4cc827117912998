#include "ui/root/PinwharfApplication.h"

#include "agent/AgentAccessService.h"
#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "app/services/ReminderServices.h"
#include "app/update/AppUpdateModel.h"
#include "platform/PendingWrites.h"
#include "platform/QtTranslations.h"
#include "platform/StartupTiming.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "reminders/AlarmNotifier.h"
#include "reminders/NotificationService.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStore.h"
#include "ui/collections/StoreTopicCollectionSource.h"
#include "ui/capture/FloatingCaptureServices.h"
#include "ui/capture/MenuBarTimerLabel.h"
#include "ui/design/AppearanceController.h"
#include "ui/design/ProfileServices.h"
#include "ui/design/WindowPlacement.h"
#include "ui/notes/inspector/StoreRelatedNotesSource.h"
#include "ui/root/ApplicationDelegate.h"
#include "ui/root/MainWindow.h"
#include "ui/root/RootView.h"
#include "ui/root/SettingsWindow.h"

#include <QtGui/QBackingStore>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

namespace pinwharf {

namespace {

/// The sidebar's badge over the station's published items.
class StationItemCounts final : public SidebarCountSource {
public:
    explicit StationItemCounts(std::shared_ptr<ClipboardHistoryAccess> history) : m_history(std::move(history))
    {
        connect(m_history.get(), &ClipboardHistoryAccess::itemsChanged, this, &SidebarCountSource::countsChanged);
    }
    qsizetype stationItemCount() const override { return m_history->items().size(); }

private:
    std::shared_ptr<ClipboardHistoryAccess> m_history;
};

/// The window's active phase drives the agent-access poll and the profile's foreground refresh. The agent
/// service is made on first activation, after a stand-in may have been installed.
class AppForegroundServices final : public ForegroundServices {
public:
    explicit AppForegroundServices(ProfileAvatarStore& store) : m_store(&store) {}
    void setAgentAccessForegroundActive(bool active) override
    {
        AgentAccessService::shared().setForegroundActive(active);
    }
    void setProfileSyncForegroundActive(bool active) override
    {
        if (m_store)
            m_store->setSyncForegroundActive(active);
    }

private:
    QPointer<ProfileAvatarStore> m_store;
};

/// The shipped services, with the profile sync of the shared profile store.
std::unique_ptr<AppModel> makeAppModel()
{
    const StartupPhase making("make_app_model");
    AppModelServices services = AppModelServices::production();
    services.profileSync = makeProfileSyncAccess(ProfileAvatarStore::shared());
    return std::make_unique<AppModel>(AppModel::Environment{.services = std::move(services)});
}

} // namespace

PinwharfApplication::PinwharfApplication(Options options, QObject* parent)
    : QObject(parent)
    , m_appModel(makeAppModel())
    , m_capture(FloatingCaptureServices::forAppModel(*m_appModel))
    , m_firstPageOnNextTurn(options.firstPageOnNextTurn)
{
    keepWindowsInsideScreens();
    // Before any window: a page that acts on reminders early must not save over groups it has not read yet.
    detach(ReminderTimerStore::shared().loadFromDiskIfNeeded());
    detach(ReminderSubtaskStore::shared().loadFromDiskIfNeeded());
    m_appearance = new AppearanceController(UserDefaults::standard(), this);
    followDesktopAccessibility(this);
    m_delegate = new ApplicationDelegate(m_capture, this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &PinwharfApplication::prepareToQuit);
    // The session may end the process without a quit of ours: what was typed is written when it asks.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [] { PendingWrites::flushAll(); }, Qt::DirectConnection);

    if (options.tray && QSystemTrayIcon::isSystemTrayAvailable())
        createTray();
    applyQtTranslations(AppLanguage::current());
    // The windows follow the setting themselves; what belongs to no window follows it here.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::appLanguage))
            followLanguageChange();
    });
}

void PinwharfApplication::followLanguageChange()
{
    applyQtTranslations(AppLanguage::current());
    if (m_trayMenu) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_trayMenu, &change);
    }
}

MainWindow* PinwharfApplication::mainWindow()
{
    if (!m_mainWindowBuilt)
        buildMainWindow();
    return m_mainWindow;
}

void PinwharfApplication::buildMainWindow()
{
    m_mainWindowBuilt = true;
    RootView::Environment environment;
    environment.appModel = m_appModel.get();
    environment.noteStore = &m_appModel->noteStore();
    environment.toasts = &m_appModel->toasts();
    environment.capture = m_capture;
    environment.foreground = std::make_shared<AppForegroundServices>(ProfileAvatarStore::shared());
    environment.profile = &ProfileAvatarStore::shared();
    environment.updates = AppUpdateModel::shared();
    environment.counts = std::make_shared<StationItemCounts>(m_appModel->services().clipboardHistory);
    environment.relatedNotes = makeStoreRelatedNotesSource(NoteRelationshipStore::shared());
    environment.collections =
        std::make_shared<StoreTopicCollectionSource>(m_appModel->noteStore(), NoteRelationshipStore::shared());
    environment.firstPageOnNextTurn = m_firstPageOnNextTurn;
    {
        const StartupPhase building("build_main_window");
        m_mainWindow = new MainWindow(std::move(environment));
    }
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_mainWindow, &MainWindow::settingsRequested, this, &PinwharfApplication::showSettingsWindow);
    connect(m_mainWindow, &MainWindow::quitRequested, qApp, &QCoreApplication::quit);
    // A tapped review notification brings the window forward on today's page, where the review opens.
    if (NotificationService* notifications = m_appModel->services().notifications->service())
        m_mainWindow->rootView()->followReviewNotifications(*notifications, [this] { showMainWindow(); });
    // A tapped alert of a reminder or event opens it.
    if (AlarmNotifier* alarms = m_appModel->services().notifications->alarms())
        m_mainWindow->rootView()->followAlarms(*alarms, [this] { showMainWindow(); });
}

PinwharfApplication::~PinwharfApplication()
{
    prepareToQuit();
    delete m_settingsWindow;
    delete m_mainWindow;
}

SettingsWindow* PinwharfApplication::settingsWindow()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow({.appModel = m_appModel.get()});
    return m_settingsWindow;
}

void PinwharfApplication::prepareMainWindow()
{
    MainWindow* window = mainWindow();
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    (void)window->winId();
    // The window's buffer is made and written once here: the first writes to its fresh pages cost about as much
    // as a paint of the whole window. Every pixel is painted again when the window shows.
    if (QBackingStore* store = window->backingStore()) {
        const QRect all(QPoint(0, 0), window->size());
        store->resize(all.size());
        store->beginPaint(all);
        if (QPaintDevice* device = store->paintDevice()) {
            QPainter painter(device);
            painter.fillRect(all, window->palette().window());
        }
        store->endPaint();
    }
}

void PinwharfApplication::showMainWindow()
{
    MainWindow* window = mainWindow();
    window->show();
    window->raise();
    window->activateWindow();
    m_delegate->setAppModel(m_appModel.get());
    // It opens a display connection of its own and reads the key map: a turn later, so that the turn which
    // shows the window ends with its first paint.
    QMetaObject::invokeMethod(
        this, [capture = m_capture] { capture->startShortcutMonitor(); }, Qt::QueuedConnection);
    if (!m_bootstrapStarted) {
        m_bootstrapStarted = true;
        detach(m_appModel->bootstrapOnce());
    }
}

void PinwharfApplication::showSettingsWindow()
{
    SettingsWindow* window = settingsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void PinwharfApplication::handleArguments(const QStringList& arguments, bool fromLaterLaunch)
{
    bool handled = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--new-text-capture")) {
            m_delegate->openTextCapture();
            handled = true;
        } else if (argument == QLatin1String("--open-station")) {
            m_delegate->openStation();
            handled = true;
        } else if (argument.startsWith(QLatin1String("pinwharf:"), Qt::CaseInsensitive)) {
            // Opening a link brings the app forward; the link itself is matched case-exactly.
            showMainWindow();
            mainWindow()->rootView()->handleOpenURL(argument);
            handled = true;
        }
    }
    if (!handled && fromLaterLaunch)
        showMainWindow();
}

void PinwharfApplication::prepareToQuit()
{
    // A queued import would otherwise start a page load, or record the cut-off load as failed.
    m_appModel->noteStore().neighbours().articleImports->stopArticleImports();
    // The open drafts are saved, and every store's waiting and queued writes reach the disk now.
    PendingWrites::flushAll();
}

void PinwharfApplication::createTray()
{
    // The tray keeps the app reachable with every window closed, as the menu-bar item does.
    QApplication::setQuitOnLastWindowClosed(false);
    m_tray = new QSystemTrayIcon(this);
    // The mark, or the timer while a focus timer runs, drawn for the desktop's colour scheme.
    ReminderTimerStore* timers = m_appModel->services().reminderStores->timerStore();
    auto* label = new MenuBarTimerLabel(timers ? *timers : ReminderTimerStore::shared(), *m_appearance, m_tray);
    label->attach(m_tray);
    QMenu* menu = m_delegate->trayMenu([this] { showMainWindow(); });
    m_trayMenu = menu;
    connect(m_tray, &QObject::destroyed, menu, &QObject::deleteLater);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_capture->showMenuBarPanel(QCursor::pos());
    });
    m_tray->show();
}

} // namespace pinwharf
