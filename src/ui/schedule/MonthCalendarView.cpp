/*
 * Draws a month of day cells under weekday headers and turns mouse input into the callbacks held
 * in its values. `computeFrames` works out geometry and cell contents together, and painting, hit
 * testing and line texts read the cached result, so drawing and clicking use the same rectangles.
 * New values, a resize, a font or palette change and each paint drop the cache; the next reader
 * rebuilds it. A click needs press and release on the same target, and a click on a cell's free
 * area also waits on a clock timer that a double click can cancel.
 */
#include "ui/schedule/MonthCalendarView.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/PageBackground.h"
#include "ui/design/WrappedText.h"
#include "ui/schedule/EventColor.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr double kMonthCellPadding = 5;
constexpr double kMonthCellMinimumHeight = 92;
constexpr double kMonthDayNumberSize = 24;
constexpr double kMonthLineSpacing = 3;
constexpr double kMonthHeaderPadding = 5;
constexpr double kMonthDotSize = 5;
constexpr double kMonthLineGap = 4;
constexpr int kMonthReminderSymbolSize = 8;

double monthLineHeight()
{
    // Rounded up to a whole unit; row heights and line rectangles both use this value, so the
    // lines fit the height reserved for them.
    return std::ceil(QFontMetricsF(designFont(TextStyle::caption2)).height());
}

DateTextLocale monthDateLocale(const ZonedCalendar& calendar)
{
    return DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()};
}

/// "time title" on a line of `width`, elided; where the time would take more than half the line (a narrow column,
/// a long time form such as "오전 9:30"), the title alone, so that the line never shows only the time.
QString monthLineText(const QString& time, const QString& title, qreal width)
{
    const QFont font = designFont(TextStyle::caption2);
    const QString timed = time + QChar(u' ') + title;
    if (!time.isEmpty() && textAdvanceUpTo(timed, font, width) > width
        && QFontMetricsF(font).horizontalAdvance(time + QChar(u' ')) > width / 2)
        return elidedTextLine(title, font, width);
    return elidedTextLine(timed, font, width);
}

} // namespace

MonthCalendarView::MonthCalendarView(MonthCalendarValues values, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_clock(clock)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask `heightForWidth`, and the rows would not get the
    // height their lines need at the given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MonthCalendarView::~MonthCalendarView()
{
    // The timer's callback captures `this`, so it must not run once the view is gone.
    m_pendingTimer.cancel();
}

void MonthCalendarView::setValues(MonthCalendarValues values)
{
    // A pending cell click survives the change: it is kept as a date, not an index, and calls
    // whichever `onSelectDate` is set when it fires.
    m_values = std::move(values);
    invalidate();
}

void MonthCalendarView::invalidate()
{
    m_frames.reset();
    // A press is stored as cell and line indices, which could name a different event after the
    // change, so it is dropped.
    m_pressed = {};
    // The number of lines per cell may have changed and with it the height, so the parent layout
    // has to ask again.
    updateGeometry();
    update();
}

const MonthCalendarView::Frames& MonthCalendarView::frames() const
{
    // Built on first use after a reset. The returned reference is valid only until the next reset,
    // so code that runs a callback must first copy what it needs.
    if (!m_frames)
        m_frames = computeFrames(width());
    return *m_frames;
}

MonthCalendarView::Frames MonthCalendarView::computeFrames(double width) const
{
    Frames frames;
    const QList<Date> days = monthGridDays(m_values.anchorDate, m_values.calendar);
    const QList<MonthColumnFrame> columns = monthColumnFrames(m_values.columns, width);
    // With no days or no columns the frames stay empty with height 0; this also keeps `perRow`
    // below from being 0, which would never advance the row loop.
    if (days.isEmpty() || columns.isEmpty())
        return frames;

    const double headerHeight = std::ceil(QFontMetricsF(designFont(TextStyle::caption)).height()) + 2 * kMonthHeaderPadding;
    const double lineHeight = monthLineHeight();
    const QDate today = m_values.calendar.day(m_clock.now());
    const qsizetype perRow = columns.size();
    const DateTextLocale where = monthDateLocale(m_values.calendar);
    const QFontMetricsF numberMetrics(designFont(TextStyle::caption));
    const QFontMetricsF todayMetrics(designFont(TextStyle::caption, QFont::Bold));

    // One flow of children, row by row: the seven weekday headers, then a cell for each day. With the
    // standard seven columns the headers form the first row and every further row is one week.
    const qsizetype headerCount = std::min<qsizetype>(7, days.size());
    // The standard grid has 7 + 42 = 49 items, so seven rows. With five columns, the second row
    // would hold the last two headers and the first three days.
    const qsizetype itemCount = headerCount + days.size();
    double y = 0;
    for (qsizetype rowStart = 0; rowStart < itemCount; rowStart += perRow) {
        const qsizetype rowEnd = std::min(itemCount, rowStart + perRow);
        // Each row takes two passes: the first fills the cells and finds the tallest, the second
        // places them, since every cell in a row shares that height.
        double rowHeight = 0;
        QList<CellFrame> row;
        for (qsizetype item = rowStart; item < rowEnd; ++item) {
            if (item < headerCount) {
                rowHeight = std::max(rowHeight, headerHeight);
                continue;
            }
            const Date day = days[item - headerCount];
            CellFrame cell;
            cell.day = day;
            cell.inShownMonth = isInShownMonth(day, m_values.anchorDate, m_values.calendar);
            // An invalid `today` would equal any other invalid date, so it is ruled out first.
            cell.isToday = today.isValid() && m_values.calendar.day(day) == today;
            cell.content = MonthCellContent::of(m_values.events, m_values.reminders, day, m_values.calendar);
            const qsizetype lines = cell.content.events.size() + cell.content.reminders.size();
            // With a line height of 14, three lines need 10 + 24 + 3 × 17 = 85 and the minimum of
            // 92 wins; four lines need 102 and stretch the whole row.
            rowHeight = std::max({rowHeight, kMonthCellMinimumHeight,
                                  2 * kMonthCellPadding + kMonthDayNumberSize + double(lines) * (kMonthLineSpacing + lineHeight)});
            row.append(cell);
        }
        // Counts cells only, because `row` leaves out any headers that share the row.
        qsizetype next = 0;
        for (qsizetype item = rowStart; item < rowEnd; ++item) {
            const MonthColumnFrame& column = columns[item - rowStart];
            if (item < headerCount) {
                frames.headers.append(QRectF(column.x, y, column.width, headerHeight));
                // The first seven grid days serve as samples for the weekday names, so the headers
                // begin with the calendar's first weekday as the cells do.
                frames.headerDays.append(days[item]);
                continue;
            }
            CellFrame& cell = row[next++];
            cell.cell = QRectF(column.x, y, column.width, rowHeight);
            const QRectF inner = cell.cell.adjusted(kMonthCellPadding, kMonthCellPadding, -kMonthCellPadding, -kMonthCellPadding);
            // Where the day's text ("17日") is wider than the frame, the frame grows to hold it.
            const QString number = formatDateTemplate(cell.day, QStringLiteral("d"), where);
            const double numberWidth = (cell.isToday ? todayMetrics : numberMetrics).horizontalAdvance(number) + 6;
            // Never narrower than 24: a number 12 wide keeps 24, while one 21.4 wide gives 27.4
            // with its margin and is rounded up to 28. The bold metrics are used for today because
            // it is painted bold.
            cell.dayNumber = QRectF(inner.left(), inner.top(), std::max(kMonthDayNumberSize, std::ceil(numberWidth)),
                                    kMonthDayNumberSize);
            double lineY = inner.top() + kMonthDayNumberSize;
            for (qsizetype e = 0; e < cell.content.events.size(); ++e) {
                lineY += kMonthLineSpacing;
                cell.eventLines.append(QRectF(inner.left(), lineY, std::max(0.0, inner.width()), lineHeight));
                lineY += lineHeight;
            }
            // `lineY` carries on from the events, so reminders sit directly below them with the
            // same spacing.
            for (qsizetype r = 0; r < cell.content.reminders.size(); ++r) {
                lineY += kMonthLineSpacing;
                cell.reminderLines.append(QRectF(inner.left(), lineY, std::max(0.0, inner.width()), lineHeight));
                lineY += lineHeight;
            }
            frames.cells.append(cell);
        }
        y += rowHeight;
    }
    frames.height = y;
    return frames;
}

QSize MonthCalendarView::sizeHint() const
{
    return QSize(700, heightForWidth(700));
}

QSize MonthCalendarView::minimumSizeHint() const
{
    double minimum = 0;
    for (const MonthGridColumn& column : m_values.columns)
        minimum += column.minimumWidth + column.spacing;
    return QSize(int(std::ceil(minimum)), heightForWidth(int(std::ceil(minimum))));
}

int MonthCalendarView::heightForWidth(int width) const
{
    // Computed afresh and not cached, because a layout may ask about widths other than the current
    // one. The month's contents count too, so the cost is that of a full layout.
    return int(std::ceil(computeFrames(width).height));
}

void MonthCalendarView::resizeEvent(QResizeEvent* event)
{
    // Column edges, and through them the line widths, depend on the widget's width.
    m_frames.reset();
    QWidget::resizeEvent(event);
}

double MonthCalendarView::headerOffset() const
{
    // When the view has been moved up inside its parent, `y()` is negative: at -120 the header is
    // drawn 120 down, level with the parent's top edge. At 0 or below the top it stays in its own
    // place.
    return std::max(0, -y());
}

void MonthCalendarView::moveEvent(QMoveEvent* event)
{
    // A scroll moves the view: the header is drawn anew where it stays.
    QWidget::moveEvent(event);
    update();
}

void MonthCalendarView::changeEvent(QEvent* event)
{
    // A new font alters line heights and text widths, so a repaint alone would not be enough; the
    // height must be asked for again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        invalidate();
    QWidget::changeEvent(event);
}

void MonthCalendarView::paintEvent(QPaintEvent*)
{
    // Today may have changed since the last paint.
    m_frames.reset();
    const Frames& f = frames();
    const SchemeColors& colors = schemeColors(this);
    const DateTextLocale where = monthDateLocale(m_values.calendar);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QFont caption = designFont(TextStyle::caption);
    const QFont captionBold = designFont(TextStyle::caption, QFont::Bold);
    const QFont caption2 = designFont(TextStyle::caption2);

    for (qsizetype c = 0; c < f.cells.size(); ++c) {
        const CellFrame& cell = f.cells[c];
        if (!cell.inShownMonth)
            p.fillRect(cell.cell, withOpacity(colors.primary, 0.025));
        p.setPen(QPen(withOpacity(colors.primary, 0.1), 0.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the 0.5 wide border lies wholly inside the cell.
        p.drawRect(cell.cell.adjusted(0.25, 0.25, -0.25, -0.25));

        // The day number: white and bold on a red circle for today, in or outside the shown month.
        if (cell.isToday) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.red);
            p.drawPath(capsulePath(cell.dayNumber));
        }
        p.setFont(cell.isToday ? captionBold : caption);
        p.setPen(cell.isToday ? QColor(Qt::white)
                              : (cell.inShownMonth ? colors.primary : withOpacity(colors.secondary, 0.55)));
        p.drawText(cell.dayNumber, Qt::AlignCenter, formatDateTemplate(cell.day, QStringLiteral("d"), where));

        p.setFont(caption2);
        for (qsizetype i = 0; i < cell.eventLines.size(); ++i) {
            const CalendarEventSummary& event = cell.content.events[i];
            const QRectF line = cell.eventLines[i];
            p.setPen(Qt::NoPen);
            p.setBrush(eventColor(event.colorComponents));
            p.drawEllipse(QRectF(line.left(), line.center().y() - kMonthDotSize / 2, kMonthDotSize, kMonthDotSize));
            // Text starts 5 + 4 = 9 after the line's left edge; `eventLineText` subtracts the same
            // 9 when eliding, so the two must change together.
            const QRectF textRect = line.adjusted(kMonthDotSize + kMonthLineGap, 0, 0, 0);
            p.setPen(colors.primary);
            // `eventLineText` reads the cache filled at the start of this paint, so `c` and `i`
            // name the same cell and line there.
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, eventLineText(c, i));
        }
        for (qsizetype i = 0; i < cell.reminderLines.size(); ++i) {
            const ReminderSummary& reminder = cell.content.reminders[i];
            const QRectF line = cell.reminderLines[i];
            const QPixmap symbol = symbolPixmap(QStringLiteral("checkmark.circle"), kMonthReminderSymbolSize,
                                                colors.orange, devicePixelRatioF());
            p.drawPixmap(QPointF(line.left(), line.center().y() - kMonthReminderSymbolSize / 2.0), symbol);
            const QString time = reminder.dueDate ? formatDateTemplate(*reminder.dueDate, QStringLiteral("jm"), where) : QString();
            const QRectF textRect = line.adjusted(kMonthReminderSymbolSize + kMonthLineGap, 0, 0, 0);
            p.setPen(colors.primary);
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                       monthLineText(time, reminder.title, std::max(0.0, textRect.width())));
        }
    }

    // The header last, over the cells that scrolled under it, on the page's own background.
    const double offset = headerOffset();
    // The band covers the cells only while the header is displaced; at offset 0 it has a row of
    // its own and nothing lies beneath it.
    if (offset > 0 && !f.headers.isEmpty()) {
        const QRectF band(0, offset, width(), f.headers.first().height());
        paintPageBackgroundBehind(p, *this, band);
        p.setPen(QPen(withOpacity(colors.primary, 0.1), 0.5));
        p.drawLine(band.bottomLeft(), band.bottomRight());
    }
    p.setFont(caption);
    p.setPen(colors.secondary);
    for (qsizetype i = 0; i < f.headers.size(); ++i)
        p.drawText(f.headers[i].translated(0, offset), Qt::AlignCenter,
                   formatDateTemplate(f.headerDays[i], QStringLiteral("EEE"), where));
}

QString MonthCalendarView::eventLineText(qsizetype cell, qsizetype line) const
{
    const CellFrame& frame = frames().cells.at(cell);
    const CalendarEventSummary& event = frame.content.events.at(line);
    // Held at 0 because a narrow column can leave less than the dot and gap need.
    const double width = std::max(0.0, frame.eventLines.at(line).width() - kMonthDotSize - kMonthLineGap);
    if (event.isAllDay)
        return elidedTextLine(event.title, designFont(TextStyle::caption2), width);
    // The start time is shown even on later days of an event that spans several.
    return monthLineText(formatDateTemplate(event.startDate, QStringLiteral("jm"), monthDateLocale(m_values.calendar)),
                         event.title, width);
}

MonthCalendarView::Hit MonthCalendarView::hitAt(QPointF point) const
{
    // The blocked strip moves with `headerOffset`, matching where the header is painted, so a
    // click on it never reaches the cell hidden below.
    const Frames& f = frames();
    // The header lies over the cells scrolled under it.
    if (!f.headers.isEmpty() && point.y() < headerOffset() + f.headers.first().height())
        return {};
    for (qsizetype i = 0; i < f.cells.size(); ++i) {
        const CellFrame& cell = f.cells[i];
        if (!cell.cell.contains(point))
            continue;
        // Tested from the most specific target to the least: the number, then the event lines,
        // then the cell that contains them both. Testing the cell first would swallow the other
        // two.
        if (cell.dayNumber.contains(point))
            return {HitKind::dayNumber, i, -1};
        for (qsizetype line = 0; line < cell.eventLines.size(); ++line)
            if (cell.eventLines[line].contains(point))
                return {HitKind::eventLine, i, line};
        // Reminder lines have no action of their own: they belong to the cell.
        return {HitKind::cell, i, -1};
    }
    return {};
}

void MonthCalendarView::mousePressEvent(QMouseEvent* event)
{
    // A press with another button clears a left press still in progress, so that one no longer
    // counts as a click.
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->position()) : Hit{};
}

void MonthCalendarView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is taken out before anything else, so it acts at most once. Releasing on another
    // target, such as the next event line, cancels the click.
    const Hit pressed = std::exchange(m_pressed, Hit{});
    if (event->button() != Qt::LeftButton || pressed.kind == HitKind::none || hitAt(event->position()) != pressed)
        return;
    // A copy, because a callback may set new values and so reset the frames while the cell is
    // still in use.
    const CellFrame cell = frames().cells[pressed.cell];
    switch (pressed.kind) {
    case HitKind::dayNumber:
        if (m_values.onSelectDate)
            m_values.onSelectDate(cell.day);
        break;
    case HitKind::eventLine:
        if (m_values.onSelect)
            m_values.onSelect(cell.content.events[pressed.line]);
        break;
    case HitKind::cell: {
        // A single click counts only once no second click can make it a double click.
        firePendingSelect();
        // An earlier click still waiting was delivered just before, so quick clicks on two cells
        // select both days in order.
        m_pendingDay = cell.day;
        // The style hint is in milliseconds and `schedule` is given seconds: 400 becomes 0.4.
        const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        m_pendingTimer = m_clock.schedule(interval, this, [this] {
            // The day is cleared before the callback runs, so nothing the callback does can
            // deliver it again.
            const auto day = std::exchange(m_pendingDay, std::nullopt);
            if (day && m_values.onSelectDate)
                m_values.onSelectDate(*day);
        });
        break;
    }
    case HitKind::none: break;
    }
}

void MonthCalendarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(event->position());
    if (hit.kind != HitKind::cell) {
        // The number and the event lines are buttons: the second click is one more press.
        m_pressed = hit;
        return;
    }
    // The release that ends a double click then finds no press and does not start another pending
    // selection.
    m_pressed = {};
    const Date day = frames().cells[hit.cell].day;
    // The first click of a double click on this cell is discarded, so only `onCreate` runs. A
    // click waiting on another day is a separate one and is delivered before the creation.
    if (m_pendingDay == day) {
        m_pendingTimer.cancel();
        m_pendingDay.reset();
    } else {
        firePendingSelect();
    }
    if (m_values.onCreate)
        m_values.onCreate(day);
}

void MonthCalendarView::firePendingSelect()
{
    m_pendingTimer.cancel();
    // With nothing pending this yields an empty day and no call, so callers need not check first.
    const auto day = std::exchange(m_pendingDay, std::nullopt);
    if (day && m_values.onSelectDate)
        m_values.onSelectDate(*day);
}

} // namespace pinwharf
