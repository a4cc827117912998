#include "ui/memory/hub/UsageChart.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Clock.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// One accessible child per day column, read from the chart's current model.
class UsageColumnAccessible : public QAccessibleInterface {
public:
    UsageColumnAccessible(UsageChart* chart, int index) : m_chart(chart), m_index(index) {}
    bool isValid() const override { return m_chart; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_chart ? m_chart->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_chart.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_chart || t != QAccessible::Name)
            return {};
        return UsageChartGeometry::daySummary(m_chart->model(), m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!m_chart)
            return {};
        const QRect local = m_chart->columnRect(m_index).toAlignedRect();
        return QRect(m_chart->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<UsageChart> m_chart;
    int m_index;
};

class UsageChartAccessible : public QAccessibleWidget {
public:
    explicit UsageChartAccessible(UsageChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    ~UsageChartAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return UsageChartModel::kDayCount; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= UsageChartModel::kDayCount)
            return nullptr;
        if (!m_ids.contains(index)) {
            auto* column = new UsageColumnAccessible(static_cast<UsageChart*>(widget()), index);
            m_ids.insert(index, QAccessible::registerAccessibleInterface(column));
        }
        return QAccessible::accessibleInterface(m_ids.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < UsageChartModel::kDayCount; ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> m_ids;
};

QAccessibleInterface* usageChartAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("pinwharf::UsageChart"))
        return new UsageChartAccessible(static_cast<UsageChart*>(object));
    return nullptr;
}

QFont usageChartFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = designFont(TextStyle::body, weight);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

UsageChart::UsageChart(QWidget* parent) : QWidget(parent)
{
    static const bool installed = (QAccessible::installFactory(&usageChartAccessibleFactory), true);
    Q_UNUSED(installed);
    setMouseTracking(true);
    setAccessibleName(L(QStringLiteral("最近 14 天每天各 Agent 用随手记的次数")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setClock(Clock::shared());
}

void UsageChart::setClock(Clock& clock)
{
    for (AnimatedValue* value : m_columnHover)
        delete value;
    delete m_tooltip;
    for (AnimatedValue*& value : m_columnHover) {
        value = new AnimatedValue(clock, 0, this);
        connect(value, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    m_tooltip = new AnimatedValue(clock, 0, this);
    connect(m_tooltip, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    for (AnimatedValue** figure : {&m_reads, &m_writes}) {
        const double shown = *figure ? (*figure)->target() : 0;
        delete *figure;
        *figure = new AnimatedValue(clock, shown, this);
        connect(*figure, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
}

double UsageChart::drawnReads() const { return m_reads->value(); }
double UsageChart::drawnWrites() const { return m_writes->value(); }

double UsageChart::columnHoverAmount(int index) const
{
    return index >= 0 && index < int(m_columnHover.size()) ? std::clamp(m_columnHover[size_t(index)]->value(), 0.0, 1.0) : 0;
}

double UsageChart::tooltipOpacity() const
{
    return std::clamp(m_tooltip->value(), 0.0, 1.0);
}

void UsageChart::setEntries(QList<AgentContextUsageEntry> entries)
{
    m_entries = std::move(entries);
    const auto writes = std::count_if(m_entries.cbegin(), m_entries.cend(),
                                      [](const AgentContextUsageEntry& entry) { return entry.isWrite(); });
    const Motion motion = m_hasEntries ? MotionPreset::standard(DesignEnvironment::reduceMotion()) : Motion::none();
    m_hasEntries = true;
    if (m_reads->target() != double(m_entries.size() - writes))
        m_reads->setTarget(double(m_entries.size() - writes), motion);
    if (m_writes->target() != double(writes))
        m_writes->setTarget(double(writes), motion);
    update();
}

void UsageChart::setNowSource(std::function<Date()> now)
{
    m_now = std::move(now);
    update();
}

void UsageChart::setTimeZone(const QTimeZone& zone)
{
    m_zone = zone;
    update();
}

UsageChartModel UsageChart::model() const
{
    const Date now = m_now ? m_now() : Clock::shared().now();
    return UsageChartModel::make(m_entries, now, m_zone);
}

QSize UsageChart::sizeHint() const
{
    return {560, minimumSizeHint().height()};
}

QSize UsageChart::minimumSizeHint() const
{
    return {320, kHeaderHeight + kSpacing + int(UsageChartGeometry::kPlotHeight) + 6 + kDateRowHeight};
}

QRectF UsageChart::plotRect() const
{
    const double left = UsageChartGeometry::kAxisWidth + 6;
    return {left, double(kHeaderHeight + kSpacing), std::max(0.0, width() - left), UsageChartGeometry::kPlotHeight};
}

QRectF UsageChart::columnRect(int index) const
{
    const QRectF plot = plotRect();
    const double w = plot.width() / UsageChartModel::kDayCount;
    return {plot.left() + w * index, plot.top(), w, plot.height()};
}

std::optional<int> UsageChart::columnAt(const QPointF& point) const
{
    const QRectF plot = plotRect();
    if (!plot.contains(point) || plot.width() <= 0)
        return std::nullopt;
    const int index = int((point.x() - plot.left()) / (plot.width() / UsageChartModel::kDayCount));
    return std::clamp(index, 0, UsageChartModel::kDayCount - 1);
}

void UsageChart::enterColumn(int index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    // The hover moves the backdrop and fades the tooltip in; the tooltip shows the newest column at once.
    const Motion motion = MotionPreset::standard(DesignEnvironment::reduceMotion());
    if (index >= 0 && index < int(m_columnHover.size()))
        m_columnHover[size_t(index)]->setTarget(1, motion);
    m_tooltipIndex = index;
    m_tooltip->setTarget(1, motion);
    update();
}

void UsageChart::leaveColumn(int index)
{
    if (m_hovered != index)
        return;
    m_hovered.reset();
    const Motion motion = MotionPreset::standard(DesignEnvironment::reduceMotion());
    if (index >= 0 && index < int(m_columnHover.size()))
        m_columnHover[size_t(index)]->setTarget(0, motion);
    m_tooltip->setTarget(0, motion);
    update();
}

void UsageChart::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<int> column = columnAt(event->position());
    if (column != m_hovered) {
        if (m_hovered)
            leaveColumn(*m_hovered);
        if (column)
            enterColumn(*column);
    }
    QWidget::mouseMoveEvent(event);
}

void UsageChart::leaveEvent(QEvent* event)
{
    if (m_hovered)
        leaveColumn(*m_hovered);
    QWidget::leaveEvent(event);
}

void UsageChart::paintHeader(QPainter& p, const UsageChartModel& model, ColorScheme scheme)
{
    const SchemeColors& c = schemeColors(scheme);
    const QFont figureFont = usageChartFont(24, QFont::DemiBold);
    const QFont captionFont = designFont(TextStyle::caption);
    const QFontMetricsF figureMetrics(figureFont);
    const QFontMetricsF captionMetrics(captionFont);
    double x = 0;
    const double figureBaseline = figureMetrics.ascent();
    const double captionBaseline = figureMetrics.height() + 1 + captionMetrics.ascent();
    auto figure = [&](int value, const QString& captionKey) {
        const QString number = QString::number(value);
        const QString caption = L(captionKey);
        p.setFont(figureFont);
        p.setPen(c.primary);
        p.drawText(QPointF(x, figureBaseline), number);
        p.setFont(captionFont);
        p.setPen(c.secondary);
        p.drawText(QPointF(x, captionBaseline), caption);
        x += std::max(figureMetrics.horizontalAdvance(number), captionMetrics.horizontalAdvance(caption)) + 24;
    };
    // The figures pass through the numbers between; each shows the one it passes.
    figure(int(std::lround(m_reads->value())), QStringLiteral("次读取随手记"));
    figure(int(std::lround(m_writes->value())), QStringLiteral("次写回"));

    // The legend sits at the trailing end, on the captions' baseline.
    double legendWidth = 0;
    for (const AgentIdentity& agent : model.agents)
        legendWidth += 9 + 5 + captionMetrics.horizontalAdvance(agent.name) + 14;
    legendWidth = std::max(0.0, legendWidth - 14);
    double lx = std::max(x - 24 + 12, width() - legendWidth);
    p.setFont(captionFont);
    for (const AgentIdentity& agent : model.agents) {
        const double squareTop = captionBaseline - captionMetrics.ascent() / 2 - 4.5;
        p.setPen(Qt::NoPen);
        p.setBrush(agent.color(scheme));
        p.drawPath(roundedRectPath(QRectF(lx, squareTop, 9, 9), 2.5));
        p.setPen(c.secondary);
        p.drawText(QPointF(lx + 14, captionBaseline), agent.name);
        lx += 14 + captionMetrics.horizontalAdvance(agent.name) + 14;
    }
}

void UsageChart::paintTooltip(QPainter& p, const UsageChartModel& model, int index, ColorScheme scheme)
{
    const SchemeColors& c = schemeColors(scheme);
    const QRectF plot = plotRect();
    const QFont titleFont = designFont(TextStyle::caption, QFont::DemiBold);
    const QFont rowFont = designFont(TextStyle::caption);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF rowMetrics(rowFont);
    const UsageChartDay& day = model.days[index];
    const double rowHeight = rowMetrics.height();
    const double height = 9 + titleMetrics.height() + 2 + model.agents.size() * (rowHeight + 3) + 9;
    const double x = plot.left() + UsageChartGeometry::tooltipX(plot.width(), int(model.days.size()), index);
    const QRectF box(x, plot.top() - 10, UsageChartGeometry::kTooltipWidth, height);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.14 / (i + 1))));
        p.drawPath(roundedRectPath(box.translated(0, i * 1.5), 10));
    }
    p.setBrush(c.regularMaterial);
    p.drawPath(roundedRectPath(box, 10));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(c.primary, 0.08), 0.5));
    p.drawPath(roundedRectPath(box.adjusted(0.25, 0.25, -0.25, -0.25), 10));

    double y = box.top() + 9;
    p.setFont(titleFont);
    p.setPen(c.primary);
    const QString title = fillPlaceholders(L(QStringLiteral("%@ · %lld 次"), day.total()),
                                           {UsageChartGeometry::dayName(model, index, m_zone), usageCountText(day.total())});
    p.drawText(QPointF(box.left() + 11, y + titleMetrics.ascent()),
               titleMetrics.elidedText(title, Qt::ElideRight, box.width() - 22));
    y += titleMetrics.height() + 2;
    p.setFont(rowFont);
    for (const AgentIdentity& agent : model.agents) {
        const double mid = y + rowHeight / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(agent.color(scheme));
        p.drawPath(roundedRectPath(QRectF(box.left() + 11, mid - 4, 8, 8), 2));
        const QString count = QString::number(day.counts.value(agent.key));
        const double countWidth = rowMetrics.horizontalAdvance(count);
        p.setPen(c.secondary);
        p.drawText(QPointF(box.left() + 11 + 8 + 6, y + rowMetrics.ascent()),
                   rowMetrics.elidedText(agent.name, Qt::ElideRight, box.width() - 22 - 14 - countWidth - 6));
        p.setPen(c.primary);
        p.drawText(QPointF(box.right() - 11 - countWidth, y + rowMetrics.ascent()), count);
        y += rowHeight + 3;
    }
    p.restore();
}

void UsageChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorSchemeOf(this);
    const SchemeColors& c = schemeColors(scheme);
    const UsageChartModel m = model();
    paintHeader(p, m, scheme);

    const QRectF plot = plotRect();
    // Axis: top, middle and zero labels, right-aligned, 1 px higher than their lines.
    p.setFont(usageChartFont(9));
    p.setPen(c.tertiary);
    const QFontMetricsF axisMetrics(p.font());
    const QString axis[] = {QString::number(m.scaleMax), QString::number(m.scaleMax / 2), QStringLiteral("0")};
    const double axisY[] = {plot.top() + axisMetrics.ascent() - 1, plot.center().y() + axisMetrics.ascent() / 2 - 1,
                            plot.bottom() - 1};
    for (int i = 0; i < 3; ++i)
        p.drawText(QPointF(UsageChartGeometry::kAxisWidth - axisMetrics.horizontalAdvance(axis[i]), axisY[i]), axis[i]);

    // Grid.
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, 0.06));
    p.drawRect(QRectF(plot.left(), plot.top(), plot.width(), 0.5));
    p.drawRect(QRectF(plot.left(), plot.center().y() - 0.25, plot.width(), 0.5));
    p.setBrush(withOpacity(c.primary, 0.12));
    p.drawRect(QRectF(plot.left(), plot.bottom() - 0.5, plot.width(), 0.5));

    // Columns.
    QHash<QString, QColor> colors;
    for (const AgentIdentity& agent : m.agents)
        colors.insert(agent.key, agent.color(scheme));
    for (int i = 0; i < m.days.size(); ++i) {
        if (const double hover = columnHoverAmount(i); hover > 0) {
            p.setBrush(withOpacity(c.primary, 0.045 * hover));
            p.drawPath(roundedRectPath(columnRect(i), 6));
        }
        for (const UsageChartGeometry::Segment& s : UsageChartGeometry::segments(m, i, plot.width())) {
            const QRectF r(plot.left() + s.x, plot.top() + s.y, s.width, s.height);
            p.setBrush(colors.value(s.agentKey));
            if (s.roundedTop) {
                // Only the two top corners are rounded.
                const double radius = std::min({4.0, s.height / 2, s.width / 2});
                QPainterPath path;
                path.moveTo(r.bottomLeft());
                path.lineTo(r.left(), r.top() + radius);
                path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
                path.lineTo(r.right() - radius, r.top());
                path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
                path.lineTo(r.bottomRight());
                path.closeSubpath();
                p.drawPath(path);
            } else {
                p.drawRect(r);
            }
        }
    }

    // Date row.
    p.setFont(usageChartFont(10));
    p.setPen(c.tertiary);
    const QStringList labels = UsageChartGeometry::dateLabels(m, m_zone);
    const double labelTop = plot.bottom() + 6;
    for (int i = 0; i < labels.size(); ++i) {
        const QRectF cell = columnRect(i);
        p.drawText(QRectF(cell.left() - 10, labelTop, cell.width() + 20, kDateRowHeight), Qt::AlignHCenter | Qt::AlignTop,
                   labels[i]);
    }

    // A tooltip that goes stays over its column while it fades.
    if (const double opacity = tooltipOpacity(); opacity > 0 && m_tooltipIndex >= 0 && m_tooltipIndex < m.days.size()) {
        p.save();
        p.setOpacity(opacity);
        paintTooltip(p, m, m_tooltipIndex, scheme);
        p.restore();
    }
}

} // namespace pinwharf
