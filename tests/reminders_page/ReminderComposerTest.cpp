// The reminder composer over the real app model and the fake event store, at Wednesday 2025-03-05 10:00 in
// Asia/Shanghai: detection while typing, the writes, the AI step review, the failure alert and cancelling.

#include "reminders_page/RemindersPageFixture.h"
#include "support/CompositionProbe.h"

#include "ai/RecordingGate.h"
#include "ui/design/DesignSystem.h"
#include "ui/reminders/ReminderComposerView.h"
#include "ui/reminders/ReminderSettingsFields.h"
#include "ui/reminders/ReminderStepList.h"
#include "ui/root/SettingsWindow.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

// Two ways to get a composer: compose() makes a free-standing one that the fixture owns through
// sheet, and composeFromPage() uses the one the page owns. Tests about closing, toasts after a
// write or cancelling need the page, because it presents and dismisses the sheet.
class ReminderComposerTest : public RemindersPageFixture {
protected:
    ReminderComposerTest()
    {
        // Set before a composer exists, since its starting due date is worked out from this clock.
        clock.setNow(wednesdayMorning());
        // AI requests go to the recording gate, which answers with the scripted replies, and use
        // the same clock and zone as the composer. The lambda reads the gate member when it is
        // called.
        ai->operations = [this] { return AIOperations(gate, &clock, kPageZone); };
    }
    // Runs before the base fixture's members are destroyed, so the composer goes while the model
    // and clock it points to still exist. With a page composer sheet is null and the delete does
    // nothing.
    ~ReminderComposerTest() override { delete sheet; }

    /// A composer of its own (no page), shown.
    ReminderComposerView& compose()
    {
        if (!model)
            open();
        // sheet remembers just the latest composer, so a test that wants a second one deletes the
        // first before calling this again.
        sheet = new ReminderComposerView({.appModel = model.get(), .clock = &clock, .calendar = [] { return kPageZone; }});
        sheet->show();
        settle();
        return *sheet;
    }
    /// The composer that the page's "plus" opens.
    ReminderComposerView& composeFromPage()
    {
        if (!model)
            open();
        if (!page)
            showPage();
        page->newReminderButton()->click();
        settle();
        EXPECT_TRUE(page->composer());
        return *page->composer();
    }
    /// Typed one character at a time, as key presses carrying text.
    static void typeText(QWidget* widget, const QString& text)
    {
        // Each character is an edit of its own, so detection sees the unfinished texts too. The
        // loop walks UTF-16 units, so a character outside the basic plane would arrive as two
        // halves.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &press);
        }
    }
    /// One edit that replaces the whole text, as a paste over a selection would.
    static void replaceText(QPlainTextEdit* editor, const QString& text)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.select(QTextCursor::Document);
        // Inserting over the selection replaces the text in one step, so no empty text is seen in
        // between as it would be with a clear followed by an insert.
        cursor.insertText(text);
        editor->setTextCursor(cursor);
    }
    static void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button);
        // QAbstractButton::click() silently does nothing on a disabled button, so this turns a
        // wrong state into a failure. The assertion leaves just this helper; the calling test goes
        // on.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
    }
    [[nodiscard]] QString lastToast() const { return toasts.currentMessage().value_or(QString()); }
    [[nodiscard]] ReminderItem onlyStored() const
    {
        EXPECT_EQ(events->storedReminders().size(), 1);
        // value(0) gives a default item when the store is empty, so a failed count above does not
        // turn into an out-of-range access.
        return events->storedReminders().value(0);
    }
    [[nodiscard]] std::optional<Date> dueOf(const ReminderItem& item) const
    {
        return item.due ? std::optional<Date>(item.due->moment(kPageZone)) : std::nullopt;
    }
    // Scripts the AI's next reply. Titles 打包 and 叫车 without a date give
    // {"steps":[{"title":"打包"},{"title":"叫车"}]}; with a date, a dueDate key comes first. Titles go
    // in unescaped, so they must not contain quotes or backslashes.
    void scriptSplit(const QStringList& titles, const QString& dueDate = {})
    {
        QStringList steps;
        for (const QString& title : titles)
            steps << QStringLiteral("{\"title\":\"%1\"}").arg(title);
        const QString due = dueDate.isEmpty() ? QString() : QStringLiteral("\"dueDate\":\"%1\",").arg(dueDate);
        // The two-argument arg() fills both places in one pass, so a percent sign in a title is
        // not taken for a placeholder.
        gate->reply(QStringLiteral("{%1\"steps\":[%2]}").arg(due, steps.join(QLatin1Char(','))));
    }

    std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
    ReminderComposerView* sheet = nullptr;
};

TEST_F(ReminderComposerTest, ThePlaceholderGivesWayToTextBeingComposed)
{
    ReminderComposerView& c = compose();
    expectPlaceholderGivesWayToComposition(c.editor(), c.placeholder(), [] { QCoreApplication::processEvents(); });
    // The model receives the composed text once it is committed.
    EXPECT_EQ(model->captureText(), u"你好"_qs);
}

TEST_F(ReminderComposerTest, ADateInTheTextSwitchesTheDueDateOnAndLosingItSwitchesItOffKeepingTheDate)
{
    ReminderComposerView& c = compose();
    EXPECT_FALSE(c.hasDueDate());
    // With the switch off the composer still holds a date, one hour after now: 11:00.
    EXPECT_EQ(c.dueDate(), wednesdayMorning() + 3600.0);
    EXPECT_TRUE(c.placeholder()->isVisible());

    typeText(c.editor(), u"明天下午3点开会"_qs);
    EXPECT_EQ(model->captureText(), u"明天下午3点开会"_qs);
    EXPECT_FALSE(c.placeholder()->isVisible());
    EXPECT_TRUE(c.hasDueDate());
    EXPECT_TRUE(c.settingsFields()->hasDueDate());
    EXPECT_EQ(c.dueDate(), wallTime("2025-03-06", 15, 0));
    // The composer and its settings fields each report a date, and both must follow the detection.
    EXPECT_EQ(c.settingsFields()->dueDate(), wallTime("2025-03-06", 15, 0));

    replaceText(c.editor(), u"开会"_qs);
    EXPECT_FALSE(c.hasDueDate());
    EXPECT_FALSE(c.settingsFields()->hasDueDate());
    // Only the switch goes off; the last detected date stays, ready if the user turns the switch
    // on again.
    EXPECT_EQ(c.dueDate(), wallTime("2025-03-06", 15, 0));
    // Switching by detection must not count as a hand edit, or the next date typed would be
    // ignored.
    EXPECT_FALSE(c.didManuallyEditSchedule());

    // Deleting one character at a time passes through a text that still reads as a day.
    replaceText(c.editor(), u"明天下开会"_qs);
    EXPECT_TRUE(c.hasDueDate());
    // 明天下 still names the day but no longer a full time, so the hour falls back to 9:00.
    EXPECT_EQ(c.dueDate(), wallTime("2025-03-06", 9, 0));

    // Whitespace is content: no placeholder, but nothing to write or split.
    replaceText(c.editor(), u"   "_qs);
    EXPECT_FALSE(c.placeholder()->isVisible());
    EXPECT_FALSE(c.writeButton()->isEnabled());
    EXPECT_FALSE(c.splitButton()->isEnabled());
}

TEST_F(ReminderComposerTest, DetectionReadsLabelsNotLinkTargetsAddressesPathsOrCodeAndTheFirstDatedSentenceWins)
{
    open();
    struct Case {
        const char16_t* text;
        std::optional<Date> due;
    };
    // The first five rows tell what a link shows from what it points to: the same words count in a
    // label but not in a target, address, path or code span. The last two show that sentences
    // without a date are skipped and the first dated one is taken, even when a later one also has
    // a date.
    const Case cases[] = {
        {u"[看文档](https://docs.test/明天下午3点)", std::nullopt},
        {u"[明天下午3点开会](https://docs.test/a)", wallTime("2025-03-06", 15, 0)},
        {u"看 https://example.com/明天下午3点 的说明", std::nullopt},
        {u"打开 /home/me/明天下午3点.txt 看看", std::nullopt},
        {u"运行 `明天下午3点` 脚本", std::nullopt},
        {u"明天下午3点开会。后天上午10点交报告", wallTime("2025-03-06", 15, 0)},
        {u"整理桌面。后天上午10点交报告", wallTime("2025-03-07", 10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // The model outlives each composer and a new one starts from its capture text, so the text
        // of the previous row has to go first.
        model->setCaptureText(QString());
        delete sheet;
        ReminderComposerView& composer = compose();
        replaceText(composer.editor(), QString::fromUtf16(c.text));
        EXPECT_EQ(composer.hasDueDate(), c.due.has_value());
        EXPECT_EQ(composer.automaticallyDetectedDueDate(), c.due);
        if (c.due) {
            EXPECT_EQ(composer.dueDate(), *c.due);
        }
    }
}

TEST_F(ReminderComposerTest, AHandEditedScheduleStopsDetectionButThePriorityDoesNot)
{
    ReminderComposerView& c = compose();
    // Priority is not part of the schedule, so the text typed next must still set the date.
    c.settingsFields()->setPriority(ReminderPriority::high); // as the priority popup does
    EXPECT_EQ(c.priority(), ReminderPriority::high);
    typeText(c.editor(), u"明天下午3点开会"_qs);
    EXPECT_FALSE(c.didManuallyEditSchedule());
    EXPECT_TRUE(c.hasDueDate());

    // The typed date had turned the switch on, so this click turns it off, and from here the
    // schedule belongs to the user.
    click(c.settingsFields()->dueDateSwitch());
    EXPECT_TRUE(c.didManuallyEditSchedule());
    EXPECT_FALSE(c.hasDueDate());
    replaceText(c.editor(), u"后天上午10点开会"_qs);
    // A date that arrives through the model must be ignored as well as one found in the text.
    model->setDetectedReminderDueDate(wallTime("2025-03-09", 8, 0));
    settle();
    EXPECT_FALSE(c.hasDueDate());
    // The date is still the one from the first text, not 后天 at 10:00 nor the 9th set on the model.
    EXPECT_EQ(c.dueDate(), wallTime("2025-03-06", 15, 0));

    // The date picker counts as a hand edit as well.
    delete sheet;
    model->setCaptureText(QString());
    // The text and the detected date both live in the model and would otherwise carry over into
    // the second composer.
    model->setDetectedReminderDueDate(std::nullopt);
    ReminderComposerView& d = compose();
    typeText(d.editor(), u"明天下午3点开会"_qs);
    d.settingsFields()->dateEdit()->setDateTime(wallTime("2025-03-08", 9, 0).toDateTime());
    EXPECT_TRUE(d.didManuallyEditSchedule());
    replaceText(d.editor(), u"开会"_qs);
    // The text has no date any more, yet the switch stays on because the picker has taken over the
    // schedule.
    EXPECT_TRUE(d.hasDueDate());
    EXPECT_EQ(d.dueDate(), wallTime("2025-03-08", 9, 0));
}

TEST_F(ReminderComposerTest, WritingWithTheSwitchOffStillFindsTheDateAndWithItOnTheComposersDateWins)
{
    ReminderComposerView& off = composeFromPage();
    typeText(off.editor(), u"明天下午3点开会"_qs);
    click(off.settingsFields()->dueDateSwitch());
    ASSERT_FALSE(off.hasDueDate());
    ASSERT_TRUE(off.writeButton()->isVisible());
    ASSERT_TRUE(off.writeButton()->isDefault());
    click(off.writeButton());
    settle();
    // The page drops the composer after a successful write, so the reference off is not used
    // beyond this point.
    EXPECT_FALSE(page->composer());
    const ReminderItem first = onlyStored();
    EXPECT_EQ(first.title, u"明天下午3点开会"_qs);
    // The switch was off, so this date was read from the text again at the time of writing.
    EXPECT_EQ(dueOf(first), wallTime("2025-03-06", 15, 0));
    EXPECT_EQ(lastToast(), u"已写入提醒事项。"_qs);
    EXPECT_TRUE(model->captureText().isEmpty());

    ReminderComposerView& on = composeFromPage();
    EXPECT_TRUE(on.editor()->toPlainText().isEmpty());
    typeText(on.editor(), u"明天下午3点开会"_qs);
    // The text still says the 6th at 15:00; the picked 8th at 9:00 has to win because the switch
    // is on.
    on.settingsFields()->dateEdit()->setDateTime(wallTime("2025-03-08", 9, 0).toDateTime());
    click(on.writeButton());
    settle();
    ASSERT_EQ(events->storedReminders().size(), 2);
    std::optional<Date> second;
    // Finds the new reminder by leaving out the first one's id, so the test does not depend on the
    // order of the store.
    for (const ReminderItem& item : events->storedReminders())
        if (item.localId != first.localId)
            second = dueOf(item);
    EXPECT_EQ(second, wallTime("2025-03-08", 9, 0));
}

TEST_F(ReminderComposerTest, ReviewedStepsAreWrittenAsSubtasksInListOrderWithTheEditedTitle)
{
    ReminderComposerView& c = composeFromPage();
    typeText(c.editor(), u"准备季度汇报"_qs);
    ASSERT_FALSE(c.stepList());
    // 02:00 UTC is 10:00 in Shanghai, the due time expected below.
    scriptSplit({u"列提纲"_qs, u"做幻灯片"_qs, u"发给同事"_qs}, u"2025-03-07T02:00:00Z"_qs);
    click(c.splitButton());
    settle();

    ReminderStepList* list = c.stepList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_TRUE(c.hasDueDate());
    EXPECT_EQ(c.dueDate(), wallTime("2025-03-07", 10, 0));
    EXPECT_FALSE(c.writeButton()->isVisible());
    EXPECT_TRUE(c.writeOriginalButton()->isVisible());
    // Steps change the set of buttons: the plain write gives way to one that writes the original
    // text and one that writes the steps, and the latter becomes the default.
    EXPECT_TRUE(c.aiWriteButton()->isDefault());
    EXPECT_EQ(list->selectAllButton()->text(), u"全不选"_qs);

    // Rows count from zero, so this deselects the second step, 做幻灯片.
    click(list->toggle(1));
    QPlainTextEdit* title = list->titleField(2);
    title->setFocus();
    // The typed characters go in at the cursor, so it has to stand after 发给同事 for them to be
    // appended.
    title->moveCursor(QTextCursor::End);
    typeText(title, u"给老板"_qs);
    EXPECT_EQ(model->reminderSteps()[2].title, u"发给同事给老板"_qs);
    EXPECT_TRUE(title->hasFocus()); // rows are updated in place, not rebuilt, while typing
    EXPECT_EQ(list->titleField(2), title);
    EXPECT_FALSE(model->reminderSteps()[1].isSelected);
    EXPECT_FALSE(list->titleField(1)->isEnabled());
    EXPECT_DOUBLE_EQ(list->rowOpacity(1), 0.45);
    EXPECT_EQ(list->number(1)->text(), u"2"_qs);
    // Numbers follow the position in the list; deselecting step 2 does not renumber step 3.
    EXPECT_EQ(list->number(2)->text(), u"3"_qs);
    EXPECT_TRUE(list->hasDividerAfter(1));
    // Dividers stand between rows, so the last one has none.
    EXPECT_FALSE(list->hasDividerAfter(2));
    EXPECT_EQ(list->badge()->text(), u"2/3"_qs);
    // One deselected step is enough to turn the button from "deselect all" back into "select all".
    EXPECT_EQ(list->selectAllButton()->text(), u"全选"_qs);
    EXPECT_EQ(c.aiWriteButton()->text(), u"写入 AI 提醒（2 个子任务）"_qs);

    click(c.aiWriteButton());
    settle();
    EXPECT_FALSE(page->composer());
    const ReminderItem item = onlyStored();
    EXPECT_EQ(item.title, u"准备季度汇报"_qs);
    EXPECT_EQ(dueOf(item), wallTime("2025-03-07", 10, 0));
    QStringList written;
    for (const ReminderSubtask& subtask : subtasks->subtasks(summaryOf(item).syncID))
        written << subtask.title;
    // The deselected step is left out, the others keep their list order, and the edited title is
    // the one written.
    EXPECT_EQ(written, (QStringList{u"列提纲"_qs, u"发给同事给老板"_qs}));
    EXPECT_EQ(lastToast(), u"已写入 1 条提醒，包含 2 个子任务。"_qs);
    EXPECT_TRUE(model->reminderSteps().isEmpty());
    EXPECT_TRUE(model->captureText().isEmpty());
}

TEST_F(ReminderComposerTest, OneSelectedStepWritesNoSubtasksAndNoneSelectedDisablesTheAIWrite)
{
    ReminderComposerView& c = composeFromPage();
    typeText(c.editor(), u"搬家"_qs);
    scriptSplit({u"打包"_qs, u"叫车"_qs, u"退租"_qs});
    click(c.splitButton());
    settle();
    ReminderStepList* list = c.stepList();
    ASSERT_TRUE(list);
    // The reply has no dueDate key and 搬家 names no day, so nothing turns the switch on.
    EXPECT_FALSE(c.hasDueDate()); // no date from the split: the schedule stays as it was

    // All three steps start selected, so this click deselects them all.
    click(list->selectAllButton());
    EXPECT_FALSE(c.aiWriteButton()->isEnabled());
    EXPECT_EQ(list->selectAllButton()->text(), u"全选"_qs);
    EXPECT_EQ(list->badge()->text(), u"0/3"_qs);
    // With no step chosen the original text can still be written.
    EXPECT_TRUE(c.writeOriginalButton()->isEnabled());

    click(list->toggle(2));
    EXPECT_EQ(c.aiWriteButton()->text(), u"写入 AI 提醒（1 个子任务）"_qs);
    click(c.aiWriteButton());
    settle();
    const ReminderItem item = onlyStored();
    EXPECT_EQ(item.title, u"搬家"_qs);
    // A single selected step adds no subtask: the reminder is written under the original text
    // alone, with the plain toast.
    EXPECT_TRUE(subtasks->subtasks(summaryOf(item).syncID).isEmpty());
    EXPECT_EQ(lastToast(), u"已写入提醒事项。"_qs);
}

TEST_F(ReminderComposerTest, ASplitWithoutAIOffersTheSettingsAndARefusedPermissionOnlyKeepsEditing)
{
    registerSettingsWindowContent([](const SettingsWindowContext&) -> QWidget* {
        auto* content = new QLabel(QStringLiteral("settings"));
        content->setObjectName(QStringLiteral("registeredSettings"));
        return content;
    });
    ai->configured = false;
    ReminderComposerView& c = composeFromPage();
    typeText(c.editor(), u"明天下午3点开会"_qs);
    click(c.splitButton());
    settle();
    QMessageBox* alert = c.failureAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), u"未能完成"_qs);
    EXPECT_EQ(alert->informativeText(), u"请先在设置中配置 AI，也可以直接写入原提醒。"_qs);
    auto* configure = alert->findChild<QPushButton*>(QStringLiteral("configureAIButton"));
    ASSERT_TRUE(configure);
    configure->click();
    settle();
    EXPECT_FALSE(c.failureAlert());
    // Choosing a way out also clears the failure in the model, so the alert is not shown again for
    // the same failure.
    EXPECT_FALSE(model->reminderComposerFailure());
    QDialog* settings = c.aiSettingsDialog();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->findChild<QLabel*>(QStringLiteral("registeredSettings")));
    settings->findChild<QPushButton*>(QStringLiteral("aiSettingsDoneButton"))->click();
    settle();
    registerSettingsWindowContent({});
    EXPECT_FALSE(c.aiSettingsDialog());
    EXPECT_TRUE(c.isVisible());
    // Neither the failed split nor the trip to the settings may cost the user the text or the
    // detected date.
    EXPECT_EQ(c.editor()->toPlainText(), u"明天下午3点开会"_qs);
    EXPECT_TRUE(c.hasDueDate());

    // The second failure comes from the event store, not the AI, so its alert has no button for
    // the AI settings.
    events->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied);
    click(c.writeButton());
    settle();
    alert = c.failureAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().startsWith(u"写入提醒事项失败："_qs));
    EXPECT_FALSE(alert->findChild<QPushButton*>(QStringLiteral("configureAIButton")));
    alert->findChild<QPushButton*>(QStringLiteral("keepEditingButton"))->click();
    settle();
    EXPECT_FALSE(c.failureAlert());
    EXPECT_FALSE(model->reminderComposerFailure());
    // The same composer is still open after the refused write, so the user can try again.
    EXPECT_EQ(page->composer(), &c);
    EXPECT_TRUE(events->storedReminders().isEmpty());
}

TEST_F(ReminderComposerTest, CancelKeepsTheTextDropsTheStepsAndLeavesARunningWriteToTheModel)
{
    ReminderComposerView& c = composeFromPage();
    typeText(c.editor(), u"买牛奶"_qs);
    scriptSplit({u"去超市"_qs, u"付款"_qs}, u"2025-03-07T02:00:00Z"_qs);
    click(c.splitButton());
    settle();
    ASSERT_EQ(model->reminderSteps().size(), 2);
    click(c.cancelButton());
    settle();
    EXPECT_FALSE(page->composer());
    // Cancelling keeps the draft for next time, while the steps and the date from the split belong
    // to this sheet and are dropped.
    EXPECT_EQ(model->captureText(), u"买牛奶"_qs);
    EXPECT_TRUE(model->reminderSteps().isEmpty());
    EXPECT_FALSE(model->detectedReminderDueDate());

    ReminderComposerView& next = composeFromPage();
    EXPECT_EQ(next.editor()->toPlainText(), u"买牛奶"_qs);
    EXPECT_FALSE(next.placeholder()->isVisible());
    // Must come before the click: held commits keep the write unfinished through settle(), which
    // makes the working state visible to the checks.
    events->holdCommits();
    click(next.writeButton());
    settle();
    EXPECT_TRUE(model->isWorking());
    EXPECT_FALSE(next.writeButton()->isEnabled());
    EXPECT_FALSE(next.splitButton()->isEnabled());
    // Becomes null when the composer is destroyed, so the test can check that without touching the
    // dangling reference.
    QPointer<ReminderComposerView> closed(&next);
    click(next.cancelButton());
    settle();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(page->isComposerPresented());
    // The write finishes without its composer: the model alone stores the reminder and clears the
    // text.
    events->releaseCommits();
    settle();
    EXPECT_FALSE(model->isWorking());
    EXPECT_TRUE(model->captureText().isEmpty());
    EXPECT_EQ(onlyStored().title, u"买牛奶"_qs);
}

TEST_F(ReminderComposerTest, TheFormStartsAt270FollowsTheContentAndScrollsBeyond440)
{
    open();
    // On the stack, so it is destroyed at the end of the test, before the fixture's model and
    // clock.
    ReminderComposerView composer({.appModel = model.get(), .clock = &clock, .calendar = [] { return kPageZone; }});
    // Checked before show(), so this is the starting height and not yet one measured from the
    // content.
    EXPECT_EQ(composer.formScroll()->height(), 270);
    EXPECT_EQ(composer.formScroll()->maximumHeight(), 270);
    composer.show();
    settle();
    const int plain = composer.desktopFormHeight();
    // Once laid out, the form is as tall as its content up to 440; taller content scrolls.
    EXPECT_EQ(composer.formScroll()->maximumHeight(), std::min(440, plain));

    QList<ReminderStep> three;
    for (int i = 0; i < 3; ++i)
        three.append(ReminderStep{.title = QStringLiteral("步骤 %1").arg(i + 1), .isSelected = true});
    model->setReminderSteps(three);
    settle();
    EXPECT_GT(composer.desktopFormHeight(), plain);
    EXPECT_EQ(composer.formScroll()->maximumHeight(), std::min(440, composer.desktopFormHeight()));

    QList<ReminderStep> many;
    for (int i = 0; i < 12; ++i)
        many.append(ReminderStep{.title = QStringLiteral("步骤 %1").arg(i + 1), .isSelected = true});
    model->setReminderSteps(many);
    settle();
    // Twelve steps need more than 440, so the content keeps growing while the visible area stops
    // at the limit.
    EXPECT_GT(composer.desktopFormHeight(), 440);
    EXPECT_EQ(composer.formScroll()->maximumHeight(), 440);
}

TEST_F(ReminderComposerTest, PlusOpensTheComposerFromTheToolbar)
{
    open();
    RemindersView& p = showPage();
    QToolButton* plus = p.newReminderButton();
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->toolTip(), plainTextToolTip(u"新建提醒"_qs));
    EXPECT_EQ(plus->accessibleName(), u"新建提醒"_qs);
    // Looking at direct children alone leaves out buttons nested deeper in the toolbar; the plus
    // is the middle one of the three.
    const QList<QToolButton*> items = toolbar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1], plus);
    plus->click();
    settle();
    ASSERT_TRUE(p.composer());
    EXPECT_TRUE(p.composer()->isVisible());
    EXPECT_EQ(p.composer()->width(), 520);
}

// Pictures for people to look at: the empty sheet, a detected date, five steps with one deselected and the
// failure alert.
TEST_F(ReminderComposerTest, Gallery)
{
    // The environment variable, when set, overrides the folder compiled into the test.
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR") ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                                                                         : QStringLiteral(PINWHARF_REMINDERS_GALLERY_DIR);
    QDir().mkpath(dir);
    const auto save = [&](QWidget* widget, const QString& name) {
        settle();
        // Animations are brought to their end before the grab, so a picture shows the final state
        // and not a frame in between.
        finishAnimations(widget);
        EXPECT_TRUE(widget->grab().save(dir + QStringLiteral("/composer-") + name + QStringLiteral(".png")));
    };
    ReminderComposerView& c = compose();
    save(&c, u"empty"_qs);
    typeText(c.editor(), u"明天下午3点开会"_qs);
    save(&c, u"detected"_qs);
    QList<ReminderStep> five;
    for (const QString& title : {u"列出议程"_qs, u"预订会议室"_qs, u"准备演示文稿并发给所有参会同事审阅"_qs,
                                 u"打印资料"_qs, u"会后发纪要"_qs})
        five.append(ReminderStep{.title = title, .isSelected = true});
    // Index 3 is the fourth step, 打印资料, so the picture shows a dimmed row among selected ones.
    five[3].isSelected = false;
    model->setReminderSteps(five);
    save(&c, u"steps"_qs);
    save(c.stepList(), u"step-list"_qs);
    // Setting the failure on the model directly brings up the alert without a real AI request.
    model->setReminderComposerFailure(ReminderComposerFailure{
        u"请先在设置中配置 AI，也可以直接写入原提醒。"_qs, ReminderComposerFailure::Recovery::aiSettings});
    settle();
    ASSERT_TRUE(c.failureAlert());
    save(c.failureAlert(), u"failure"_qs);
}

} // namespace
} // namespace pinwharf::test
