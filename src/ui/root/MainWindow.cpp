/*
 * Assembles the main window around a RootView: menus, a fixed toolbar, a toast overlay and a
 * window-wide search shortcut. Actions are created without texts, and one function fills in the
 * wording for the current language, at construction and again when the root view reports a
 * language change. Settings and quit leave as signals for the owner, while other actions go to the
 * capture service, the update service or the root view. The root view's signals bring back the
 * title and sidebar state, and window activation and hiding are passed to it as its active phase.
 */
#include "ui/root/MainWindow.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/StatusToastOverlay.h"

#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace pinwharf {

// The environment is moved into the root view, so everything after that reads it back through
// m_root->environment().
MainWindow::MainWindow(RootView::Environment environment, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new RootView(std::move(environment), this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(L(QStringLiteral("文珞")));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pinwharf.svg")));
    setCentralWidget(m_root);
    // The window opens and comes back with the keys on its content, not in the search field that comes first
    // in the focus chain: typing there switches to the notes page. Ctrl+K is the way into search.
    m_root->setFocus(Qt::OtherFocusReason);
    setUnifiedTitleAndToolBarOnMac(true);
    m_toasts = new StatusToastOverlay(*m_root->environment().toasts, 18, m_root);

    // Both builders have to run before retranslate, which dereferences the menus and actions they
    // create.
    buildMenus();
    buildToolbar();
    retranslate();
    connect(m_root, &RootView::languageChanged, this, &MainWindow::retranslate);

    // A window key, so it works whatever has the focus inside the window.
    auto* search = new QShortcut(QKeySequence(AppShortcuts::focusSearch), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, m_root, &RootView::focusSearch);

    connect(m_root, &RootView::titleChanged, this, &MainWindow::applyTitle);
    // The connection delivers only titles emitted from now on, so the one the page already has is
    // applied by hand.
    applyTitle(m_root->pageTitle(), m_root->hidesTitle());
    resize(1180, 760);
}

void MainWindow::buildMenus()
{
    m_appMenu = menuBar()->addMenu(QString());
    // A build without an update source (a distribution package) offers no check that could only fail.
    if (m_root->environment().updates->hasUpdateSource()) {
        m_checkForUpdates = m_appMenu->addAction(QString());
        // The click does not wait for the coroutine; its outcome shows up later as a prompt or a
        // toast.
        connect(m_checkForUpdates, &QAction::triggered, this, [this] { detach(checkForUpdates()); });
        m_appMenu->addSeparator();
    }
    m_settings = m_appMenu->addAction(QString());
    m_settings->setShortcut(QKeySequence(AppShortcuts::settings));
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    m_appMenu->addSeparator();
    m_quit = m_appMenu->addAction(QString());
    m_quit->setShortcut(QKeySequence(AppShortcuts::quit));
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);

    m_captureMenu = menuBar()->addMenu(QString());
    m_showCapturePanel = m_captureMenu->addAction(QString());
    m_showCapturePanel->setShortcut(QKeySequence(AppShortcuts::showCapturePanel));
    connect(m_showCapturePanel, &QAction::triggered, this,
            [this] { m_root->environment().capture->showFloatingPanel(std::nullopt); });
}

void MainWindow::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("main"));
    m_toolbar->setObjectName(QStringLiteral("windowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The main window's context menu would otherwise list this action and let the user hide the
    // toolbar.
    m_toolbar->toggleViewAction()->setVisible(false);
    const QColor iconColor = schemeColors(this).secondary;

    m_toggleSidebar = m_toolbar->addAction(symbolIcon(QStringLiteral("sidebar.left"), iconColor), QString());
    m_toggleSidebar->setCheckable(true);
    m_toggleSidebar->setChecked(m_root->isSidebarVisible());
    // triggered fires when the user activates the action, not when setChecked is called. The
    // connection back from the root view can therefore correct the check mark without calling
    // setSidebarVisible again.
    connect(m_toggleSidebar, &QAction::triggered, m_root, &RootView::setSidebarVisible);
    connect(m_root, &RootView::sidebarVisibilityChanged, m_toggleSidebar, &QAction::setChecked);

    // This empty expanding widget takes up the spare width, which pushes the page's items and the
    // button after them to the far end.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addWidget(m_root->pageToolbarArea());

    m_openFloatingWindow =
        m_toolbar->addAction(symbolIcon(QStringLiteral("macwindow.on.rectangle"), iconColor), QString());
    connect(m_openFloatingWindow, &QAction::triggered, this,
            [this] { m_root->environment().capture->showFloatingPanel(std::nullopt); });
}

void MainWindow::retranslate()
{
    m_appMenu->setTitle(L(QStringLiteral("文珞")));
    // Stays null when buildMenus found no update source.
    if (m_checkForUpdates)
        m_checkForUpdates->setText(L(QStringLiteral("检查更新…")));
    m_settings->setText(L(QStringLiteral("设置…")));
    m_quit->setText(L(QStringLiteral("退出文珞")));
    m_captureMenu->setTitle(L(QStringLiteral("快速收集")));
    m_showCapturePanel->setText(L(QStringLiteral("显示悬浮收集框")));
    m_toggleSidebar->setText(L(QStringLiteral("显示或隐藏边栏")));
    m_toggleSidebar->setToolTip(plainTextToolTip(L(QStringLiteral("显示或隐藏边栏"))));
    m_openFloatingWindow->setText(L(QStringLiteral("打开悬浮窗")));
    m_openFloatingWindow->setToolTip(plainTextToolTip(L(QStringLiteral("打开悬浮中转站"))));
}

QCoro::Task<void> MainWindow::checkForUpdates()
{
    const auto updates = m_root->environment().updates;
    StatusToastCenter* toasts = m_root->environment().toasts;
    auto check = updates->checkForUpdate(true);
    const auto result = co_await std::move(check);
    // An available update is answered by the prompt and gets no toast; an available result that
    // carries no update ends silently.
    switch (result.kind) {
    case AppUpdateService::CheckResultKind::available:
        if (result.update)
            updates->setPrompt(result.update);
        break;
    case AppUpdateService::CheckResultKind::current:
        toasts->show(L(QStringLiteral("已是最新版本")));
        break;
    case AppUpdateService::CheckResultKind::unavailable:
        toasts->show(L(QStringLiteral("暂时无法检查更新")));
        break;
    }
}

void MainWindow::applyTitle(const QString& title, bool hidden)
{
    setWindowTitle(hidden ? QString() : title);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event arrives both when the window gains and when it loses activation, so
    // isActiveWindow tells which of the two happened.
    if (event->type() == QEvent::ActivationChange)
        m_root->setScenePhaseActive(isActiveWindow());
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Set outright instead of asking isActiveWindow, so hiding ends the active phase whatever the
    // activation state is at that moment.
    m_root->setScenePhaseActive(false);
}

} // namespace pinwharf
