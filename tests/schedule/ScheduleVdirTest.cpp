/*
 * Runs the schedule page over calendar folders in the isolated home, so that creating, editing and
 * deleting go through real iCalendar files. Two fixtures prepare the folders, one with a weekly
 * and an all-day event and one as a fresh install leaves them, and then put the folder store in
 * place of the fake. The tests drive the page's widgets and compare the titles shown with the
 * files on disk. The folder store must be in place before the page first needs a store, since the
 * context takes it from `pendingStore`.
 */
#include "SchedulePageFixture.h"

#include "platform/VdirEventStore.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/ScheduleView.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

/// The page over calendar folders on disk, as the app runs it.
class SchedulePageOnFolders : public SchedulePageFixture {
protected:
    // Runs after the base constructor, so the home and `calendarFolders` exist. From here on
    // `events` is null, and the fixture's `addEvent` can't be used in these tests.
    SchedulePageOnFolders()
    {
        QDir().mkpath(root + u"/work"_qs);
        writeFile(root + u"/work/displayname"_qs, "Work");
        // A weekly series without an end, starting on Monday 5 January at 09:30 for 15 minutes.
        writeFile(root + u"/work/standup.ics"_qs,
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
                  "SUMMARY:Standup\r\nDTSTART;TZID=Asia/Shanghai:20260105T093000\r\n"
                  "DTEND;TZID=Asia/Shanghai:20260105T094500\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        // In iCalendar the DTEND of an all-day event is the first day after it, so this trip
        // covers 20 and 21 January.
        writeFile(root + u"/work/trip.ics"_qs,
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\nBEGIN:VEVENT\r\nUID:trip\r\n"
                  "SUMMARY:Trip\r\nDTSTART;VALUE=DATE:20260120\r\nDTEND;VALUE=DATE:20260122\r\nEND:VEVENT\r\n"
                  "END:VCALENDAR\r\n");
        useCalendarFolders();
    }

    [[nodiscard]] QStringList titles() const { return eventTitles(page->state()); }

    /// Saves the open editor and waits for the page's reload.
    void saveEditor()
    {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_NE(page->editor(), nullptr);
        page->editor()->save();
        ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
        ASSERT_TRUE(settled(page->state()));
    }

    // Gives the first line with that prefix, without the carriage return that splitting at the
    // newline leaves behind. Callers pass a bare property name, so parameters such as VALUE=DATE
    // stay part of the result. No match gives an empty array.
    [[nodiscard]] static QByteArray lineStarting(const QByteArray& file, const QByteArray& start)
    {
        for (const QByteArray& line : file.split('\n'))
            if (line.startsWith(start))
                return line.trimmed();
        return {};
    }

    const QString& root = calendarFolders;
    // A member of the derived class is destroyed before the base destructor runs, so the page is
    // gone by the time the fixture resets the model it uses.
    std::unique_ptr<ScheduleView> page;
};

// Each step starts from what the step before left on disk, so the order matters: 5 standups become
// 4 and a renamed one, and then 4 once the renamed one is deleted.
TEST_F(SchedulePageOnFolders, CreateEditOneOccurrenceDeleteItAndSaveAnAllDayEventUnchanged)
{
    page = std::make_unique<ScheduleView>(ScheduleView::Environment{.state = stateEnvironment()});
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return !page->state().calendars().isEmpty() && !page->state().isLoading(); }));
    // Five Mondays from 5 January to 2 February in the grid, and the trip.
    EXPECT_EQ(titles().count(u"Standup"_qs), 5);
    EXPECT_EQ(titles().count(u"Trip"_qs), 1);

    page->openEditor(std::nullopt);
    page->editor()->titleField()->setText(u"牙医"_qs);
    saveEditor();
    EXPECT_EQ(titles().count(u"牙医"_qs), 1) << "the page reloads after a create";

    // Held as a copy, because saving reloads the list it comes from.
    CalendarEventSummary second;
    for (const CalendarEventSummary& event : page->state().events())
        if (event.title == u"Standup"_qs && event.startDate.value() == day(2026, 1, 12, 9, 30))
            second = event;
    // An empty id means that the loop found no match, and the editor would be opened with a blank
    // event.
    ASSERT_FALSE(second.id.isEmpty());
    page->openEditor(second);
    page->editor()->titleField()->setText(u"Standup (long)"_qs);
    saveEditor();
    // One occurrence left the series, 5 - 1 = 4. Had the edit reached the whole series, none would
    // be left under the old title.
    EXPECT_EQ(titles().count(u"Standup"_qs), 4);
    EXPECT_EQ(titles().count(u"Standup (long)"_qs), 1);

    // Looked up again after the reload, since `second` still carries the values from before the
    // edit.
    CalendarEventSummary edited;
    for (const CalendarEventSummary& event : page->state().events())
        if (event.title == u"Standup (long)"_qs)
            edited = event;
    page->openEditor(edited);
    page->editor()->show();
    page->editor()->deleteButton()->click();
    // The delete button just brings up the confirmation; the event goes once the button named
    // confirmDelete is clicked there.
    page->editor()->deleteConfirmation()->findChild<QPushButton*>(u"confirmDelete"_qs)->click();
    ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
    ASSERT_TRUE(settled(page->state()));
    EXPECT_EQ(titles().count(u"Standup (long)"_qs), 0);
    // Still 4 and not 5: deleting the changed occurrence must not bring the original Monday back.
    EXPECT_EQ(titles().count(u"Standup"_qs), 4);

    // Read before the editor opens, to compare with the file after a save in which nothing was
    // changed.
    const QByteArray before = readFile(root + u"/work/trip.ics"_qs);
    CalendarEventSummary trip;
    for (const CalendarEventSummary& event : page->state().events())
        if (event.title == u"Trip"_qs)
            trip = event;
    page->openEditor(trip);
    // The file's end of 22 January is shown as the 21st, and the save has to add the day back.
    // Without that the trip would lose a day at each save.
    EXPECT_EQ(page->editor()->endPicker()->date(), QDate(2026, 1, 21)) << "the all-day end shows its last day";
    EXPECT_EQ(page->editor()->startPicker()->date(), QDate(2026, 1, 20));
    saveEditor();
    EXPECT_EQ(lineStarting(readFile(root + u"/work/trip.ics"_qs), "DTEND"), lineStarting(before, "DTEND"));
    // Two missing lines would also compare equal above, so this pins down the text that was there.
    EXPECT_EQ(lineStarting(before, "DTEND"), QByteArray("DTEND;VALUE=DATE:20260122"));
}

/// A fresh install: the calendars folder holds only the reminders list the app made, with a reminder in it.
class SchedulePageOnAFreshInstall : public SchedulePageFixture {
protected:
    // The folders are written first, so the store finds the reminders list already there when it
    // is built.
    SchedulePageOnAFreshInstall()
    {
        writeFreshInstallFolders();
        store = &useCalendarFolders();
    }

    [[nodiscard]] QStringList titles() const { return eventTitles(page->state()); }

    /// Lets the store's change notice out once the folder watcher has heard of a change.
    void deliverChangeNotice()
    {
        // The order matters: the notice becomes pending when the real folder watcher reports a
        // change, but it is released by the manual clock, which stands still until the test moves
        // it.
        ASSERT_TRUE(waitUntil([&] { return store->isChangeNoticePending(); }));
        clock.advance(0.2);
    }

    const QString& root = calendarFolders;
    // Not owned: the store belongs to `pendingStore` and then to whoever takes it from there.
    VdirEventStore* store = nullptr;
    std::unique_ptr<ScheduleView> page;
};

TEST_F(SchedulePageOnAFreshInstall, OffersTheDefaultCalendarCreatesAnEventAndFollowsANewCalendarFolder)
{
    page = std::make_unique<ScheduleView>(ScheduleView::Environment{.state = stateEnvironment()});
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return !page->state().calendars().isEmpty() && !page->state().isLoading(); }));

    // The calendar the first event makes is offered before it exists, in the filter menu and the editor.
    ASSERT_EQ(page->state().calendars().size(), 1);
    // A copy, because its id is needed as a folder name after the list has been reloaded.
    const CalendarSourceSummary offered = page->state().calendars().constFirst();
    EXPECT_EQ(offered.title, u"日历"_qs);
    EXPECT_TRUE(page->filterButton()->isEnabled());
    ASSERT_EQ(page->filterMenu()->actions().size(), 1);
    EXPECT_EQ(page->filterMenu()->actions().constFirst()->text(), u"日历"_qs);
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + offered.id)) << "showing the page makes nothing";

    page->openEditor(std::nullopt);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->calendarPicker()->currentText(), u"日历"_qs);
    page->editor()->titleField()->setText(u"牙医"_qs);
    ASSERT_TRUE(page->editor()->saveButton()->isEnabled());
    page->editor()->save();
    ASSERT_TRUE(waitUntil([&] { return !page->editor(); }));
    ASSERT_TRUE(settled(page->state()));
    EXPECT_EQ(titles(), QStringList{u"牙医"_qs});
    // Saving the first event created the folder under the id offered earlier and wrote its display
    // name.
    EXPECT_EQ(readFile(root + u'/' + offered.id + u"/displayname"_qs), QByteArray("日历"));
    EXPECT_EQ(QDir(root + u'/' + offered.id).entryList({u"*.ics"_qs}, QDir::Files).size(), 1);

    // Another program adds a calendar with an event: it shows, selected, without leaving the page.
    QDir().mkpath(root + u"/home"_qs);
    writeFile(root + u"/home/displayname"_qs, "Home");
    writeFile(root + u"/home/trip.ics"_qs,
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\nBEGIN:VEVENT\r\nUID:trip\r\n"
              "SUMMARY:Trip\r\nDTSTART;VALUE=DATE:20260120\r\nDTEND;VALUE=DATE:20260122\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    deliverChangeNotice();
    // Just after the notice the state may still be idle with the old events, so the wait asks for
    // the new title too.
    ASSERT_TRUE(waitUntil([&] { return titles().contains(u"Trip"_qs) && !page->state().isLoading(); }));
    EXPECT_EQ(page->state().calendars().size(), 2);
    // The folder's name serves as the calendar's id. A calendar that turns up through a store
    // change is selected as well.
    EXPECT_TRUE(page->state().selectedCalendarIDs().contains(u"home"_qs));
    EXPECT_EQ(page->filterMenu()->actions().size(), 2);
    EXPECT_TRUE(titles().contains(u"牙医"_qs));
}

} // namespace
} // namespace pinwharf::test
