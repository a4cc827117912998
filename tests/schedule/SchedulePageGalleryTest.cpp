// Pictures of the whole schedule page in week and day mode and of the event editor, for people to look at
// (PINWHARF_SCHEDULE_GALLERY_DIR), with a probe that the editor sheet keeps its width.
#include "SchedulePageFixture.h"

#include "ui/design/DesignSystem.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/ScheduleView.h"

#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace pinwharf::test {
namespace {

// The environment variable, read at run time, wins over the directory compiled in through the
// macro. mkpath creates missing parents and succeeds when the folder is already there, so it can
// run before each picture.
QString schedulePageGalleryDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR") ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                                                                         : QStringLiteral(PINWHARF_SCHEDULE_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Returns false when the image can't be written, which the callers turn into a test failure. The
// wait's condition can't come true, so the call just keeps the event loop running until its limit,
// and its result is ignored.
bool savePicture(QWidget& widget, const QString& name)
{
    // Queued work first: the timeline centres midday after it comes on screen.
    waitUntil([] { return false; }, 30);
    return widget.grab().save(schedulePageGalleryDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

using SchedulePageGallery = SchedulePageFixture;

TEST_F(SchedulePageGallery, WeekDayAndEditor)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9, 30), day(2026, 1, 15, 10));
    addEvent(u"B"_qs, u"方案评审"_qs, day(2026, 1, 15, 9, 45), day(2026, 1, 15, 11));
    addEvent(u"A"_qs, u"季度规划"_qs, day(2026, 1, 13, 14), day(2026, 1, 13, 16));
    // An all-day event on the 16th alone: its end lies just before midnight of the 17th, so it
    // doesn't touch the next day.
    addEvent(u"B"_qs, u"休假"_qs, day(2026, 1, 16), day(2026, 1, 17) + -1.0, true);
    EventCalendar inbox{u"inbox"_qs, u"提醒"_qs, {}, true, true, false};
    events->addCalendar(inbox);
    ReminderItem report;
    report.calendarId = u"inbox"_qs;
    report.title = u"交周报"_qs;
    report.due = DueComponents::at(day(2026, 1, 14, 17), zone);
    events->addReminder(report);

    ScheduleView page(ScheduleView::Environment{.state = stateEnvironment()});
    page.setPalette(designPalette(ColorScheme::light));
    page.resize(1200, 760);
    page.show();
    // An idle state alone could also mean that the first load hasn't begun, so the wait asks for
    // events as well.
    ASSERT_TRUE(waitUntil([&] { return !page.state().events().isEmpty() && !page.state().isLoading(); }));
    EXPECT_TRUE(savePicture(page, u"schedule-page-month"_qs));

    page.state().setMode(CalendarDisplayMode::week);
    // Ends the change of page at once, so that the picture shows the week and not a moment of the
    // transition.
    page.finishTransition();
    ASSERT_TRUE(settled(page.state()));
    EXPECT_TRUE(savePicture(page, u"schedule-page-week"_qs));
    page.state().setMode(CalendarDisplayMode::day);
    page.finishTransition();
    ASSERT_TRUE(settled(page.state()));
    EXPECT_TRUE(savePicture(page, u"schedule-page-day"_qs));

    page.openEditor(page.state().events().constFirst());
    CalendarEventEditor* editor = page.editor();
    ASSERT_NE(editor, nullptr);
    editor->notesField()->setPlainText(u"带上上周的数据"_qs);
    // Lets the layout react to the new notes before the width is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->width(), CalendarEventEditor::kWidth);
    EXPECT_TRUE(savePicture(*editor, u"schedule-editor-edit"_qs));
    // Closes the first editor, so that the one checked below is the new event's.
    editor->reject();

    page.openEditor(std::nullopt);
    ASSERT_NE(page.editor(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(savePicture(*page.editor(), u"schedule-editor-new"_qs));
}

} // namespace
} // namespace pinwharf::test
