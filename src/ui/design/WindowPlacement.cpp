/*
 * Centres new windows and keeps every placed window's frame within a screen's work area. An event
 * filter on the application catches each show event and hands the window to placeInsideScreen.
 * That picks an anchor window and a screen, estimates the frame, centres the window if it has no
 * position yet, and lets fittedClientGeometry do the arithmetic. Qt's WA_Moved attribute carries
 * the state between shows: it tells a window that has a place from one that still needs it.
 */
#include "ui/design/WindowPlacement.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace pinwharf {

namespace {

/// A title bar and thin borders: what a window manager usually adds, for a window nobody framed yet.
constexpr QMargins kTypicalFrame{4, 30, 4, 4};

// Any other top-level type, such as a dialog or tool window, counts as placed.
bool isPlacedWindow(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
    case Qt::SubWindow:
        return false;
    default:
        return true;
    }
}

QMargins frameMarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // QRect's right() and bottom() are one less than the true edge, but on both rectangles, so the
    // differences come out exact.
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

/// The frame `window` will get: its own once framed, else that of another framed window like it.
QMargins expectedFrameMargins(const QWidget* window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    // Null margins on a visible window can mean that its frame is not known yet, so the search
    // goes on to other windows.
    if (window->isVisible() && !frameMarginsOf(window).isNull())
        return frameMarginsOf(window);
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && isPlacedWindow(other)
            && !other->windowFlags().testFlag(Qt::FramelessWindowHint) && !frameMarginsOf(other).isNull())
            return frameMarginsOf(other);
    }
    return kTypicalFrame;
}

const QWidget* anchorOf(const QWidget* window)
{
    if (const QWidget* parent = window->parentWidget())
        return parent->window();
    const QWidget* active = QApplication::activeWindow();
    // A window being shown may already be the active one, and it cannot be its own anchor.
    return active && active != window ? active : nullptr;
}

QScreen* screenFor(const QWidget* window, const QWidget* anchor)
{
    if (window->testAttribute(Qt::WA_Moved)) {
        // A window with a place stays on the screen that holds its centre. When the centre lies on
        // no screen, the choice falls through to the anchor.
        if (QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center()))
            return screen;
    }
    if (anchor) {
        if (QScreen* screen = anchor->screen())
            return screen;
    }
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

class WindowPlacementFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Sent before the native window is mapped, so the window manager gets the final place.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (isPlacedWindow(widget))
                placeInsideScreen(widget);
        }
        // The event is only observed: the base class returns false, so the window still receives
        // it.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QRect fittedClientGeometry(QRect client, QMargins margins, QSize minimum, QRect available)
{
    const QSize room(available.width() - margins.left() - margins.right(),
                     available.height() - margins.top() - margins.bottom());
    // The minimum is applied last and so wins over the room. With borders of 4 and a work area
    // 1000 wide, a client of 1200 shrinks to 992, but to no less than 1100 if that is its minimum.
    const QSize size(std::max(std::min(client.width(), room.width()), minimum.width()),
                     std::max(std::min(client.height(), room.height()), minimum.height()));
    // The frame's corner, moved in from the right and bottom first so that the top-left wins.
    int left = client.left() - margins.left();
    int top = client.top() - margins.top();
    const int frameWidth = size.width() + margins.left() + margins.right();
    const int frameHeight = size.height() + margins.top() + margins.bottom();
    // Adds the width rather than using right(), which is one pixel short. For that 1100 client the
    // frame is 1108 wide, so left becomes -108 here and the later max brings it back to 0.
    left = std::min(left, available.left() + available.width() - frameWidth);
    top = std::min(top, available.top() + available.height() - frameHeight);
    left = std::max(left, available.left());
    top = std::max(top, available.top());
    return {QPoint(left + margins.left(), top + margins.top()), size};
}

void placeInsideScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const QWidget* anchor = anchorOf(window);
    QScreen* screen = screenFor(window, anchor);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = expectedFrameMargins(window);
    QRect client = window->geometry();
    // setGeometry below sets WA_Moved, so centring happens once and later shows keep the place the
    // window has.
    if (!window->testAttribute(Qt::WA_Moved)) {
        // An anchor on another screen would pull the window off the chosen one, so the work area's
        // centre is used then.
        const QRect around = anchor && anchor->screen() == screen ? anchor->frameGeometry() : available;
        client.moveCenter(around.center());
    }
    const QRect fitted = fittedClientGeometry(client, margins, window->minimumSize(), available);
    // The client's place: the window manager puts the frame around it.
    if (fitted != window->geometry() || !window->testAttribute(Qt::WA_Moved))
        window->setGeometry(fitted);
}

void keepWindowsInsideScreens()
{
    static WindowPlacementFilter* filter = nullptr;
    // Repeated calls add no second filter. Before the application exists nothing is stored, so a
    // later call can still install it.
    if (filter || !qApp)
        return;
    filter = new WindowPlacementFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace pinwharf
