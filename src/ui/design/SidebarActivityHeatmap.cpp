/*
 * Counts notes per calendar day and paints them as a grid under a right-aligned caption, with a
 * tooltip for the day under the pointer. The list of days is worked out afresh from the clock and
 * the stored anchor for each paint and each tooltip, so neither relies on a cached date. Both walk
 * the grid with the same column-by-column index and take their squares from cellRect(). Showing
 * the widget stores an anchor when one is due.
 */
#include "ui/design/SidebarActivityHeatmap.h"

#include "ui/design/ActivityHeatmap.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace pinwharf {

using namespace ActivityHeatmap;

namespace {
QString caption() { return L(QStringLiteral("12 周记录")); }
QFont captionFont() { return designFont(TextStyle::caption2); }
// Gaps lie between cells, so there is one fewer than cells: 12 columns give 12 × 8 + 11 × 2.5 =
// 123.5 px, and 7 rows give 7 × 8 + 6 × 2.5 = 71 px.
constexpr qreal kGridWidth = kWeekCount * SidebarActivityHeatmap::kCell + (kWeekCount - 1) * SidebarActivityHeatmap::kGap;
constexpr qreal kGridHeight = kRowsPerWeek * SidebarActivityHeatmap::kCell + (kRowsPerWeek - 1) * SidebarActivityHeatmap::kGap;
} // namespace

SidebarActivityHeatmap::SidebarActivityHeatmap(Clock& clock, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_defaults(defaults)
{
    setAccessibleName(L(QStringLiteral("随手记活跃度，12 周记录")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The anchor decides which days the grid shows, so a new value needs a repaint, whoever wrote
    // it; other keys are ignored.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(kAnchorKey))
            update();
    });
}

void SidebarActivityHeatmap::setNoteCreationDates(const QList<Date>& createdDates)
{
    m_counts = dayCounts(createdDates);
    update();
}

double SidebarActivityHeatmap::storedAnchor() const
{
    // A missing key reads as 0, the same value that stands for an anchor not yet recorded.
    return m_defaults.doubleValue(QString::fromLatin1(kAnchorKey)).value_or(0.0);
}

void SidebarActivityHeatmap::recordAnchorWeekIfNeeded()
{
    if (auto anchor = anchorToRecord(storedAnchor(), m_clock.now()))
        m_defaults.setValue(QString::fromLatin1(kAnchorKey), *anchor);
}

QList<QDate> SidebarActivityHeatmap::currentGridDays() const
{
    return gridDays(m_clock.now(), storedAnchor());
}

QSize SidebarActivityHeatmap::sizeHint() const
{
    const QFontMetricsF fm(captionFont());
    const qreal w = std::max(kGridWidth, fm.horizontalAdvance(caption()));
    return QSize(int(std::ceil(w)), int(std::ceil(fm.height() + kCaptionSpacing + kGridHeight)));
}

QRectF SidebarActivityHeatmap::gridRect() const
{
    const qreal captionHeight = QFontMetricsF(captionFont()).height();
    // The stack is aligned trailing.
    return QRectF(width() - kGridWidth, captionHeight + kCaptionSpacing, kGridWidth, kGridHeight);
}

QRectF SidebarActivityHeatmap::cellRect(int column, int row) const
{
    const QRectF grid = gridRect();
    // The step is a cell plus a gap, 10.5 px: column 1, row 2 starts 10.5 px right of the grid's
    // corner and 21 px below it.
    return QRectF(grid.left() + column * (kCell + kGap), grid.top() + row * (kCell + kGap), kCell, kCell);
}

void SidebarActivityHeatmap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    recordAnchorWeekIfNeeded();
}

void SidebarActivityHeatmap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorSchemeOf(this);
    const QFontMetricsF fm(captionFont());
    p.setFont(captionFont());
    p.setPen(schemeColors(scheme).tertiary);
    p.drawText(QRectF(0, 0, width(), fm.height()), Qt::AlignRight | Qt::AlignVCenter, caption());

    const QList<QDate> days = currentGridDays();
    for (int column = 0; column < kWeekCount; ++column) {
        for (int row = 0; row < kRowsPerWeek; ++row) {
            const qsizetype index = qsizetype(column) * kRowsPerWeek + row;
            // A day list shorter than the grid leaves its last squares unpainted instead of
            // reading past the end.
            if (index >= days.size())
                continue;
            QPainterPath cell;
            cell.addRoundedRect(cellRect(column, row), 2, 2);
            // value() gives 0 for a day without notes, so such a day is still painted, in the
            // colour for a zero count.
            p.fillPath(cell, levelColor(m_counts.value(days[index]), scheme));
        }
    }
}

bool SidebarActivityHeatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QList<QDate> days = currentGridDays();
        for (int column = 0; column < kWeekCount; ++column)
            for (int row = 0; row < kRowsPerWeek; ++row) {
                const qsizetype index = qsizetype(column) * kRowsPerWeek + row;
                if (index < days.size() && cellRect(column, row).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(),
                                       plainTextToolTip(cellAccessibilityLabel(days[index], m_counts.value(days[index]))),
                                       this);
                    return true;
                }
            }
        // Over a gap or the caption an open tooltip is hidden. True is returned all the same, so
        // that QWidget's own tooltip handling does not run.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace pinwharf
