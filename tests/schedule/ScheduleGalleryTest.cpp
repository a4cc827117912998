// Pictures of the month grid and the timeline, light and dark, in Chinese and English, written for people to
// look at (PINWHARF_SCHEDULE_GALLERY_DIR) and probed where the layout fixes a colour.
#include "ScheduleTestSupport.h"

#include "platform/AppLanguage.h"
#include "support/PictureProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PageBackground.h"
#include "ui/schedule/CalendarTimelineView.h"
#include "ui/schedule/EventColor.h"
#include "ui/schedule/MonthCalendarView.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

using test::at;
using test::makeEvent;
using test::makeReminder;

// The environment variable wins over the compile-time path, so a run can send its pictures
// elsewhere without a rebuild. The folder is created on each call; mkpath also succeeds when it
// already exists.
QString scheduleGalleryDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR") ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                                                                         : QStringLiteral(PINWHARF_SCHEDULE_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

/// A page background of one scheme holding one view edge to edge.
class ScheduleStage : public QWidget {
public:
    // The stage takes ownership of `content`: adding it to the layout makes it a child widget, so
    // it is destroyed with the stage. The background is not in the layout, so it is sized by hand
    // and lowered to lie behind the content.
    ScheduleStage(ColorScheme scheme, QSize size, QWidget* content)
    {
        setPalette(designPalette(scheme));
        resize(size);
        auto* background = new PageBackground(this);
        background->resize(size);
        background->lower();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The month keeps its natural height at the top; the timeline fills the page.
        const bool month = dynamic_cast<MonthCalendarView*>(content) != nullptr;
        // With stretch 0 the month leaves the spare height to the stretch item added below it;
        // with stretch 1 the timeline takes all of it.
        layout->addWidget(content, month ? 0 : 1);
        if (month)
            layout->addStretch(1);
        show();
        // Handles the pending show, resize and layout events, so that callers can read frames and
        // grab a settled picture right after construction.
        QCoreApplication::processEvents();
    }
    QImage save(const QString& name)
    {
        // RGB32 drops the alpha channel, so probes compare opaque colours. The tests use widget
        // coordinates as pixel indexes, which match only at a device pixel ratio of 1.
        const QImage image = grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A failed write is reported here without stopping the function, so the image still
        // reaches the colour probes.
        EXPECT_TRUE(image.save(scheduleGalleryDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
        return image;
    }
};

struct GalleryLanguage {
    const char* raw;
    bool chinese;
    QString pick(const char* zh, const char* en) const { return QString::fromUtf8(chinese ? zh : en); }
};

// Switches the app-wide language for one scope. The destructor puts the old value back even when a
// failing ASSERT returns early from the test, so later tests don't inherit the language.
class LanguageScope {
public:
    // The initialiser reads the current language before the body overwrites it; the restore
    // depends on that order.
    explicit LanguageScope(const char* raw) : m_saved(AppLanguage::current().rawValue()) { AppLanguage::save(QString::fromLatin1(raw)); }
    ~LanguageScope() { AppLanguage::save(m_saved); }

private:
    QString m_saved;
};

// Components are red, green and blue from 0 to 1. Scene events with an empty list instead get the
// default colour of `eventColor({})`.
const QList<FiniteDouble> kYellow = {1.0, 0.9, 0.2};
const QList<FiniteDouble> kRed = {1.0, 0.23, 0.19};
const QList<FiniteDouble> kGreen = {0.2, 0.78, 0.35};
const QList<FiniteDouble> kPurple = {0.69, 0.32, 0.87};

/// A June with today on Wednesday the 17th at 15:15, which puts the time line on whole pixels.
struct GalleryScene {
    ZonedCalendar calendar = test::shanghai();
    QDate today{2026, 6, 17};
    // Built from `calendar` and `today`, so it must stay declared after both. At 64 points an
    // hour, 15:15 lies at 15 * 64 + 16 = 976.
    Date now = at(calendar, today, 15, 15);

    // Ids and times are the same in both languages; only titles change. All-day ends are
    // exclusive, so "offsite" covers the 12th to the 15th. The tests below lean on this data:
    // three all-day events on the 17th, two events at the same hour on the 16th, and five events
    // on the 24th. Adding or reordering entries there can change what they expect.
    QList<CalendarEventSummary> events(const GalleryLanguage& l) const
    {
        const ZonedCalendar& c = calendar;
        return {
            makeEvent("offsite", at(c, {2026, 6, 12}), at(c, {2026, 6, 16}), true, kGreen, l.pick("团队外出", "Team offsite")),
            makeEvent("review", at(c, {2026, 6, 16}, 10), at(c, {2026, 6, 16}, 11), false, kPurple, l.pick("季度复盘", "Quarterly review")),
            makeEvent("review2", at(c, {2026, 6, 16}, 10), at(c, {2026, 6, 16}, 11), false, {}, l.pick("产品评审会议", "Product design critique")),
            makeEvent("coffee", at(c, {2026, 6, 16}, 15), at(c, {2026, 6, 16}, 15, 10), false, kYellow, l.pick("咖啡", "Coffee")),
            makeEvent("holiday", at(c, {2026, 6, 17}), at(c, {2026, 6, 18}), true, kRed, l.pick("端午节", "Dragon Boat Festival")),
            makeEvent("trip", at(c, {2026, 6, 17}), at(c, {2026, 6, 20}), true, kYellow, l.pick("上海出差", "Trip to Shanghai")),
            makeEvent("launch", at(c, {2026, 6, 17}), at(c, {2026, 6, 18}), true, {}, l.pick("版本发布", "Release day")),
            makeEvent("standup", at(c, {2026, 6, 17}, 9, 30), at(c, {2026, 6, 17}, 9, 45), false, {}, l.pick("站会", "Stand-up")),
            makeEvent("lunch", at(c, {2026, 6, 17}, 12), at(c, {2026, 6, 17}, 13, 30), false, kGreen, l.pick("和小林吃午饭", "Lunch with Lin")),
            makeEvent("focus", at(c, {2026, 6, 17}, 14), at(c, {2026, 6, 17}, 17), false, kPurple, l.pick("专注写作", "Deep work: writing")),
            makeEvent("late", at(c, {2026, 6, 21}, 23), at(c, {2026, 6, 22}, 1), false, kRed, l.pick("夜间发布", "Night deploy")),
            makeEvent("m1", at(c, {2026, 6, 24}, 8), at(c, {2026, 6, 24}, 9), false, {}, l.pick("晨跑", "Morning run")),
            makeEvent("m2", at(c, {2026, 6, 24}, 10), at(c, {2026, 6, 24}, 11), false, kPurple, l.pick("设计评审", "Design review")),
            makeEvent("m3", at(c, {2026, 6, 24}, 13), at(c, {2026, 6, 24}, 14), false, kGreen, l.pick("客户电话", "Client call")),
            makeEvent("m4", at(c, {2026, 6, 24}, 15), at(c, {2026, 6, 24}, 16), false, kYellow, l.pick("一对一", "One-on-one")),
            makeEvent("m5", at(c, {2026, 6, 24}, 17), at(c, {2026, 6, 24}, 18), false, {}, l.pick("读书会", "Book club")),
            makeEvent("july", at(c, {2026, 7, 2}, 19), at(c, {2026, 7, 2}, 21), false, kRed, l.pick("音乐会", "Concert")),
        };
    }
    // "book" falls on the crowded 24th, so that month cell has to share its lines between events
    // and a reminder.
    QList<ReminderSummary> reminders(const GalleryLanguage& l) const
    {
        return {
            makeReminder("rent", at(calendar, {2026, 6, 17}, 18), l.pick("交房租", "Pay the rent")),
            makeReminder("call", at(calendar, {2026, 6, 18}, 14, 30), l.pick("给妈妈打电话", "Call Mum")),
            makeReminder("book", at(calendar, {2026, 6, 24}, 20), l.pick("还书", "Return the library book")),
        };
    }
    // Monday 15 to Sunday 21 June, so `today` is at index 2. The day number is a plain sum, which
    // works because the week stays inside June.
    QList<Date> week() const
    {
        QList<Date> days;
        for (int i = 0; i < 7; ++i)
            days << at(calendar, {2026, 6, 15 + i});
        return days;
    }
};

// `raw` is both the language to save and part of the picture's file name, while `chinese` picks
// the titles; the two have to agree in each row.
const GalleryLanguage kGalleryLanguages[] = {{"zh-Hans", true}, {"en", false}};
const ColorScheme kGallerySchemes[] = {ColorScheme::light, ColorScheme::dark};
QString schemeName(ColorScheme s) { return s == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"); }

TEST(ScheduleGallery, MonthWithEventsAcrossWeeks)
{
    const GalleryScene scene;
    for (const GalleryLanguage& language : kGalleryLanguages) {
        LanguageScope scope(language.raw);
        for (ColorScheme scheme : kGallerySchemes) {
            SCOPED_TRACE(std::string(language.raw) + " " + schemeName(scheme).toStdString());
            ManualClock clock(scene.now);
            MonthCalendarValues values;
            values.calendar = scene.calendar;
            values.anchorDate = scene.now;
            values.events = scene.events(language);
            values.reminders = scene.reminders(language);
            // The stage becomes the owner of this view. `clock` is declared before the stage and
            // therefore outlives the view that was given it.
            auto* view = new MonthCalendarView(values, clock);
            ScheduleStage stage(scheme, {980, 720}, view);
            const QImage image = stage.save(QStringLiteral("month-%1-%2").arg(QString::fromLatin1(language.raw), schemeName(scheme)));
            const SchemeColors& colors = schemeColors(scheme);

            // Holds the address of an element in the view's cell list, so it is valid only while
            // that list stays alive and unchanged.
            const MonthCalendarView::CellFrame* today = nullptr;
            for (const auto& cell : view->frames().cells) {
                if (cell.isToday)
                    today = &cell;
            }
            ASSERT_TRUE(today);
            // Cell frames are in the view's coordinates but the picture is in the stage's; this
            // offset converts one to the other.
            const QPoint offset = view->pos();
            // Today's number sits on a red circle; the rim of the circle is clear of the digits.
            EXPECT_TRUE(test::colorNear(image.pixelColor(today->dayNumber.toRect().translated(offset).center() + QPoint(0, 9)),
                                        colors.red, 12));
            // Day 24 lists four event lines and a reminder: three events, then the reminder.
            for (const auto& cell : view->frames().cells)
                if (scene.calendar.day(cell.day) == QDate(2026, 6, 24)) {
                    // The scene has five events on this day. Once a reminder is due, the cell
                    // leaves room for only three of them.
                    EXPECT_EQ(cell.eventLines.size(), 3);
                    EXPECT_EQ(cell.reminderLines.size(), 1);
                }
        }
    }
}

/// The timeline in `days`, shown and scrolled to midday, with its picture.
struct TimelineShot {
    // Not owned by the shot: the view belongs to its stage, which is already scheduled for
    // deletion when the caller receives this.
    CalendarTimelineView* view;
    QImage image;
    // Top left corner of the scrolled content in picture coordinates. It moves with the scroll
    // position, so y can be negative.
    QPoint contentOrigin;
};

TimelineShot shootTimeline(const GalleryScene& scene, const GalleryLanguage& language, ColorScheme scheme,
                           QList<Date> days, QSize size, const QString& name, Clock& clock)
{
    CalendarTimelineValues values;
    values.calendar = scene.calendar;
    values.days = std::move(days);
    values.events = scene.events(language);
    values.reminders = scene.reminders(language);
    auto* view = new CalendarTimelineView(values, clock);
    auto* stage = new ScheduleStage(scheme, size, view);
    // A second pass lets work that was queued during the stage's own event pass run before the
    // picture is taken.
    QCoreApplication::processEvents();
    const QImage image = stage->save(name);
    // Mapped while the stage still has the scroll position of the picture; otherwise the probes
    // would miss their rows.
    const QPoint origin = view->timelineContent()->mapTo(stage, QPoint(0, 0));
    stage->hide();
    // Deletion is deferred, so the caller can still ask `view` for sizes, but must not use it once
    // the deferred deletion has run.
    stage->deleteLater();
    return {view, image, origin};
}

TEST(ScheduleGallery, WeekWithAllDayChipsAndOverlappingBlocks)
{
    const GalleryScene scene;
    for (const GalleryLanguage& language : kGalleryLanguages) {
        LanguageScope scope(language.raw);
        for (ColorScheme scheme : kGallerySchemes) {
            SCOPED_TRACE(std::string(language.raw) + " " + schemeName(scheme).toStdString());
            ManualClock clock(scene.now);
            const TimelineShot shot =
                shootTimeline(scene, language, scheme, scene.week(), {1100, 760},
                              QStringLiteral("week-%1-%2").arg(QString::fromLatin1(language.raw), schemeName(scheme)), clock);
            // Wednesday has three all-day events, the most a day shows, and the fullest day sets
            // the height of the row.
            EXPECT_EQ(shot.view->allDayRow()->height(), 72);
            // The probe below starts after the 56-point hour column, crosses Monday and Tuesday
            // and steps back 10, which lands inside Tuesday's block. Its y of 640 + 55 = 695 is
            // near the bottom of the 10:00 to 11:00 block, which ends at 704.
            const double dayWidth = shot.view->dayWidth();
            // The second of two overlapping 10:00 blocks on Tuesday covers the first: its default blue shows.
            const QPoint block = shot.contentOrigin + QPoint(int(56 + dayWidth + dayWidth - 10), 10 * 64 + 55);
            // "review" is purple and "review2" has no colour of its own, so this fails if the
            // drawing order of the two is swapped.
            EXPECT_TRUE(test::colorNear(shot.image.pixelColor(block), eventColor({}), 3));
            // Wednesday is today: the red line crosses its column at 15:15, not Thursday's.
            const int lineY = shot.contentOrigin.y() + (15 * 64 + 16) + 3;
            const QColor red = schemeColors(scheme).red;
            // Columns count from 0, so 2.5 widths is the middle of Wednesday and 3.5 the middle of
            // Thursday.
            EXPECT_TRUE(test::colorNear(shot.image.pixelColor(int(shot.contentOrigin.x() + 56 + 2.5 * dayWidth), lineY), red, 40));
            EXPECT_FALSE(test::colorNear(shot.image.pixelColor(int(shot.contentOrigin.x() + 56 + 3.5 * dayWidth), lineY), red, 40));
        }
    }
}

TEST(ScheduleGallery, DayWithTodaysTimeLine)
{
    const GalleryScene scene;
    for (const GalleryLanguage& language : kGalleryLanguages) {
        LanguageScope scope(language.raw);
        for (ColorScheme scheme : kGallerySchemes) {
            SCOPED_TRACE(std::string(language.raw) + " " + schemeName(scheme).toStdString());
            ManualClock clock(scene.now);
            const TimelineShot shot =
                shootTimeline(scene, language, scheme, {at(scene.calendar, scene.today)}, {640, 760},
                              QStringLiteral("day-%1-%2").arg(QString::fromLatin1(language.raw), schemeName(scheme)), clock);
            const QColor red = schemeColors(scheme).red;
            // The dot of the time line sits 3 points into the hour-label column.
            const int lineY = shot.contentOrigin.y() + (15 * 64 + 16) + 3;
            // The day column starts at x = 56, so a red pixel at 55 can only come from the part of
            // the marker that reaches left of it.
            EXPECT_TRUE(test::colorNear(shot.image.pixelColor(shot.contentOrigin.x() + 55, lineY), red, 40));
            // The focus block (14:00-17:00) is drawn under the line; the line runs across it to the column's end.
            EXPECT_TRUE(test::colorNear(shot.image.pixelColor(shot.contentOrigin.x() + 56 + int(shot.view->dayWidth()) - 8, lineY), red, 40));
        }
    }
}

} // namespace
} // namespace pinwharf
