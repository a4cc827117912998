/*
 * Draws a row of days as a timeline and turns clicks on it into callbacks: day headings and
 * all-day chips stay fixed on top, and a 24-hour grid scrolls below them. The rows keep no event
 * data; they read the view's current values at each paint and click, so new values need just a
 * relayout and a repaint. All rows take their column width from the view's dayWidth(), which keeps
 * them aligned. Hit testing computes the same rectangles as painting. A press stores an index, and
 * a release calls back only when it lands on that index again.
 */
#include "ui/schedule/CalendarTimelineView.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappedText.h"
#include "ui/schedule/EventColor.h"
#include "ui/schedule/MonthCalendarLayout.h"

#include <QtCore/QMetaObject>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr double kTimelineSeparatorWidth = 0.5;
constexpr double kTimelineMarkerHeight = 20;

// Language comes from the app and time zone from the calendar, so day names and times follow the
// shown calendar even when the process runs in another zone.
DateTextLocale timelineDateLocale(const ZonedCalendar& calendar)
{
    return DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()};
}

/// The 0.5-point line over the trailing edge of every day's cell but the last day's.
void paintTimelineSeparators(QPainter& p, const CalendarTimelineView& view, double height)
{
    const qsizetype count = view.values().days.size();
    const double left = view.values().metrics.timeColumnWidth;
    const QColor color = withOpacity(schemeColors(&view).primary, 0.12);
    // Stopping one short leaves the last day without a line, and zero or one day without any. With
    // a 60-point time column and 100-point days, three days get lines ending at 160 and 260.
    for (qsizetype i = 0; i + 1 < count; ++i) {
        const double right = left + double(i + 1) * view.dayWidth();
        p.fillRect(QRectF(right - kTimelineSeparatorWidth, 0, kTimelineSeparatorWidth, height), color);
    }
}

/// The day column under `x`, or -1 over the time column and past the last day.
qsizetype timelineColumnAt(const CalendarTimelineView& view, double x)
{
    const double dayWidth = view.dayWidth();
    const double offset = x - view.values().metrics.timeColumnWidth;
    // The sign is tested before the conversion below, which cuts towards zero: an offset of -0.5
    // would become column 0. A width of zero would divide by zero.
    if (offset < 0 || dayWidth <= 0)
        return -1;
    // With a 60-point time column and 100-point days, x = 265 gives an offset of 205 and so column
    // 2.
    const auto index = qsizetype(offset / dayWidth);
    return index < view.values().days.size() ? index : -1;
}

// The fixed row of weekdays and day numbers. It is a child of the view, so the view pointer stays
// valid for its whole life.
class TimelineHeaderRow final : public QWidget {
public:
    explicit TimelineHeaderRow(CalendarTimelineView* view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const CalendarTimelineValues& values = m_view->values();
        const SchemeColors& colors = schemeColors(this);
        const DateTextLocale where = timelineDateLocale(values.calendar);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont weekdayFont = designFont(TextStyle::caption);
        const QFont numberFont = designFont(TextStyle::title3, QFont::DemiBold);
        const QFontMetricsF weekdayMetrics(weekdayFont);
        const double dayWidth = m_view->dayWidth();
        for (qsizetype i = 0; i < values.days.size(); ++i) {
            const Date day = values.days[i];
            const bool today = m_view->isToday(day);
            const QRectF cell(values.metrics.timeColumnWidth + double(i) * dayWidth, 0, dayWidth, height());
            const QString weekday = formatDateTemplate(day, QStringLiteral("EEE"), where);
            const QString number = formatDateTemplate(day, QStringLiteral("d"), where);

            // The number may shrink to three quarters of its size to fit its capsule in the cell.
            QFont fitted = numberFont;
            // The 8 points are the capsule's padding, 4 on each side of the number.
            const double natural = QFontMetricsF(numberFont).horizontalAdvance(number) + 8;
            // A number of natural width 36 in a 30-point cell is scaled by 0.833, so 20 pixels
            // become 16 after rounding down. Below three quarters the font stays and the text is
            // elided instead. The sum needs a font sized in pixels, as QFont::pixelSize gives -1
            // for one sized in points.
            if (natural > cell.width() && natural > 0)
                fitted.setPixelSize(std::max(1, int(std::floor(numberFont.pixelSize() * std::max(0.75, cell.width() / natural)))));
            const QFontMetricsF numberMetrics(fitted);
            // The capsule is at least 28 wide, so a single digit gets a round shape, and otherwise
            // no wider than its cell. In a cell narrower than 28 the minimum wins.
            const double capsuleWidth = std::min(std::max(28.0, numberMetrics.horizontalAdvance(number) + 8), std::max(28.0, cell.width()));
            const double capsuleHeight = std::max(28.0, numberMetrics.height());
            const double stackHeight = weekdayMetrics.height() + 1 + capsuleHeight;
            // Weekday, a 1-point gap and capsule are centred as one block: heights of 14, 1 and 28
            // in a 50-point row leave 3.5 above.
            const double top = cell.top() + (cell.height() - stackHeight) / 2;

            p.setFont(weekdayFont);
            p.setPen(colors.secondary);
            p.drawText(QRectF(cell.left(), top, cell.width(), weekdayMetrics.height()), Qt::AlignCenter,
                       weekdayMetrics.elidedText(weekday, Qt::ElideRight, cell.width()));
            const QRectF capsule(cell.center().x() - capsuleWidth / 2, top + weekdayMetrics.height() + 1, capsuleWidth,
                                 capsuleHeight);
            if (today)
                p.fillPath(capsulePath(capsule), colors.red);
            p.setFont(fitted);
            p.setPen(today ? QColor(Qt::white) : colors.primary);
            p.drawText(capsule, Qt::AlignCenter, numberMetrics.elidedText(number, Qt::ElideRight, capsule.width()));
        }
        paintTimelineSeparators(p, *m_view, height());
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // A press of another button stores -1 and so drops a left press that was still waiting for
        // its release.
        m_pressed = event->button() == Qt::LeftButton ? timelineColumnAt(*m_view, event->position().x()) : -1;
    }
    // Qt delivers the second press of a quick pair as a double click, so it is passed on to count
    // as a press too.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The stored press is cleared before any test, so each press can lead to one callback at
        // most.
        const qsizetype pressed = std::exchange(m_pressed, -1);
        // The column test looks at x alone; the rectangle test rejects a release above or below
        // the row, which Qt still delivers here after a press.
        if (pressed < 0 || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())
            || timelineColumnAt(*m_view, event->position().x()) != pressed)
            return;
        const CalendarTimelineValues& values = m_view->values();
        // The index was compared with a column computed from the current values just above, so it
        // is in range even if the days changed during the press.
        if (values.onSelectDate)
            values.onSelectDate(values.days[pressed]);
    }

private:
    CalendarTimelineView* m_view;
    qsizetype m_pressed = -1;
};

// The fixed row of all-day events. Painting and hit testing both go through chips(), so a chip is
// clickable exactly where it is drawn.
class TimelineAllDayRow final : public QWidget {
public:
    explicit TimelineAllDayRow(CalendarTimelineView* view) : QWidget(view), m_view(view) {}

    /// Each shown day's chips with their rectangles.
    struct Chip {
        CalendarEventSummary event;
        QRectF rect;
    };
    [[nodiscard]] QList<Chip> chips() const
    {
        const CalendarTimelineValues& values = m_view->values();
        const TimelineMetrics& m = values.metrics;
        const double dayWidth = m_view->dayWidth();
        QList<Chip> found;
        for (qsizetype i = 0; i < values.days.size(); ++i) {
            // A chip keeps the spacing free on both sides of its column. With a spacing of 2 and a
            // height of 18, the chips of one day start at 2, 22 and 42.
            const double left = m.timeColumnWidth + double(i) * dayWidth + m.allDayEventSpacing;
            double top = m.allDayEventSpacing;
            for (const CalendarEventSummary& event : allDayEventsOn(values.events, values.days[i], values.calendar)) {
                // In a column narrower than its two margins the width becomes 0 instead of
                // negative; such a rectangle contains no point and cannot be clicked.
                found.append({event, QRectF(left, top, std::max(0.0, dayWidth - 2 * m.allDayEventSpacing), m.allDayEventHeight)});
                top += m.allDayEventHeight + m.allDayEventSpacing;
            }
        }
        return found;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const CalendarTimelineValues& values = m_view->values();
        const SchemeColors& colors = schemeColors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont labelFont = designFont(TextStyle::caption2);
        p.setFont(labelFont);
        p.setPen(colors.secondary);
        // The label ends 7 points before the first column, at the same edge as the hour labels in
        // the grid below.
        p.drawText(QRectF(0, 5, values.metrics.timeColumnWidth - 7, QFontMetricsF(labelFont).height()),
                   Qt::AlignRight | Qt::AlignTop, L(QStringLiteral("全天")));

        const QFont chipFont = designFont(TextStyle::caption2, QFont::Medium);
        const QFontMetricsF chipMetrics(chipFont);
        p.setFont(chipFont);
        for (const Chip& chip : chips()) {
            p.fillPath(roundedRectPath(chip.rect, 4), eventColor(chip.event.colorComponents));
            const QRectF text = chip.rect.adjusted(5, 0, -5, 0);
            p.setPen(eventTextColor(chip.event.colorComponents));
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       chipMetrics.elidedText(chip.event.title, Qt::ElideRight, std::max(0.0, text.width())));
        }
        // Drawn after the chips so that the lines between days stay visible over them.
        paintTimelineSeparators(p, *m_view, height());
    }

    // Gives the position in chips(), or -1 beside the chips. The position is meaningful only for
    // an unchanged set of values, so the release looks it up again.
    [[nodiscard]] qsizetype chipAt(QPointF point) const
    {
        const QList<Chip> all = chips();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].rect.contains(point))
                return i;
        return -1;
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton ? chipAt(event->position()) : -1;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const qsizetype pressed = std::exchange(m_pressed, -1);
        if (pressed < 0 || event->button() != Qt::LeftButton || chipAt(event->position()) != pressed)
            return;
        const auto& onSelect = m_view->values().onSelect;
        // The list is built anew here. The index still fits, as chipAt has just found it in a list
        // made from the same values.
        if (onSelect)
            onSelect(chips()[pressed].event);
    }

private:
    CalendarTimelineView* m_view;
    qsizetype m_pressed = -1;
};

class TimelineDivider final : public QWidget {
public:
    explicit TimelineDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), schemeColors(this).quaternary); }
};

// The scrolling grid with hour lines, event blocks, reminder markers and the current time. Blocks
// react to clicks, the free grid to double clicks; markers are drawn without being clickable.
class TimelineContent final : public QWidget {
public:
    // It starts without a parent because the scroll area becomes its parent and owner in the
    // view's constructor.
    explicit TimelineContent(CalendarTimelineView* view) : QWidget(nullptr), m_view(view) {}

    struct Block {
        CalendarEventSummary event;
        QRectF rect;
    };
    /// The blocks of every column in drawing order: within a column, later events on top.
    [[nodiscard]] QList<Block> blocks() const
    {
        const CalendarTimelineValues& values = m_view->values();
        const double dayWidth = m_view->dayWidth();
        QList<Block> found;
        for (qsizetype i = 0; i < values.days.size(); ++i) {
            const double left = values.metrics.timeColumnWidth + double(i) * dayWidth;
            // eventBlockRect works within a single column, and the shift by `left` moves the block
            // to its day. paintEvent makes the same call, and the two must stay alike or clicks
            // would miss the drawn blocks.
            for (const CalendarEventSummary& event : timedEventsOn(values.events, values.days[i], values.calendar))
                found.append({event, eventBlockRect(event, dayWidth, values.calendar, values.metrics).translated(left, 0)});
        }
        return found;
    }

protected:
    void paintEvent(QPaintEvent* paint) override
    {
        const CalendarTimelineValues& values = m_view->values();
        const TimelineMetrics& m = values.metrics;
        const SchemeColors& colors = schemeColors(this);
        const DateTextLocale where = timelineDateLocale(values.calendar);
        const double dayWidth = m_view->dayWidth();
        const Date now = m_view->clock().now();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The code below goes through the whole grid at each paint; the clip limits the drawing to
        // the exposed part.
        p.setClipRect(paint->rect());

        // Hour labels: the same digits in every language, each top 7 points above its line.
        const QFont hourFont = designFont(TextStyle::caption2);
        const QFontMetricsF hourMetrics(hourFont);
        p.setFont(hourFont);
        p.setPen(colors.secondary);
        // With an hour height of 60, the 09:00 line lies at 540 and its label starts at 533, which
        // puts the text about level with the line.
        for (int h = 0; h < 24; ++h)
            p.drawText(QRectF(0, h * m.hourHeight - 7, m.timeColumnWidth - 7, hourMetrics.height()),
                       Qt::AlignRight | Qt::AlignTop, QString::asprintf("%02d:00", h));

        // The order within a day is the stacking: today's tint, hour lines, event blocks, reminder
        // markers and the current time on top.
        for (qsizetype i = 0; i < values.days.size(); ++i) {
            const Date day = values.days[i];
            const double left = m.timeColumnWidth + double(i) * dayWidth;
            const bool today = m_view->isToday(day);
            if (today)
                p.fillRect(QRectF(left, 0, dayWidth, height()), withOpacity(colors.red, 0.018));
            // The line at midnight is stronger than the other 23, as it is the upper edge of the
            // grid.
            for (int h = 0; h < 24; ++h)
                p.fillRect(QRectF(left, h * m.hourHeight, dayWidth, 0.5),
                           withOpacity(colors.primary, h == 0 ? 0.16 : 0.09));
            for (const CalendarEventSummary& event : timedEventsOn(values.events, day, values.calendar))
                paintBlock(p, event, eventBlockRect(event, dayWidth, values.calendar, m).translated(left, 0), where);
            // A reminder for which no origin is given is left out.
            for (const ReminderSummary& reminder : scheduleDayReminders(values.reminders, day, values.calendar))
                if (const auto origin = reminderMarkerOrigin(reminder, values.calendar, m))
                    paintMarker(p, reminder, *origin + QPointF(left, 0), dayWidth, colors.orange);
            if (today) {
                if (const auto y = currentTimeOffset(now, day, values.calendar, m)) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(colors.red);
                    p.drawEllipse(QRectF(left - 3, *y, 7, 7));
                    p.fillRect(QRectF(left + 4, *y + 3, std::max(0.0, dayWidth - 7), 1), colors.red);
                }
            }
        }
        paintTimelineSeparators(p, *m_view, height());
    }

    // Shadow, fill and text are drawn in this order. The colours of fill and text come from the
    // same components of the event.
    void paintBlock(QPainter& p, const CalendarEventSummary& event, const QRectF& rect, const DateTextLocale& where)
    {
        const QColor fill = eventColor(event.colorComponents);
        const QColor text = eventTextColor(event.colorComponents);
        const QPainterPath shape = roundedRectPath(rect, 5);
        paintSoftShadow(p, shape, withOpacity(fill, 0.16), 2, QPointF(0, 1));
        p.fillPath(shape, fill);

        // The text is clipped to the rounded shape, so a low block cuts it off instead of letting
        // it run into the grid. Intersecting keeps the paint event's own clip, and the restore at
        // the end frees the next block from this one.
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        const QRectF label = rect.adjusted(6, 3, -6, -3);
        // The height decides the content: a tall block gets up to two title lines and the times, a
        // lower one a single title line.
        const bool detailed = rect.height() >= kEventBlockDetailHeight;
        const QFont titleFont = designFont(TextStyle::caption, QFont::DemiBold);
        const QFontMetricsF titleMetrics(titleFont);
        p.setFont(titleFont);
        p.setPen(text);
        double y = label.top();
        for (const QString& line : wrappedTextLines(event.title, titleFont, label.width(), detailed ? 2 : 1)) {
            p.drawText(QRectF(label.left(), y, label.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop, line);
            // The height moves on by the lines really used, so the times follow directly below a
            // title of one line as well as of two.
            y += titleMetrics.height();
        }
        if (detailed) {
            const QFont timeFont = designFont(TextStyle::caption2);
            const QFontMetricsF timeMetrics(timeFont);
            // These are the event's own start and end, not the hours the block covers in this
            // column.
            const QString times = formatDateTemplate(event.startDate, QStringLiteral("jm"), where) + QStringLiteral(" - ")
                                  + formatDateTemplate(event.endDate, QStringLiteral("jm"), where);
            p.setFont(timeFont);
            p.setPen(withOpacity(text, 0.8));
            p.drawText(QRectF(label.left(), y + 1, label.width(), timeMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                       timeMetrics.elidedText(times, Qt::ElideRight, std::max(0.0, label.width())));
        }
        p.restore();
    }

    void paintMarker(QPainter& p, const ReminderSummary& reminder, QPointF origin, double columnWidth, const QColor& orange)
    {
        const QFont symbolFont = designFont(TextStyle::caption2, QFont::Bold);
        const int symbolSize = symbolFont.pixelSize();
        const QFont titleFont = designFont(TextStyle::caption2, QFont::Medium);
        const QFontMetricsF titleMetrics(titleFont);
        // As wide as its content, but no wider than the column offers.
        const double room = std::max(0.0, columnWidth - 10 - symbolSize - 4);
        const QString title = titleMetrics.elidedText(reminder.title, Qt::ElideRight, room);
        const double width = 5 + symbolSize + 4 + titleMetrics.horizontalAdvance(title) + 5;
        const QRectF rect(origin.x(), origin.y(), width, kTimelineMarkerHeight);
        p.fillPath(roundedRectPath(rect, 4), withOpacity(orange, 0.12));
        p.drawPixmap(QPointF(rect.left() + 5, rect.center().y() - symbolSize / 2.0),
                     symbolPixmap(QStringLiteral("checkmark.circle"), symbolSize, orange, devicePixelRatioF()));
        p.setFont(titleFont);
        p.setPen(orange);
        // The rectangle reaches past the marker's right edge, which has no effect: the title is
        // already elided and is aligned left.
        p.drawText(QRectF(rect.left() + 5 + symbolSize + 4, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    }

    [[nodiscard]] qsizetype blockAt(QPointF point) const
    {
        const QList<Block> all = blocks();
        // The block drawn last lies on top.
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].rect.contains(point))
                return i;
        return -1;
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton ? blockAt(event->position()) : -1;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const qsizetype pressed = std::exchange(m_pressed, -1);
        // Looking the block up again covers both a pointer that moved away and values that were
        // replaced while the button was down.
        if (pressed < 0 || event->button() != Qt::LeftButton || blockAt(event->position()) != pressed)
            return;
        const auto& onSelect = m_view->values().onSelect;
        if (onSelect)
            onSelect(blocks()[pressed].event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A block is a button: its second click is one more press.
        m_pressed = blockAt(event->position());
        // The release that follows then selects the block again, so a double click on a block
        // never creates an event.
        if (m_pressed >= 0)
            return;
        const qsizetype column = timelineColumnAt(*m_view, event->position().x());
        if (column < 0)
            return;
        const CalendarTimelineValues& values = m_view->values();
        // The height gives the time and the column the day. Without a resulting date nothing is
        // created.
        const auto date = newEventDate(event->position().y(), values.days[column], values.calendar, values.metrics);
        if (date && values.onCreate)
            values.onCreate(*date);
    }

private:
    CalendarTimelineView* m_view;
    qsizetype m_pressed = -1;
};

} // namespace

// The parts are created before relayout(), which sets their heights and needs all of them except
// the divider, whose height is fixed.
CalendarTimelineView::CalendarTimelineView(CalendarTimelineValues values, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_clock(clock)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new TimelineHeaderRow(this);
    m_allDay = new TimelineAllDayRow(this);
    m_divider = new TimelineDivider(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An ever-present bar keeps the grid's width the same at all window heights; dayWidth() counts
    // on its space being taken.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The grid follows the viewport's width, while its fixed height keeps it scrollable.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new TimelineContent(this);
    // setWidget makes the scroll area the owner and switches the widget's background filling on,
    // so switching it off has to come afterwards.
    m_scroll->setWidget(m_content);
    // The page background shows through, as behind the rows above.
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_header);
    layout->addWidget(m_allDay);
    layout->addWidget(m_divider);
    layout->addWidget(m_scroll, 1);
    relayout();
}

// The new values must be in place before relayout(), which counts their all-day events for the row
// height.
void CalendarTimelineView::setValues(CalendarTimelineValues values)
{
    m_values = std::move(values);
    relayout();
}

// Sets the heights from metrics and events and asks for a repaint. The explicit updates are needed
// because an unchanged height triggers none, although events, days or column widths may have
// changed.
void CalendarTimelineView::relayout()
{
    m_header->setFixedHeight(int(std::ceil(m_values.metrics.dayHeaderHeight)));
    // Rounded up so that a fractional height, such as 43.5, becomes 44 and the last chip is not
    // cut.
    m_allDay->setFixedHeight(int(std::ceil(allDayRowHeight(mostAllDayChips(), m_values.metrics))));
    m_content->setFixedHeight(int(std::ceil(m_values.metrics.timelineHeight())));
    m_header->update();
    m_allDay->update();
    m_content->update();
}

// The rows above the grid span the full view, the grid only what the scroll bar leaves. Taking the
// bar off for all of them keeps headings and chips over their columns: a view of 815 with a bar of
// 15 shares out 800.
double CalendarTimelineView::dayWidth() const
{
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    return timelineDayWidth(std::max(0, width() - scrollBar), m_values.days.size(), m_values.metrics);
}

// All days share one row height, so the busiest day decides it. The count uses the same selection
// as chips(); without all-day events it is 0.
qsizetype CalendarTimelineView::mostAllDayChips() const
{
    qsizetype most = 0;
    for (const Date day : m_values.days)
        most = std::max(most, allDayEventsOn(m_values.events, day, m_values.calendar).size());
    return most;
}

bool CalendarTimelineView::isToday(Date day) const
{
    const QDate today = m_values.calendar.day(m_clock.now());
    // Two invalid dates compare equal in Qt, so without the validity test a day the calendar
    // cannot resolve could pass for today. Both sides are days in the calendar's zone.
    return today.isValid() && today == m_values.calendar.day(day);
}

void CalendarTimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Scrolling inside the show event would run before the scroll area has its final size.
    QMetaObject::invokeMethod(this, [this] { scrollToMidday(); }, Qt::QueuedConnection);
}

void CalendarTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The heights do not depend on the width; what matters here is the repaint with the new column
    // width.
    relayout();
}

void CalendarTimelineView::scrollToMidday()
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const double visible = m_scroll->viewport()->height();
    // Half of the hidden height puts the grid's middle in the middle of the viewport: 1440 high
    // with 600 visible scrolls to 420, so 720, or 12:00 at 60 per hour, is centred. For a viewport
    // taller than the grid the value is negative and the bar keeps it at its minimum.
    bar->setValue(int(std::lround((m_content->height() - visible) / 2)));
}

} // namespace pinwharf
