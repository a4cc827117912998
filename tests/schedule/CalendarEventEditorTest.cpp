/*
 * Tests the calendar event editor from its form down to the event store: what it proposes, what it
 * saves, and how it reports failures. A test opens an editor through the fixture, fills in fields,
 * then saves or deletes. Both run asynchronously, so the test waits for the onSave callback or for
 * the editor to stop saving before it reads the stored events. The counter of those callbacks is
 * shared by all editors of a test.
 */
#include "SchedulePageFixture.h"

#include "reminders/ReminderServiceError.h"
#include "ui/schedule/CalendarEventEditor.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

class EventEditor : public SchedulePageFixture {
protected:
    // The calendars offered unless a test passes its own: A at index 0, which a new event starts
    // with, and B at index 1.
    [[nodiscard]] QList<CalendarSourceSummary> writable() const
    {
        return {CalendarSourceSummary{u"A"_qs, u"Alpha"_qs, {}, true}, CalendarSourceSummary{u"B"_qs, u"Beta"_qs, {}, true}};
    }

    /// An editor for a new event (`event` none) or for `event`; counts its `onSave` calls.
    std::unique_ptr<CalendarEventEditor> open(std::optional<CalendarEventSummary> event = std::nullopt,
                                              std::optional<QList<CalendarSourceSummary>> calendars = std::nullopt,
                                              Date initial = Date())
    {
        // A default Date() stands for "not given" and becomes 20 January 2026, 14:15. An empty
        // calendar list is different from none: only a missing one falls back to writable().
        CalendarEventEditor::Environment env{
            .event = std::move(event),
            .calendars = calendars.value_or(writable()),
            .service = EventKitReminderService(context),
            .initialDate = initial == Date() ? day(2026, 1, 20, 14, 15) : initial,
            .onSave = [this] { ++saves; },
            .calendar = zone,
        };
        return std::make_unique<CalendarEventEditor>(std::move(env));
    }

    /// Saves and waits for the outcome.
    bool saveAndWait(CalendarEventEditor& editor)
    {
        // The count is taken first, so the helper also works for a second save in one test. True
        // means the save has ended, not that it succeeded: a failure ends it as well, so callers
        // go on to check the counter, the message or the store.
        const int before = saves;
        editor.save();
        return waitUntil([&] { return saves > before || !editor.isSaving(); });
    }

    // Turns a stored event into what the editor is opened with; a missing title or missing notes
    // become empty strings.
    CalendarEventSummary summaryOf(const EventItem& item)
    {
        CalendarEventSummary summary;
        summary.id = item.localId;
        summary.title = item.title.value_or(QString());
        summary.notes = item.notes.value_or(QString());
        summary.startDate = item.start;
        summary.endDate = item.end;
        summary.isAllDay = item.isAllDay;
        summary.calendarID = item.calendarId;
        return summary;
    }

    // Compares the title exactly, spaces included, and returns a copy of the first match.
    [[nodiscard]] std::optional<EventItem> storedTitled(const QString& title) const
    {
        for (const EventItem& item : events->storedEvents())
            if (item.title == title)
                return item;
        return std::nullopt;
    }

    // A finished delete raises this too, not only a save.
    int saves = 0;
};

TEST_F(EventEditor, ANewEventProposesNineToTenAndSavesTitleAsTypedNotesTrimmedAndAtLeastAMinute)
{
    // Opened from a double click at 14:15: the clock time is not used.
    std::unique_ptr<CalendarEventEditor> editor = open();
    // The day comes from the initial date, but the hours are fixed at nine to ten.
    EXPECT_EQ(editor->startDate(), day(2026, 1, 20, 9));
    EXPECT_EQ(editor->endDate(), day(2026, 1, 20, 10));
    EXPECT_EQ(editor->calendarID(), u"A"_qs);
    EXPECT_EQ(editor->width(), CalendarEventEditor::kWidth);
    // There is nothing to delete yet, so a new event gets no button at all.
    EXPECT_EQ(editor->deleteButton(), nullptr);

    editor->titleField()->setText(u"   "_qs);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a title of spaces";
    editor->titleField()->setText(u"  午餐  "_qs);
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->notesField()->setPlainText(u"\n  带伞 \n"_qs);
    editor->calendarPicker()->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which QComboBox reserves for a choice
    // by the user, so the test emits it itself.
    Q_EMIT editor->calendarPicker()->activated(1);
    // End = start.
    editor->endPicker()->setDateTime(editor->startPicker()->dateTime());
    // The form accepts an end equal to the start; the minimum length is applied on saving.
    EXPECT_EQ(editor->endDate(), editor->startDate());

    ASSERT_TRUE(saveAndWait(*editor));
    EXPECT_EQ(saves, 1);
    // Found by the title with its spaces, so the title was not trimmed, while the notes below lose
    // their spaces and line breaks.
    const std::optional<EventItem> saved = storedTitled(u"  午餐  "_qs);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->calendarId, u"B"_qs);
    EXPECT_EQ(saved->notes, u"带伞"_qs);
    EXPECT_EQ(saved->start, day(2026, 1, 20, 9));
    // 9:00 to 9:00 is stored as 9:00 to 9:01.
    EXPECT_EQ(saved->end, day(2026, 1, 20, 9) + 60.0);
    EXPECT_FALSE(saved->isAllDay);
    // One commit and no held changes: the write did not stay pending in the store.
    EXPECT_EQ(events->commitCount(), 1) << "committed at once";
    EXPECT_EQ(events->heldChangeCount(), 0);
}

TEST_F(EventEditor, NewEventCalendarsFallBackAndWithoutAnyNothingCanBeSaved)
{
    // A stale id goes to the store's default calendar for new events.
    events->setDefaultCalendar(EventEntityType::event, u"B"_qs);
    // The picker offers a calendar that the store does not have, as when it was removed after the
    // list was read.
    std::unique_ptr<CalendarEventEditor> stale =
        open(std::nullopt, QList<CalendarSourceSummary>{CalendarSourceSummary{u"gone"_qs, u"Gone"_qs, {}, true}});
    stale->titleField()->setText(u"复诊"_qs);
    ASSERT_TRUE(saveAndWait(*stale));
    ASSERT_TRUE(storedTitled(u"复诊"_qs));
    EXPECT_EQ(storedTitled(u"复诊"_qs)->calendarId, u"B"_qs);

    // With the default gone as well there is no calendar left to fall back to, so the save itself
    // has to fail.
    events->setDefaultCalendar(EventEntityType::event, std::nullopt);
    std::unique_ptr<CalendarEventEditor> nowhere =
        open(std::nullopt, QList<CalendarSourceSummary>{CalendarSourceSummary{u"gone"_qs, u"Gone"_qs, {}, true}});
    nowhere->titleField()->setText(u"散步"_qs);
    ASSERT_TRUE(saveAndWait(*nowhere));
    EXPECT_EQ(nowhere->failureMessage(),
              u"没能保存到日历："_qs + localizedDescription(ReminderAccessError::noEventCalendar));
    // The editor was never shown, so isVisible() would be false in any case; isVisibleTo() asks
    // whether the label would show along with its parent.
    EXPECT_TRUE(nowhere->failureLabel()->isVisibleTo(nowhere.get()));
    EXPECT_TRUE(nowhere->saveButton()->isEnabled()) << "a failed save can be tried again";

    // Here the list is empty from the start, so the button stays disabled in spite of a title and
    // no save is attempted.
    std::unique_ptr<CalendarEventEditor> none = open(std::nullopt, QList<CalendarSourceSummary>{});
    none->titleField()->setText(u"散步"_qs);
    EXPECT_TRUE(none->calendarID().isEmpty());
    EXPECT_FALSE(none->saveButton()->isEnabled());
}

TEST_F(EventEditor, WriteOnlyAccessCreatesButCannotEdit)
{
    // Nothing has been granted yet, so the first save is what triggers the request for access.
    events->setAuthorizationStatus(EventEntityType::event, EventAuthorizationStatus::notDetermined);
    std::unique_ptr<CalendarEventEditor> create = open();
    create->titleField()->setText(u"开会"_qs);
    ASSERT_TRUE(saveAndWait(*create));
    ASSERT_TRUE(storedTitled(u"开会"_qs));
    EXPECT_EQ(events->authorizationStatus(EventEntityType::event), EventAuthorizationStatus::writeOnly)
        << "an undecided status asks for adding only";

    // Changing an event needs read access, which the write-only grant from the first save does not
    // include.
    std::unique_ptr<CalendarEventEditor> edit = open(summaryOf(*storedTitled(u"开会"_qs)));
    edit->titleField()->setText(u"开会（改）"_qs);
    ASSERT_TRUE(saveAndWait(*edit));
    // Still the one save from creating; the failed edit adds none.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(edit->failureMessage(),
              u"没能保存到日历："_qs + localizedDescription(ReminderAccessError::calendarReadAccessRequired));
    EXPECT_TRUE(edit->saveButton()->isEnabled());
    // The store has no event under the new title, so the failed edit changed nothing there.
    EXPECT_FALSE(storedTitled(u"开会（改）"_qs));
}

TEST_F(EventEditor, AnEditedEventKeepsItsCalendarAndNotesAsTyped)
{
    const EventItem stored = addEvent(u"A"_qs, u"读书会"_qs, day(2026, 1, 22, 19), day(2026, 1, 22, 21));
    CalendarEventSummary event = summaryOf(stored);
    // Opened from a read-only calendar that the picker does not offer.
    event.calendarID = u"R"_qs;
    std::unique_ptr<CalendarEventEditor> editor = open(event);
    // No entry is selected instead of the first one, and the event's own id is kept. Falling back
    // to index 0 would quietly move the event to A.
    EXPECT_EQ(editor->calendarPicker()->currentIndex(), -1);
    EXPECT_EQ(editor->calendarID(), u"R"_qs);
    EXPECT_EQ(editor->titleField()->text(), u"读书会"_qs);

    std::unique_ptr<CalendarEventEditor> kept = open(summaryOf(stored));
    // Unlike a new event's notes, these are stored with their spaces and line break, so editing
    // does not alter text the user already had.
    kept->notesField()->setPlainText(u" 带书 \n"_qs);
    ASSERT_TRUE(saveAndWait(*kept));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(storedTitled(u"读书会"_qs)->notes, u" 带书 \n"_qs);
}

TEST_F(EventEditor, AllDayHidesTheTimeAndKeepsTheStoredTimes)
{
    std::unique_ptr<CalendarEventEditor> editor = open();
    editor->allDaySwitch()->setChecked(true);
    // Only the display format loses the hours; the pickers still hold the time, so the start stays
    // at 9:00.
    EXPECT_FALSE(editor->startPicker()->displayFormat().contains(u"HH"_qs));
    EXPECT_FALSE(editor->endPicker()->displayFormat().contains(u"HH"_qs));
    EXPECT_EQ(editor->startDate(), day(2026, 1, 20, 9));
    // Picking another end day keeps the end's time of day.
    editor->endPicker()->setDate(QDate(2026, 1, 21));
    // From 20 January 10:00 to 21 January 10:00: only the date part moves.
    EXPECT_EQ(editor->endDate(), day(2026, 1, 21, 10));
    // "结束" cannot go before "开始".
    editor->endPicker()->setDate(QDate(2026, 1, 10));
    // 10 January lies before the start. The test only demands that the end is not earlier, not
    // which value it is moved to.
    EXPECT_GE(editor->endDate(), editor->startDate());

    editor->titleField()->setText(u"出差"_qs);
    ASSERT_TRUE(saveAndWait(*editor));
    const std::optional<EventItem> saved = storedTitled(u"出差"_qs);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isAllDay);
    // The stored start keeps its 9:00 even though the event is marked as all day.
    EXPECT_EQ(saved->start, day(2026, 1, 20, 9));
}

// Moving the start carries the end along, past the old end too, so the event keeps its length.
TEST_F(EventEditor, MovingTheStartKeepsTheLength)
{
    std::unique_ptr<CalendarEventEditor> editor = open();
    editor->endPicker()->setDateTime(QDateTime(QDate(2026, 1, 20), QTime(11, 30)));
    // The start is still 9:00, so the length to keep is two and a half hours.
    ASSERT_EQ(editor->endDate(), day(2026, 1, 20, 11, 30));
    struct Case {
        QDateTime start;
        QDateTime end;
    };
    // The cases run one after another on the same editor, so each starts from the times the last
    // one left. 10:00 gives 12:30; 15:00 lies past that end and gives 17:30; 23:00 the day before
    // gives 1:30 on the 20th.
    const Case cases[] = {
        {QDateTime(QDate(2026, 1, 20), QTime(10, 0)), QDateTime(QDate(2026, 1, 20), QTime(12, 30))},
        {QDateTime(QDate(2026, 1, 20), QTime(15, 0)), QDateTime(QDate(2026, 1, 20), QTime(17, 30))}, // past the old end
        {QDateTime(QDate(2026, 1, 19), QTime(23, 0)), QDateTime(QDate(2026, 1, 20), QTime(1, 30))},  // across midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        editor->startPicker()->setDateTime(c.start);
        EXPECT_EQ(editor->endDate(), day(c.end.date().year(), c.end.date().month(), c.end.date().day(),
                                         c.end.time().hour(), c.end.time().minute()));
        // The editor's value and the picker on screen are checked separately, as both have to
        // follow the start.
        EXPECT_EQ(editor->endPicker()->dateTime(), c.end);
    }
    editor->titleField()->setText(u"复盘"_qs);
    ASSERT_TRUE(saveAndWait(*editor));
    const std::optional<EventItem> saved = storedTitled(u"复盘"_qs);
    ASSERT_TRUE(saved);
    // Three moves later the length is still 9000 seconds, so no shift has added up.
    EXPECT_EQ(saved->end - saved->start, 2.5 * 3600);
}

TEST_F(EventEditor, DeletingAsksFirstAndReportsAGoneEvent)
{
    const EventItem stored = addEvent(u"A"_qs, u"体检"_qs, day(2026, 1, 23, 8), day(2026, 1, 23, 9));
    std::unique_ptr<CalendarEventEditor> editor = open(summaryOf(stored));
    // Shown so that the last check can see it close.
    editor->show();
    ASSERT_NE(editor->deleteButton(), nullptr);
    editor->deleteButton()->click();
    QMessageBox* confirmation = editor->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), u"删除这个日程？"_qs);
    EXPECT_EQ(confirmation->informativeText(), u"会从系统日历里一起删除，删除后无法撤销。"_qs);
    // The buttons are found by object name, which does not depend on their translated text.
    confirmation->findChild<QPushButton*>(u"cancelDelete"_qs)->click();
    // The condition is never true, so this just waits out 50 ms and gives a wrongly started delete
    // the time to show. The false result is expected and ignored.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(events->storedEvents().size(), 1) << "取消 deletes nothing";

    // Removed elsewhere meanwhile.
    CalendarEventSummary gone = summaryOf(stored);
    // The id is one the store does not have, while the real event stays for the last part of the
    // test.
    gone.id = u"A/missing.ics"_qs;
    std::unique_ptr<CalendarEventEditor> stale = open(gone);
    stale->show();
    stale->deleteButton()->click();
    stale->deleteConfirmation()->findChild<QPushButton*>(u"confirmDelete"_qs)->click();
    // The delete finishes later, so the message has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return stale->failureMessage().has_value(); }));
    EXPECT_EQ(*stale->failureMessage(), u"没能删除日程：这项日程已不存在，请刷新后重试。"_qs);
    EXPECT_EQ(saves, 0);

    // Back to the first editor, still usable after the cancelled attempt; this time the delete
    // goes through and reports through onSave.
    editor->deleteButton()->click();
    editor->deleteConfirmation()->findChild<QPushButton*>(u"confirmDelete"_qs)->click();
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    EXPECT_TRUE(events->storedEvents().isEmpty());
    EXPECT_FALSE(editor->isVisible()) << "closed after a delete";
}

TEST_F(EventEditor, ASaveFinishesAfterTheSheetClosedAndReadsTheFormOnce)
{
    // Holding the commits keeps the save under way while the form is changed and closed below.
    events->holdCommits();
    // Ownership leaves the smart pointer because WA_DeleteOnClose makes the widget delete itself;
    // keeping both would delete it twice.
    auto editor = open().release();
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    editor->titleField()->setText(u"早会"_qs);
    editor->save();
    EXPECT_TRUE(editor->isSaving());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->cancelButton()->isEnabled()) << "cancel stays usable while saving";
    // Typed after save() had read the form, so this title must not reach the store.
    editor->titleField()->setText(u"改了"_qs);
    editor->cancelButton()->click();
    // Closing only posts the deletion, and processEvents() would not deliver it. Sending it here
    // makes sure the editor is gone before the commit is released; the pointer must not be used
    // from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    events->releaseCommits();
    // The callback still arrives without the editor, and the counter it raises belongs to the
    // fixture, which is still alive.
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    EXPECT_TRUE(storedTitled(u"早会"_qs));
}

} // namespace
} // namespace pinwharf::test
