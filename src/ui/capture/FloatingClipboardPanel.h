#pragma once

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace pinwharf {

class UnifiedCaptureView;

/// The one always-on-top quick-capture window: created on the first show, shown on every desktop, placed at
/// a point, pinned above other windows or not. Closing only hides it; the capture view and its draft stay.
class FloatingClipboardPanel {
public:
    static constexpr QSize kContentSize{344, 192};

    struct ScreenArea {
        QRect geometry;
        QRect available;
    };

    /// `makeView`: builds the panel's capture view with the pin handler it is given.
    using ViewFactory = std::function<UnifiedCaptureView*(std::function<void(bool)> onPinnedChanged, QWidget*)>;
    explicit FloatingClipboardPanel(ViewFactory makeView);
    ~FloatingClipboardPanel();
    FloatingClipboardPanel(const FloatingClipboardPanel&) = delete;
    FloatingClipboardPanel& operator=(const FloatingClipboardPanel&) = delete;

    /// Creates the panel on first use, moves it to `point` when given, shows, raises and activates it.
    /// `userTime`: the X time of the key that asked for it, when the application is not active.
    void show(std::optional<QPoint> point, quint32 userTime = 0);
    void hide();
    [[nodiscard]] bool isVisible() const;
    /// Keeps the panel above other windows, or lets them cover it.
    void setPinned(bool pinned);
    [[nodiscard]] bool isPinned() const { return m_pinned; }

    /// The window, absent until the first show.
    [[nodiscard]] QWidget* window() const { return m_window; }
    [[nodiscard]] UnifiedCaptureView* captureView() const { return m_view; }

    /// Where a frame of `frame` size goes for `point` (y down): below it, above it near the bottom, kept 8
    /// pixels inside the visible area of the point's screen (else the primary's); none without screens.
    [[nodiscard]] static std::optional<QPoint> placement(QPoint point, QSize frame, const QList<ScreenArea>& screens,
                                                         int primaryIndex);

private:
    void create();
    void moveTo(QPoint point);
    void applyPinnedToVisibleWindow();

    ViewFactory m_makeView;
    QPointer<QWidget> m_window;
    UnifiedCaptureView* m_view = nullptr;
    bool m_pinned = true;
};

} // namespace pinwharf
