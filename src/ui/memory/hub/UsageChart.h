#pragma once

#include "ui/memory/hub/AgentContextUsage.h"

#include <QtWidgets/QWidget>

#include <array>

#include <optional>

namespace pinwharf {

class AnimatedValue;
class Clock;

/// The hub's stacked bar chart of the last 14 days: reads and writes above, a legend, one column per day with
/// a segment per agent, and a tooltip over the hovered column. Painted in one widget; every column is one
/// accessible child whose text is the day's summary. The model is rebuilt from the records at every paint, so
/// a new day shows on the next repaint.
class UsageChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 48;
    static constexpr int kSpacing = 14;
    static constexpr int kDateRowHeight = 14;

    explicit UsageChart(QWidget* parent = nullptr);

    /// The reads and writes figures count through the numbers between the old and the new with the standard
    /// motion; the first records show at once.
    void setEntries(QList<AgentContextUsageEntry> entries);
    /// Tests pin the time and the zone; by default `Clock::shared()` and the system zone.
    void setNowSource(std::function<Date()> now);
    void setTimeZone(const QTimeZone& zone);
    /// The hover moves on `clock` (by default the shared one).
    void setClock(Clock& clock);

    [[nodiscard]] UsageChartModel model() const;
    /// The plot area in widget coordinates.
    [[nodiscard]] QRectF plotRect() const;
    [[nodiscard]] QRectF columnRect(int index) const;

    [[nodiscard]] std::optional<int> hoveredIndex() const { return m_hovered; }
    /// Column `index`'s hover backdrop: 0 … 1, animated.
    [[nodiscard]] double columnHoverAmount(int index) const;
    /// The figures as drawn now (on their way to the model's `reads` and `writes`).
    [[nodiscard]] double drawnReads() const;
    [[nodiscard]] double drawnWrites() const;
    /// The tooltip's opacity: 0 … 1, animated.
    [[nodiscard]] double tooltipOpacity() const;
    /// The pointer entered column `index`.
    void enterColumn(int index);
    /// The pointer left column `index`: clears only if it still holds `index`, so moving straight into the
    /// next column keeps the newer one.
    void leaveColumn(int index);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] std::optional<int> columnAt(const QPointF& point) const;
    void paintHeader(QPainter& p, const UsageChartModel& model, ColorScheme scheme);
    void paintTooltip(QPainter& p, const UsageChartModel& model, int index, ColorScheme scheme);

    QList<AgentContextUsageEntry> m_entries;
    std::function<Date()> m_now;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::optional<int> m_hovered;
    std::array<AnimatedValue*, UsageChartModel::kDayCount> m_columnHover{};
    AnimatedValue* m_tooltip = nullptr;
    AnimatedValue* m_reads = nullptr;
    AnimatedValue* m_writes = nullptr;
    bool m_hasEntries = false;
    /// The column the tooltip shows, kept while it fades out.
    int m_tooltipIndex = -1;
};

} // namespace pinwharf
