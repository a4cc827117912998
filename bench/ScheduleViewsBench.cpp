// The schedule views recompute everything on each paint: date texts, the per-cell filters, a whole frame.
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "ui/design/DesignSystem.h"
#include "ui/schedule/CalendarTimelineView.h"
#include "ui/schedule/MonthCalendarView.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace pinwharf;

namespace {

// Built first in each benchmark here, so the language and folders are settled before a view or a
// date text is made. The folder goes when the benchmark returns; the environment variables belong
// to the process and stay until the next home sets them.
struct ScheduleBenchHome {
    QTemporaryDir dir;
    ScheduleBenchHome()
    {
        // Both variables are set before the language is saved, so that what resolves the XDG
        // folders lands in the temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        AppLanguage::save(QStringLiteral("zh-Hans"));
    }
};

const ZonedCalendar& benchCalendar()
{
    // Built on the first call and shared by reference afterwards, so the zone is set up once for
    // all benchmarks.
    static const ZonedCalendar calendar("Asia/Shanghai");
    return calendar;
}

/// `count` events spread over the six weeks of June 2026's grid, a fifth of them all-day.
QList<CalendarEventSummary> benchEvents(int count)
{
    QList<CalendarEventSummary> events;
    const QDate first(2026, 6, 1);
    for (int i = 0; i < count; ++i) {
        CalendarEventSummary e;
        e.id = QString::number(i);
        e.title = QStringLiteral("日程 %1").arg(i);
        // The days wrap after 42, from 1 June to 12 July: 400 events put ten on each of the first
        // 22 days and nine on the others.
        const QDate day = first.addDays(i % 42);
        e.isAllDay = i % 5 == 0;
        // Timed events start on the hour from 8 to 19; event 13 runs from 9:00 to 10:00 on 14
        // June. The result is dereferenced unchecked, which holds because Shanghai has no clock
        // changes in 2026, so each of these hours exists.
        e.startDate = *benchCalendar().moment(day, e.isAllDay ? 0 : 8 + i % 12, 0);
        e.endDate = e.startDate + (e.isAllDay ? 86400.0 : 3600.0);
        e.colorComponents = {0.2 + (i % 5) / 10.0, 0.5, 0.8};
        events.append(e);
    }
    return events;
}

void BM_FormatDateTemplate(benchmark::State& state)
{
    ScheduleBenchHome home;
    const Date date = *benchCalendar().moment({2026, 6, 17}, 14, 30);
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDateTemplate(date, QStringLiteral("jm")));
}
BENCHMARK(BM_FormatDateTemplate);

void BM_MonthFrames(benchmark::State& state)
{
    ScheduleBenchHome home;
    ManualClock clock(*benchCalendar().moment({2026, 6, 17}, 12, 0));
    MonthCalendarValues values;
    values.calendar = benchCalendar();
    values.anchorDate = clock.now();
    values.events = benchEvents(int(state.range(0)));
    MonthCalendarView view(values, clock);
    // Only the height is asked for, at the width BM_MonthPaint uses, so layout can be told apart
    // from painting.
    for (auto _ : state)
        benchmark::DoNotOptimize(view.heightForWidth(980));
}
BENCHMARK(BM_MonthFrames)->Arg(50)->Arg(400);

template <class View>
void paintScheduleView(benchmark::State& state, View& view, QSize size)
{
    // Palette, size and image are set once, outside the timing; the loop holds only what a frame
    // repeats.
    view.setPalette(designPalette(ColorScheme::light));
    view.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Wipes the last frame so that each starts from the same pixels; the fill counts in the
        // time.
        image.fill(Qt::white);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_MonthPaint(benchmark::State& state)
{
    ScheduleBenchHome home;
    ManualClock clock(*benchCalendar().moment({2026, 6, 17}, 12, 0));
    MonthCalendarValues values;
    values.calendar = benchCalendar();
    values.anchorDate = clock.now();
    values.events = benchEvents(int(state.range(0)));
    MonthCalendarView view(values, clock);
    paintScheduleView(state, view, {980, 720});
}
BENCHMARK(BM_MonthPaint)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_WeekPaint(benchmark::State& state)
{
    ScheduleBenchHome home;
    ManualClock clock(*benchCalendar().moment({2026, 6, 17}, 12, 0));
    CalendarTimelineValues values;
    values.calendar = benchCalendar();
    // Monday 15 to Sunday 21 June, with the clock's day inside. Of 50 events 7 fall in this week,
    // of 400 events 70.
    for (int i = 0; i < 7; ++i)
        values.days << *benchCalendar().startOfDay(QDate(2026, 6, 15).addDays(i));
    values.events = benchEvents(int(state.range(0)));
    CalendarTimelineView view(values, clock);
    paintScheduleView(state, view, {1100, 760});
}
BENCHMARK(BM_WeekPaint)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
