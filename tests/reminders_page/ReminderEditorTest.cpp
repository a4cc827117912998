// The editor sheet over the real app model: what a save writes, failures, delete, and the due date of a
// reminder that had none.

#include "reminders_page/RemindersPageFixture.h"

#include "ui/reminders/ReminderEditorView.h"
#include "ui/reminders/ReminderSettingsFields.h"

#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

// Drives the editor sheet against a fixture whose model, event store and clock it shares, so a
// save or delete can be checked in the store and not just on screen. A test opens the page, adds a
// reminder, hands it to edit(), works the sheet's own controls and then reads the store back with
// stored(). Store work finishes inside settle(), so that call has to stand between a click and the
// checks on its outcome.
class ReminderEditorTest : public RemindersPageFixture {
protected:
    // Builds the sheet from what the store holds now, not from the item passed in, so the reminder
    // must still exist there. A second call replaces the sheet, and a reference from the first
    // call must not be used after it.
    ReminderEditorView& edit(const ReminderItem& item)
    {
        sheet = std::make_unique<ReminderEditorView>(summaryOf(*stored(item.localId)),
                                                     ReminderEditorView::Environment{.appModel = model.get(), .clock = &clock});
        sheet->show();
        settle();
        return *sheet;
    }
    std::unique_ptr<ReminderEditorView> sheet;
};

TEST_F(ReminderEditorTest, PrioritiesFoldIntoThePickerAndAreSavedAsItsFourValues)
{
    open();
    // Left is the raw priority in the store, right is what a plain open and save leaves there. A
    // raw 3 comes back as 1 and a raw 7 as 9, while 12 and -2 are out of range and become 0.
    const std::vector<std::pair<int, int>> table{{3, 1}, {1, 1}, {5, 5}, {7, 9}, {9, 9}, {0, 0}, {12, 0}, {-2, 0}};
    for (const auto& [raw, saved] : table) {
        const ReminderItem item = addReminder(u"优先级 %1"_qs.arg(raw), std::nullopt, raw);
        // The fake stores what it is given; the editor must fold it.
        ReminderEditorView& e = edit(item);
        e.saveButton()->click();
        settle();
        EXPECT_EQ(stored(item.localId)->priority, saved) << raw;
        EXPECT_FALSE(e.isVisible()) << raw;
    }
}

TEST_F(ReminderEditorTest, SavingWithTheSwitchOffWritesNoDateAndNoAlarmAndTheTitleUntrimmed)
{
    open();
    ReminderItem item = addReminder(u"交报告"_qs, clock.now() + 7200);
    ReminderEditorView& e = edit(item);
    ASSERT_TRUE(e.settingsFields()->hasDueDate());
    // Set before the switch goes off, so that the none read back below proves a reset and not just
    // an untouched default.
    e.settingsFields()->setEarlyReminder(ReminderEarlyOffset::oneHour);
    e.settingsFields()->dueDateSwitch()->click();
    ASSERT_FALSE(e.settingsFields()->hasDueDate());

    // Blank text disables Save, yet the check must not trim what is written: the next title keeps
    // both its leading and trailing spaces.
    e.titleField()->setText(u"   "_qs);
    EXPECT_FALSE(e.saveButton()->isEnabled());
    e.titleField()->setText(u"  交周报 "_qs);
    EXPECT_TRUE(e.saveButton()->isEnabled());
    e.notesField()->setPlainText(u"带上数据"_qs);
    e.saveButton()->click();
    settle();
    const ReminderSummary saved = summaryOf(*stored(item.localId));
    EXPECT_FALSE(saved.dueDate.has_value());
    EXPECT_EQ(saved.earlyReminder, ReminderEarlyOffset::none);
    EXPECT_EQ(saved.title, u"  交周报 "_qs);
    EXPECT_EQ(saved.notes, u"带上数据"_qs);
}

TEST_F(ReminderEditorTest, AFailedSaveKeepsTheSheetOpenAndASecondSaveSendsTheSameValues)
{
    open();
    const ReminderItem item = addReminder(u"交报告"_qs, clock.now() + 7200);
    ReminderEditorView& e = edit(item);
    e.settingsFields()->setEarlyReminder(ReminderEarlyOffset::fifteenMinutes);
    e.settingsFields()->setPriority(ReminderPriority::high);
    // The failure stays in force until clearFailures(), which is why the second save needs that
    // call first.
    events->failOperation(pinwharf::FakeEventStore::Operation::save,
                          EventStoreError{EventStoreError::Code::requestFailed, u"disk full"_qs});
    e.saveButton()->click();
    settle();
    EXPECT_TRUE(e.isVisible());
    // A copy taken after the failure, so it can show that the error cost no edits and later that
    // the retry changed none.
    const ReminderSummary firstDraft = e.draft();
    EXPECT_EQ(firstDraft.priority, 1);
    EXPECT_EQ(firstDraft.earlyReminder, ReminderEarlyOffset::fifteenMinutes);
    EXPECT_EQ(stored(item.localId)->priority, 0);

    events->clearFailures();
    e.saveButton()->click();
    settle();
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.draft(), firstDraft);
    const ReminderSummary saved = summaryOf(*stored(item.localId));
    EXPECT_EQ(saved.priority, 1);
    EXPECT_EQ(saved.earlyReminder, ReminderEarlyOffset::fifteenMinutes);
    ASSERT_TRUE(saved.dueDate.has_value());
    EXPECT_EQ(Date(*saved.dueDate), Date(*firstDraft.dueDate));
}

TEST_F(ReminderEditorTest, AReminderWithoutADueDateOffersTheMomentTheSheetOpened)
{
    open();
    const ReminderItem item = addReminder(u"买牛奶"_qs);
    // Moved before the sheet is built, because the opening moment is what counts. The switch is
    // clicked at 10:05 and still offers 10:00.
    clock.setNow(wallTime("2024-01-02", 10, 0));
    ReminderEditorView& e = edit(item);
    EXPECT_FALSE(e.settingsFields()->hasDueDate());
    clock.setNow(wallTime("2024-01-02", 10, 5));
    e.settingsFields()->dueDateSwitch()->click();
    EXPECT_EQ(e.settingsFields()->dueDate(), wallTime("2024-01-02", 10, 0));
    EXPECT_TRUE(e.settingsFields()->dateEdit()->text().contains(u"10:00"_qs));
}

TEST_F(ReminderEditorTest, DeleteAsksWithTheTitleAsTypedAndDeletesByTheReminderItself)
{
    open();
    const ReminderItem item = addReminder(u"交报告"_qs);
    ReminderEditorView& e = edit(item);
    // The markup must appear literally in the question. The title is also unsaved, so a delete
    // that looked for it in the store would find nothing.
    e.titleField()->setText(u"<b>改过的</b>"_qs);
    e.deleteButton()->click();
    QMessageBox* box = e.deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), u"“<b>改过的</b>”将同时从提醒事项中删除。"_qs);
    box->findChild<QPushButton*>(u"cancelDeleteButton"_qs)->click();
    settle();
    EXPECT_TRUE(stored(item.localId).has_value());
    EXPECT_TRUE(e.isVisible());

    // Asks afresh after the cancel; the box is fetched again because the earlier pointer may not
    // outlive its dismissal.
    e.deleteButton()->click();
    e.deleteConfirmation()->findChild<QPushButton*>(u"confirmDeleteButton"_qs)->click();
    settle();
    EXPECT_FALSE(stored(item.localId).has_value());
    EXPECT_FALSE(e.isVisible());
}

TEST_F(ReminderEditorTest, CancelAndCtrlWCloseWithoutWriting)
{
    open();
    const ReminderItem item = addReminder(u"交报告"_qs);
    for (bool shortcut : {false, true}) {
        ReminderEditorView& e = edit(item);
        e.titleField()->setText(u"别存"_qs);
        if (shortcut) {
            // Qt matches a window's shortcuts only while that window is active. The key goes to
            // the title field, so Ctrl+W has to work during typing too.
            QApplication::setActiveWindow(&e);
            QTest::keyClick(e.titleField(), Qt::Key_W, Qt::ControlModifier);
        }
        else
            e.cancelButton()->click();
        settle();
        EXPECT_FALSE(e.isVisible()) << shortcut;
        EXPECT_EQ(stored(item.localId)->title, u"交报告"_qs) << shortcut;
    }
}

} // namespace
} // namespace pinwharf::test
