/*
 * Manages one top-level window that holds the capture view and is built by the first show. Showing
 * runs in a fixed order: build if absent, move to the point, prepare the native window, map it,
 * send the desktop and pin requests, then raise and activate. Hiding leaves the window and its
 * view alive, so the next show brings back the same content. The pin state is kept apart from the
 * window and is applied as a Qt flag or as an X11 request, depending on visibility and platform.
 */
#include "ui/capture/FloatingClipboardPanel.h"

#include "platform/X11Desktop.h"
#include "ui/capture/UnifiedCaptureView.h"
#include "ui/design/BackgroundLayers.h"
#include "ui/design/PageBackground.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>

namespace pinwharf {

namespace {

constexpr int kPanelEdgeMargin = 8;
constexpr int kPanelPointerGap = 10;
constexpr int kPanelFirstOrigin = 120;

// primaryIndex is a position in the returned list and stays -1 when no listed screen is the
// primary one.
QList<FloatingClipboardPanel::ScreenArea> currentPanelScreens(int& primaryIndex)
{
    QList<FloatingClipboardPanel::ScreenArea> areas;
    primaryIndex = -1;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        // Read before the push, so the current size is the index this screen is about to get.
        if (screen == QGuiApplication::primaryScreen())
            primaryIndex = int(areas.size());
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return areas;
}

} // namespace

FloatingClipboardPanel::FloatingClipboardPanel(ViewFactory makeView) : m_makeView(std::move(makeView)) {}

// The window has no parent, so it must be deleted here; a null pointer, when nothing was ever
// shown, is harmless.
FloatingClipboardPanel::~FloatingClipboardPanel()
{
    delete m_window.data();
}

std::optional<QPoint> FloatingClipboardPanel::placement(QPoint point, QSize frame, const QList<ScreenArea>& screens,
                                                        int primaryIndex)
{
    const ScreenArea* screen = nullptr;
    // Matches on the full geometry, not the available one, so a point over a desktop bar still
    // finds its screen. The first match wins where screens overlap.
    for (const ScreenArea& area : screens) {
        if (area.geometry.contains(point)) {
            screen = &area;
            break;
        }
    }
    if (!screen && primaryIndex >= 0 && primaryIndex < screens.size())
        screen = &screens[primaryIndex];
    if (!screen)
        return std::nullopt;
    const QRect& visible = screen->available;
    const int left = visible.x();
    const int top = visible.y();
    // Edges are computed as position plus size because QRect::right() and bottom() lie one pixel
    // short of that.
    const int right = visible.x() + visible.width();
    const int bottom = visible.y() + visible.height();
    const int w = frame.width();
    const int h = frame.height();
    int x = point.x() - w / 2;
    // With an available area of 1920x1040 at the origin, point (1900, 1000) and a 344x192 frame: y
    // starts at 1010, its bottom 1202 passes 1032, so it flips to 798; x starts at 1728 and is
    // pulled back to 1568.
    int y = point.y() + kPanelPointerGap;
    if (y + h > bottom - kPanelEdgeMargin)
        y = point.y() - kPanelPointerGap - h;
    x = std::max(x, left + kPanelEdgeMargin);
    // Still needed after a flip: in that same area a point at y 1075 flips to 873, which is then
    // lifted to 840.
    y = std::min(y, bottom - h - kPanelEdgeMargin);
    x = std::min(x, right - w - kPanelEdgeMargin);
    // Applied last: the top margin wins when the panel does not fit.
    y = std::max(y, top + kPanelEdgeMargin);
    return QPoint(x, y);
}

void FloatingClipboardPanel::create()
{
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                                            | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("文珞"));
    window->setFixedSize(kContentSize);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The view outlives no panel: the window owns it, and the handler checks the window is still there.
    QPointer<QWidget> guard(window);
    // m_window is not set yet, so a pin change reported while the view is being built is only
    // stored by setPinned() and takes effect in show().
    m_view = m_makeView(
        [this, guard](bool pinned) {
            if (guard)
                setPinned(pinned);
        },
        window);
    if (X11Desktop::isAvailable())
        m_view->setMouseButtonsProvider(&X11Desktop::pointerButtons);
    layOverBackground(window, new WharfFloatingBackground(window), m_view);
    m_window = window;

    // A first show without a point: 120 from the primary screen's bottom-left corner.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect g = primary->geometry();
        // On a 1920x1080 primary screen at the origin this gives (120, 768).
        window->move(g.x() + kPanelFirstOrigin, g.y() + g.height() - kPanelFirstOrigin - kContentSize.height());
    }
}

void FloatingClipboardPanel::moveTo(QPoint point)
{
    int primaryIndex = -1;
    const QList<ScreenArea> screens = currentPanelScreens(primaryIndex);
    // The frame size counts the decorations too, because move() positions the frame's corner. If
    // placement() finds no screen, the window stays where it is.
    const QSize frame = m_window->frameGeometry().size();
    if (const std::optional<QPoint> origin = placement(point, frame, screens, primaryIndex))
        m_window->move(*origin);
}

void FloatingClipboardPanel::show(std::optional<QPoint> point, quint32 userTime)
{
    if (!m_window)
        create();
    if (point)
        moveTo(*point);
    // Remembered before show(), which would make the answer true in every case.
    const bool wasVisible = m_window->isVisible();
    // Set before every map: a change of the pin flags while hidden may have made a new native window.
    if (!wasVisible)
        X11Desktop::prepareForAllDesktops(m_window->winId());
    X11Desktop::setUserTime(m_window->winId(), userTime);
    m_window->show();
    // Sent only when the window goes from hidden to visible, and only after it is mapped; winId()
    // has created the native window by then.
    if (!wasVisible) {
        X11Desktop::requestAllDesktops(m_window->winId());
        applyPinnedToVisibleWindow();
    }
    m_window->raise();
    m_window->activateWindow();
}

void FloatingClipboardPanel::hide()
{
    if (m_window)
        m_window->hide();
}

bool FloatingClipboardPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

void FloatingClipboardPanel::applyPinnedToVisibleWindow()
{
    X11Desktop::requestKeepAbove(m_window->winId(), m_pinned);
}

void FloatingClipboardPanel::setPinned(bool pinned)
{
    // Stored first, so a choice made before the window exists is picked up by the first show.
    m_pinned = pinned;
    if (!m_window)
        return;
    if (!m_window->isVisible()) {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
        return;
    }
    if (X11Desktop::isAvailable()) {
        // Changing the flags of a visible window would hide and recreate it.
        applyPinnedToVisibleWindow();
    } else {
        // setWindowFlag() hides a visible window, so its position is saved first and it is shown
        // again afterwards.
        const QPoint place = m_window->pos();
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
        m_window->move(place);
        m_window->show();
    }
    m_window->raise();
}

} // namespace pinwharf
