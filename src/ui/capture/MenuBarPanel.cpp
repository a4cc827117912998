/*
 * Builds the tray popup lazily and manages showing, placing and hiding it. show() calls create()
 * while no window exists, sizes the window, gives the click point and the screen list to the
 * floating panel's placement rule, then moves, raises and activates it. Activation matters for
 * closing too: the event filter that create() installs waits for the later loss of activation and
 * hides the window. The window and its view stay alive between shows, so the view's state carries
 * over.
 */
#include "ui/capture/MenuBarPanel.h"

#include "ui/capture/FloatingClipboardPanel.h"
#include "ui/design/BackgroundLayers.h"
#include "ui/design/PageBackground.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

namespace pinwharf {

MenuBarPanel::MenuBarPanel(MenuBarCaptureView::Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
}

MenuBarPanel::~MenuBarPanel()
{
    // The window is created without a parent, so this is the place that frees it; the view dies
    // with it as its child. Deleting a null pointer, when nothing was shown yet, does nothing.
    delete m_window.data();
}

void MenuBarPanel::create()
{
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("文珞"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_view = new MenuBarCaptureView(m_env, window);
    layOverBackground(window, new WharfFloatingBackground(window), m_view);
    // Ties the window's size to the layout's size hint, so it follows content that grows or
    // shrinks.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(this);
    m_window = window;
}

void MenuBarPanel::show(QPoint point)
{
    if (!m_window)
        create();
    // Must come before placement, which works from the frame size.
    m_window->adjustSize();
    QList<FloatingClipboardPanel::ScreenArea> screens;
    int primaryIndex = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Taken before the push, so the index is the one this screen is about to get.
        if (screen == QGuiApplication::primaryScreen())
            primaryIndex = int(screens.size());
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    if (const std::optional<QPoint> origin =
            FloatingClipboardPanel::placement(point, m_window->frameGeometry().size(), screens, primaryIndex))
        m_window->move(*origin);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void MenuBarPanel::hide()
{
    if (m_window)
        m_window->hide();
}

bool MenuBarPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool MenuBarPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowDeactivate) {
        // Checked once the new active window is known: the stop dialog belongs to the popup.
        QTimer::singleShot(0, this, [this] {
            if (!m_window || m_window->isActiveWindow())
                return;
            // A dialog opened from inside the popup reaches the popup through its parents, which
            // keeps it open. With no active window in this application the loop ends at once and
            // only the flag below can keep the popup.
            for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget()) {
                if (active == m_window)
                    return;
            }
            if (m_view && m_view->isConfirmingStop())
                return;
            m_window->hide();
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pinwharf
