// The reminder suggestion card: which suggestion it offers, when it follows the text, its confirmation sheet
// and what is written.
#include "NotesAIFixture.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

/// 2023-03-08 15:00 in Shanghai: "明天下午3点" seen from the fixture's clock.
const Date kTomorrowAtThree = Date::fromUnixSeconds(1678258800);

// A suggestion as stored on a note, due on Friday 2023-03-10 at 10:00 in Shanghai. Title, time and
// signature all differ from what the test bodies yield, so a comparison tells which source was
// chosen.
NoteReminderSuggestion storedSuggestion()
{
    NoteReminderSuggestion s;
    s.displayText = QStringLiteral("周五 上午10点");
    s.title = QStringLiteral("交季度报告");
    s.dueDate = FiniteDate(Date::fromUnixSeconds(1678413600));
    s.contentSignature = QStringLiteral("sig-ai");
    return s;
}

// Shows one note with its reminder card on a separate stage, and opens the confirmation sheet by
// hand as the page would.
class ReminderCard : public NotesAIFixture {
protected:
    // The store holds just this note, so the first one is the one selected. A test that calls this
    // again must first take down the card, model, keeper and store, in that order.
    NotesViewModel& openNote(NoteRecord n)
    {
        openPage({n});
        noteID = store->notes().first().id;
        stage.resize(480, 200);
        stage.show();
        card = std::make_unique<ReminderSuggestionCard>(cards->reminder(), &stage);
        // Gives the card a real size inside the stage, so that simulated clicks land on it.
        card->setGeometry(0, 0, 420, card->sizeHint().height());
        return *model;
    }

    // A reference into the flow, so it follows later changes; copy it to keep an earlier
    // suggestion.
    [[nodiscard]] const std::optional<NoteReminderSuggestion>& offered() const { return cards->reminder().suggestion(); }
    // isHidden() tells the card's own state, whether or not the stage around it is on screen.
    [[nodiscard]] bool cardShown() const { return !card->isHidden(); }

    /// Clicks the card and opens the page's sheet.
    ReminderSuggestionConfirmationSheet& clickAndOpenSheet()
    {
        // The click only sets the confirmation on the model. The sheet is then made from it by
        // presentReminderConfirmation(), so the order cannot be swapped. The returned reference is
        // valid until the sheet is closed and deleted.
        QTest::mouseClick(card.get(), Qt::LeftButton);
        EXPECT_TRUE(model->reminderConfirmation());
        auto* sheet = qobject_cast<ReminderSuggestionConfirmationSheet*>(cards->presentReminderConfirmation(nullptr));
        EXPECT_NE(sheet, nullptr);
        return *sheet;
    }

    QUuid noteID;
    QWidget stage;
    std::unique_ptr<ReminderSuggestionCard> card;
};

TEST_F(ReminderCard, ChoosesTheStoredSuggestionElseTheTextsTimeExpression)
{
    struct Case {
        const char* name;
        const char* body;
        bool stored;
        bool reminderCreated;
        std::optional<NoteReminderSuggestion> want;
    };
    // What the body 明天下午3点开会 must yield on 2023-03-07: the time expression split by a space, the
    // whole line as title, 8 March at 15:00 as due date, and the fixed signature of suggestions
    // found locally.
    NoteReminderSuggestion local;
    local.displayText = QStringLiteral("明天 下午3点");
    local.title = QStringLiteral("明天下午3点开会");
    local.dueDate = FiniteDate(kTomorrowAtThree);
    local.contentSignature = QStringLiteral("local-time-suggestion");
    // The stored suggestion comes first, then the text. A time alone is not enough, as 下午3点 天气很好
    // names no task, and a reminder already created rules out both sources.
    const Case cases[] = {
        {"stored wins over the text", "明天下午3点开会", true, false, storedSuggestion()},
        {"found in the text", "明天下午3点开会", false, false, local},
        {"nothing to find", "今天天气很好", false, false, std::nullopt},
        {"a time without a task", "下午3点 天气很好", false, false, std::nullopt},
        {"reminder created, stored", "明天下午3点开会", true, true, std::nullopt},
        {"reminder created, in the text", "明天下午3点开会", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        NoteRecord n = note(QStringLiteral("待办"), QString::fromUtf8(c.body));
        if (c.stored)
            n.pendingReminderSuggestion = storedSuggestion();
        if (c.reminderCreated)
            n.locallyCreatedReminderID = QStringLiteral("reminder-0");
        openNote(n);
        // The freshly worked out choice, the one the flow holds and the card's visibility are
        // compared separately, since each could lag behind the others.
        EXPECT_EQ(cards->reminder().effectiveReminderSuggestion(), c.want) << c.name;
        EXPECT_EQ(offered(), c.want) << c.name;
        EXPECT_EQ(cardShown(), c.want.has_value()) << c.name;
        // Taken down from user to used: the card refers to the flow, the model to the keeper and
        // the store, the keeper to the store. Otherwise the next openPage() would replace the
        // store while the old keeper and model still pointed to it.
        card.reset();
        model.reset();
        keeper.reset();
        store.reset();
    }
}

TEST_F(ReminderCard, NoCardWithoutANote)
{
    // openNote() cannot be used here, because it reads the first note of the list.
    openPage({});
    stage.show();
    ReminderSuggestionCard empty(cards->reminder(), &stage);
    EXPECT_FALSE(cards->reminder().effectiveReminderSuggestion());
    EXPECT_TRUE(empty.isHidden());
}

TEST_F(ReminderCard, ShowsTheHeadlineVerbatimAndTheTitle)
{
    openNote(note(QStringLiteral("待办"), QStringLiteral("明天下午3点开会")));
    // The detail line shows the title, and the accessible name the display text with its space, 明天
    // 下午3点, unchanged.
    EXPECT_EQ(card->shownDetail(), QStringLiteral("点击添加：明天下午3点开会"));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("将 明天 下午3点 添加为提醒事项"));
}

TEST_F(ReminderCard, TheAppsOwnHeadlineFollowsALanguageSwitchTheFoundTimeStays)
{
    const Date due = Date::fromUnixSeconds(1678413600);
    struct Case {
        const char* name;
        QString stored;
        std::optional<Date> due;
        QString inEnglish;
    };
    // The first two headlines are recognised as the app's own wording and are written anew in
    // English. The third also has a due date, but its text is not how the app would format that
    // date, so it stays. The expected date uses the system time zone, so the test holds on a
    // machine in any zone.
    const Case cases[] = {
        {"the due date as the app wrote it", formatLongDateTime(due), due,
         formatLongDateTime(due, DateTextLocale{AppLanguage(AppLanguage::english).localeIdentifier(), QTimeZone::systemTimeZoneId()})},
        {"no due date", QStringLiteral("AI 识别到待办"), std::nullopt, QStringLiteral("AI found a to-do")},
        {"a time as found in the text", QStringLiteral("周五 上午10点"), due, QStringLiteral("周五 上午10点")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has to start in Chinese, since the one before ended in English.
        AppLanguage::save(QStringLiteral("zh-Hans"));
        NoteRecord n = note(QStringLiteral("待办"), QStringLiteral("交季度报告"));
        n.pendingReminderSuggestion = storedSuggestion();
        n.pendingReminderSuggestion->displayText = c.stored;
        n.pendingReminderSuggestion->dueDate =
            c.due ? std::optional<FiniteDate>(FiniteDate(*c.due)) : std::nullopt;
        openNote(n);
        EXPECT_EQ(card->label().headline, c.stored);
        AppLanguage::save(QStringLiteral("en"));
        // The same card is asked again without being rebuilt, so the headline must follow the
        // switch by itself.
        EXPECT_EQ(card->label().headline, c.inEnglish);
        // The note keeps what was stored.
        EXPECT_EQ(store->noteByID(noteID)->pendingReminderSuggestion->displayText, c.stored);
        card.reset();
        model.reset();
        keeper.reset();
        store.reset();
    }
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

TEST_F(ReminderCard, FollowsTheTypedTextWhenTheDraftIsSaved)
{
    // This text has no time expression, so the card starts hidden.
    openNote(note(QStringLiteral("待办"), QStringLiteral("记一下")));
    EXPECT_FALSE(cardShown());

    type(QStringLiteral("记一下\n明天下午3点开会"));
    EXPECT_FALSE(cardShown()); // not on every keystroke
    advance(1.3);             // the autosave
    ASSERT_TRUE(offered());
    EXPECT_EQ(offered()->displayText, QStringLiteral("明天 下午3点"));
    EXPECT_TRUE(cardShown());
    // Never stored on the note.
    EXPECT_FALSE(store->noteByID(noteID)->pendingReminderSuggestion);

    // Removing the line must withdraw the suggestion in the same way, again with the save.
    type(QStringLiteral("记一下\n"));
    advance(1.3);
    EXPECT_FALSE(offered());
    EXPECT_FALSE(cardShown());
}

TEST_F(ReminderCard, AClickAsksForConfirmationOfTheSelectedNote)
{
    openNote(note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会")));
    QTest::mouseClick(card.get(), Qt::LeftButton);
    // Copied, so the checks do not depend on the model keeping its confirmation.
    const std::optional<ReminderSuggestionConfirmation> confirmation = model->reminderConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_FALSE(confirmation->id.isNull());
    // The confirmation carries all that the later write needs: the suggestion, the note and the
    // title of that note.
    EXPECT_EQ(confirmation->suggestion, *offered());
    EXPECT_EQ(confirmation->noteID, noteID);
    EXPECT_EQ(confirmation->parentTitle, QStringLiteral("周会"));
}

TEST_F(ReminderCard, CancellingTheSheetWritesNothingAndKeepsTheCard)
{
    openNote(note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会")));
    // Both rounds use the same open note, so the second also shows that a cancelled card can be
    // clicked again.
    for (const bool byEscape : {false, true}) {
        ReminderSuggestionConfirmationSheet& sheet = clickAndOpenSheet();
        // The same sheet while it is open.
        EXPECT_EQ(cards->presentReminderConfirmation(nullptr), &sheet);
        EXPECT_TRUE(sheet.dueDateSwitch()->isChecked());
        // Becomes null when the sheet is destroyed, which makes the deletion itself testable.
        QPointer<QDialog> open(&sheet);
        if (byEscape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        // An object given to deleteLater() is destroyed only when its deferred delete event is
        // delivered, so that event is sent here. From then on `sheet` refers to nothing, and only
        // `open` may be looked at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(open) << byEscape;
        EXPECT_FALSE(model->reminderConfirmation()) << byEscape;
        EXPECT_TRUE(services->reminders.empty()) << byEscape;
        EXPECT_TRUE(cardShown()) << byEscape;
    }
}

TEST_F(ReminderCard, ConfirmingPassesTheDueDateOrNone)
{
    struct Case {
        const char* name;
        bool switchOff;
        std::optional<Date> want;
    };
    const Case cases[] = {
        {"kept as suggested, exactly", false, kTomorrowAtThree},
        {"switched off", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The services outlive each round, so the reminders of the round before are dropped.
        services->reminders.clear();
        // The recording service notes the request before it looks at this flag, so the passed
        // values can be checked although no reminder is recorded on the note.
        services->reminderWriteSucceeds = false;
        openNote(note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会")));
        ReminderSuggestionConfirmationSheet& sheet = clickAndOpenSheet();
        if (c.switchOff)
            sheet.dueDateSwitch()->setChecked(false);
        QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(services->reminders.size(), 1u) << c.name;
        const RecordingNotesServices::Reminder& written = services->reminders[0];
        EXPECT_EQ(written.suggestion.title, QStringLiteral("明天下午3点开会")) << c.name;
        // The suggestion holds a FiniteDate, which is turned back into an optional Date so that a
        // missing date compares too.
        EXPECT_EQ(written.suggestion.dueDate ? std::optional<Date>(*written.suggestion.dueDate) : std::nullopt, c.want)
            << c.name;
        EXPECT_EQ(written.noteID, noteID) << c.name;
        EXPECT_EQ(written.parentTitle, QStringLiteral("周会")) << c.name;
        EXPECT_FALSE(model->reminderConfirmation()) << c.name;
        // The same order as above, so that nothing outlives what it points to.
        card.reset();
        model.reset();
        keeper.reset();
        store.reset();
    }
}

TEST_F(ReminderCard, TheSheetStartsSwitchedOffWithoutADate)
{
    // Needs no page: the sheet works from a suggestion, a callback and a clock alone.
    NoteReminderSuggestion s = storedSuggestion();
    s.dueDate.reset();
    std::vector<std::optional<Date>> confirmed;
    ReminderSuggestionConfirmationSheet sheet(s, [&](std::optional<Date> d) { confirmed.push_back(d); }, clock);
    EXPECT_FALSE(sheet.dueDateSwitch()->isChecked());
    EXPECT_TRUE(sheet.dueDateRow()->isHidden());
    EXPECT_FALSE(sheet.chosenDueDate());

    // Switched on, it starts one day after now, at the same time of day.
    sheet.dueDateSwitch()->setChecked(true);
    EXPECT_FALSE(sheet.dueDateRow()->isHidden());
    // A day is taken as 86400 seconds, which gives the same time of day as long as no clock change
    // falls in between. From 09:00 on 7 March in Shanghai it leads to 09:00 on 8 March.
    const Date tomorrow = Date::fromUnixSeconds(clock.now().unixSeconds() + 86400);
    EXPECT_EQ(sheet.chosenDueDate(), tomorrow);
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], tomorrow);
}

TEST_F(ReminderCard, NeverReturnsOnceTheNoteCreatedItsReminder)
{
    openNote(note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会")));
    ReminderSuggestionConfirmationSheet& sheet = clickAndOpenSheet();
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    settle();
    // The recording service succeeds by default and records the reminder on the note; the checks
    // below rest on that.
    ASSERT_TRUE(store->hasLocallyCreatedReminder(noteID));
    EXPECT_FALSE(cardShown());

    // The new text has a time expression and a task of its own, so it is the recorded reminder
    // that keeps the card away, not a lack of anything to offer.
    type(QStringLiteral("后天上午9点交报告"));
    advance(1.3);
    EXPECT_FALSE(offered());
    EXPECT_FALSE(cardShown());
}

} // namespace
} // namespace pinwharf::test
