#include "ui/root/MainWindow.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/StatusToastOverlay.h"

#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace pinwharf {

MainWindow::MainWindow(RootView::Environment environment, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new RootView(std::move(environment), this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(L(QStringLiteral("文珞")));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pinwharf.svg")));
    setCentralWidget(m_root);
    setUnifiedTitleAndToolBarOnMac(true);
    m_toasts = new StatusToastOverlay(*m_root->environment().toasts, 18, m_root);

    buildMenus();
    buildToolbar();

    // A window key, so it works whatever has the focus inside the window.
    auto* search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, m_root, &RootView::focusSearch);

    connect(m_root, &RootView::titleChanged, this, &MainWindow::applyTitle);
    applyTitle(m_root->pageTitle(), m_root->hidesTitle());
    resize(1180, 760);
}

void MainWindow::buildMenus()
{
    QMenu* app = menuBar()->addMenu(L(QStringLiteral("文珞")));
    m_checkForUpdates = app->addAction(L(QStringLiteral("检查更新…")));
    connect(m_checkForUpdates, &QAction::triggered, this, [this] { detach(checkForUpdates()); });
    app->addSeparator();
    m_settings = app->addAction(L(QStringLiteral("设置…")));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    app->addSeparator();
    m_quit = app->addAction(L(QStringLiteral("退出文珞")));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);

    QMenu* capture = menuBar()->addMenu(L(QStringLiteral("快速收集")));
    m_showCapturePanel = capture->addAction(L(QStringLiteral("显示悬浮收集框")));
    m_showCapturePanel->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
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
    m_toolbar->toggleViewAction()->setVisible(false);
    const QColor iconColor = schemeColors(this).secondary;

    m_toggleSidebar = m_toolbar->addAction(symbolIcon(QStringLiteral("sidebar.left"), iconColor),
                                           L(QStringLiteral("显示或隐藏边栏")));
    m_toggleSidebar->setCheckable(true);
    m_toggleSidebar->setChecked(m_root->isSidebarVisible());
    m_toggleSidebar->setToolTip(plainTextToolTip(L(QStringLiteral("显示或隐藏边栏"))));
    connect(m_toggleSidebar, &QAction::triggered, m_root, &RootView::setSidebarVisible);
    connect(m_root, &RootView::sidebarVisibilityChanged, m_toggleSidebar, &QAction::setChecked);

    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addWidget(m_root->pageToolbarArea());

    m_openFloatingWindow = m_toolbar->addAction(symbolIcon(QStringLiteral("macwindow.on.rectangle"), iconColor),
                                                L(QStringLiteral("打开悬浮窗")));
    m_openFloatingWindow->setToolTip(plainTextToolTip(L(QStringLiteral("打开悬浮中转站"))));
    connect(m_openFloatingWindow, &QAction::triggered, this,
            [this] { m_root->environment().capture->showFloatingPanel(std::nullopt); });
}

QCoro::Task<void> MainWindow::checkForUpdates()
{
    const auto updates = m_root->environment().updates;
    StatusToastCenter* toasts = m_root->environment().toasts;
    auto check = updates->checkForUpdate(true);
    const auto result = co_await std::move(check);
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
    if (event->type() == QEvent::ActivationChange)
        m_root->setScenePhaseActive(isActiveWindow());
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    m_root->setScenePhaseActive(false);
}

} // namespace pinwharf
