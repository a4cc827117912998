#pragma once

#include "ui/design/DesignSystem.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class QPainter;

namespace pinwharf {

/// One radial glow of the page background.
struct PageGlow {
    QPointF unitCenter; // 0..1 of the real size
    QColor color;       // opacity included
    qreal endRadius;
};

/// The three glows' end radii for a view of `size`. Small windows use the radii of 640 × 480, so a
/// 300 × 200 window gives 396.8, 352 and 320; 1600 × 1000 gives 992, 880 and 576.
[[nodiscard]] std::array<qreal, 3> pageBackgroundGlowRadii(QSizeF size);
[[nodiscard]] std::array<PageGlow, 3> pageBackgroundGlows(QSizeF size, ColorScheme scheme);

/// Paints the page background over `rect`: a two-colour vertical gradient and, unless transparency is
/// reduced, three soft glows.
void paintPageBackground(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool reduceTransparency);

/// Paints over `rect` of `widget` the page background as the nearest page background beneath it shows it
/// there (the window colour without one): a band that stays over scrolling content then looks like the page.
void paintPageBackgroundBehind(QPainter& painter, const QWidget& widget, const QRectF& rect);

/// The background of every page. Takes no clicks and is not shown to assistive technologies.
class PageBackground : public QWidget {
    Q_OBJECT
public:
    explicit PageBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Laid over the top of a page: repeats the page background (or `solidColor`) over the toolbar band of
/// `topInset` pixels, then fades it out over 14 pixels; nothing below.
class ToolbarScrim : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFadeHeight = 14;

    explicit ToolbarScrim(std::optional<QColor> solidColor = std::nullopt, QWidget* parent = nullptr);
    void setSolidColor(std::optional<QColor> color);
    [[nodiscard]] std::optional<QColor> solidColor() const { return m_solidColor; }
    void setTopInset(qreal inset);
    [[nodiscard]] qreal topInset() const { return m_topInset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_solidColor;
    qreal m_topInset = 52;
};

/// Behind the sidebar list: the thin material with a 3.5 % white tint, or the opaque window colour with
/// reduce transparency.
class WharfSidebarBackground : public QWidget {
    Q_OBJECT
public:
    explicit WharfSidebarBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Behind the floating panels: the ultra-thin material, or the opaque window colour with reduce transparency.
class WharfFloatingBackground : public QWidget {
    Q_OBJECT
public:
    explicit WharfFloatingBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pinwharf
