// The cards in their places: the editor pane with the action and reminder cards (and its editor locked while an
// action runs), and the notes page with the search panel and the reminder sheet.
#include "NotesAIFixture.h"

#include "ui/editor/InteractiveRichTextView.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/ai/AIActionSuggestionCard.h"
#include "ui/notes/ai/NoKeywordResultsPanel.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"
#include "ui/notes/editor/AIInkRevealOverlay.h"
#include "ui/notes/editor/EditorFormatBar.h"
#include "ui/notes/editor/NoteEditorPane.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

// Puts a real editor pane over the fixture's page model. Tests call openPage() first, because
// openPane() builds the pane and its cards from that model.
class CardsInThePane : public NotesAIFixture {
protected:
    void openPane()
    {
        // The other components keep their defaults; only the two card factories are replaced. Both
        // take their flow from the page they are given, so the cards and the editor act on one
        // model.
        NoteEditorPaneComponents components = noteEditorPaneComponents();
        components.aiActionCard = [](NotesViewModel& page, QWidget* parent) -> QWidget* {
            return new AIActionSuggestionCard(NotesAICards::forPage(page).action(), parent);
        };
        components.reminderCard = [](NotesViewModel& page, QWidget* parent) -> QWidget* {
            return new ReminderSuggestionCard(NotesAICards::forPage(page).reminder(), parent);
        };
        stage.resize(720, 640);
        // The stage is the pane's parent and deletes it. As a member of this class the stage goes
        // before the base destructor resets the model that the pane uses.
        pane = new NoteEditorPane(*model, &stage, components);
        pane->resize(stage.size());
        stage.show();
        QCoreApplication::processEvents();
    }

    InteractiveRichTextView& view() { return *pane->editor()->textView(); }

    QWidget stage;
    NoteEditorPane* pane = nullptr;
};

TEST_F(CardsInThePane, TheEditorIsLockedWhileAnActionRuns)
{
    // The body holds a time expression and the note a pending action, so both cards are offered at
    // once.
    NoteRecord n = note(QStringLiteral("购物"), QStringLiteral("明天下午3点去超市 买牛奶"));
    n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("整理成清单"), QStringLiteral("sig-1")};
    openPage({n});
    const QUuid id = store->notes().first().id;
    openPane();
    auto* actionCard = pane->findChild<AIActionSuggestionCard*>();
    auto* reminderCard = pane->findChild<ReminderSuggestionCard*>();
    ASSERT_NE(actionCard, nullptr);
    ASSERT_NE(reminderCard, nullptr);
    EXPECT_TRUE(actionCard->isVisible());
    EXPECT_TRUE(reminderCard->isVisible());
    EXPECT_FALSE(view().isReadOnly());

    QTest::mouseClick(actionCard->actionButton(), Qt::LeftButton);
    // The fake host holds the request until it is answered, so the running state lasts as long as
    // the test needs it.
    ASSERT_TRUE(model->isExecutingAIAction());
    EXPECT_TRUE(view().isReadOnly());
    EXPECT_FALSE(pane->formatBar()->isEnabled());

    // Neither typing, pasting, a format key nor a format command changes the text meanwhile.
    view().setFocus();
    // With everything selected, any key or paste that got through would replace or format the
    // whole text and could not go unnoticed.
    view().selectAll();
    QTest::keyClicks(&view(), QStringLiteral("x"));
    QTest::keyClick(&view(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(&view(), Qt::Key_Return);
    QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
    view().paste();
    // This command reaches the editor through the model and not as a key press, so it is tried
    // separately from the keys.
    model->setFormatCommand(RichTextFormatCommand{QUuid::createUuid(), RichTextFormatAction::italic});
    QCoreApplication::processEvents();
    // The draft flag covers formatting too, which a comparison of plain text would not show.
    EXPECT_FALSE(model->desktopDraft().needsSave);
    EXPECT_EQ(view().plainString(), QStringLiteral("明天下午3点去超市 买牛奶"));

    // The fake host appends the result to the note in the store before the action ends. The view
    // must then take up the stored text: the old body, a blank line, the AI 补充 heading and the
    // result.
    host->answerAction(0, QStringLiteral("- 牛奶"));
    settle();
    EXPECT_FALSE(model->isExecutingAIAction());
    EXPECT_FALSE(view().isReadOnly());
    EXPECT_TRUE(pane->formatBar()->isEnabled());
    EXPECT_EQ(view().plainString(), QStringLiteral("明天下午3点去超市 买牛奶\n\nAI 补充\n- 牛奶"));
    EXPECT_EQ(bodyOf(id), view().plainString());
    EXPECT_FALSE(actionCard->isVisible());
    ASSERT_NE(pane->inkOverlay(), nullptr);
    EXPECT_TRUE(pane->inkOverlay()->reveal());

    // Typing works again, and the next save keeps the appended text.
    view().moveCursor(QTextCursor::End);
    QTest::keyClicks(&view(), QStringLiteral("!"));
    // Long enough on the manual clock for the autosave. A draft still based on the text before the
    // action would overwrite the appended lines here.
    advance(1.3);
    EXPECT_EQ(bodyOf(id), QStringLiteral("明天下午3点去超市 买牛奶\n\nAI 补充\n- 牛奶!"));
}

class CardsInThePage : public NotesAIFixture {
protected:
    // The page makes a second controller over the same store, so tests go through page->model()
    // and not the fixture's `model` or `cards`.
    NotesPage& openNotesPage(const QList<NoteRecord>& notes)
    {
        openPage(notes); // the store; the page makes its own controller
        // Comes before the page is built, so that the page can take up the cards while it is made.
        installNotesAICards(nullptr);
        NotesViewModel::Environment env;
        env.store = store.get();
        // Sharing the fixture's clock is what lets settle(), advance() and finishKeywordSearch()
        // drive this page as well.
        env.clock = &clock;
        env.toasts = &toasts;
        env.draftKeeper = keeper.get();
        // Background jobs run at once on the calling thread, so no test has to wait for a worker.
        env.runInBackground = [](std::function<void()> job) { job(); };
        page = std::make_unique<NotesPage>(std::move(env), nullptr);
        page->resize(1000, 700);
        page->show();
        settle();
        return *page;
    }
    // The page goes before the base destructor closes the draft keeper and the store, which its
    // controller points to.
    ~CardsInThePage() override { page.reset(); }

    std::unique_ptr<NotesPage> page;
};

TEST_F(CardsInThePage, AKeywordMissShowsTheSearchPanelDisabledWithoutTheAIEngine)
{
    openNotesPage({note(QStringLiteral("周报"))});
    // 海边 does not occur in the only note, so the keyword search ends without results and the panel
    // appears.
    page->model().setSearchText(QStringLiteral("海边"));
    finishKeywordSearch();
    auto* panel = page->findChild<NoKeywordResultsPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->searchButton()->isVisible());
    EXPECT_FALSE(panel->searchButton()->isEnabled());
}

TEST_F(CardsInThePage, TheReminderConfirmationIsShownAndClearedOnCancel)
{
    openNotesPage({note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会"))});
    // The reminder flow has to come from the page's own controller; the fixture's cards belong to
    // the other one.
    NotesAICards& pageCards = NotesAICards::forPage(page->model());
    ASSERT_TRUE(pageCards.reminder().suggestion());
    pageCards.reminder().presentReminderConfirmation(*pageCards.reminder().suggestion());
    // The page reacts to the presented confirmation through the event loop, so the sheet is looked
    // up only afterwards.
    QCoreApplication::processEvents();
    auto* sheet = qobject_cast<ReminderSuggestionConfirmationSheet*>(pageCards.confirmationSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The title is the line with the time expression, not the note's title 周会.
    EXPECT_EQ(sheet->suggestion().title, QStringLiteral("明天下午3点开会"));
    // Cancelling must also clear the model's confirmation, not just close the window.
    sheet->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->model().reminderConfirmation());
}

} // namespace
} // namespace pinwharf::test
