// The AI action card: one run per click, the draft saved first, the appended text loaded and revealed, and a
// dismissal that holds.
#include "NotesAIFixture.h"

#include "ui/notes/ai/AIActionSuggestionCard.h"

#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

// Runs the suggestion card with mouse events while the test plays the AI: a click leaves a request
// in host->actions, and answerAction() ends it by index with text or nullopt. openWithSuggestion()
// has to come first, because click() and cardShown() dereference the card it builds. Results are
// then read from the stored body, from the model's draft and reveal, and from the card itself.
// Reveal times are checked by stepping with advance().
class AIAction : public NotesAIFixture {
protected:
    /// A page whose selected note carries the pending action "整理成清单".
    void openWithSuggestion(const QString& body = QStringLiteral("买牛奶 面包 鸡蛋"))
    {
        NoteRecord n = note(QStringLiteral("购物"), body);
        // The run tests expect this same title and signature in the request that reaches the host.
        n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("整理成清单"), QStringLiteral("sig-1")};
        openPage({n});
        noteID = store->notes().first().id;
        stage.resize(480, 200);
        stage.show();
        // Qt keeps a child created under an already visible parent hidden until it is shown
        // explicitly, so the card must do that itself for cardShown() to hold.
        card = std::make_unique<AIActionSuggestionCard>(cards->action(), &stage);
        // The stage has no layout, so the card gets its size by hand; QTest::mouseClick aims at
        // the centre of the button.
        card->setGeometry(0, 0, 440, card->sizeHint().height() + 12);
    }

    void click() { QTest::mouseClick(card->actionButton(), Qt::LeftButton); }
    [[nodiscard]] bool cardShown() const { return !card->isHidden(); }

    QUuid noteID;
    QWidget stage;
    // Declared after stage so that it is destroyed first. In the other order stage would delete
    // its child and this pointer would delete it again.
    std::unique_ptr<AIActionSuggestionCard> card;
};

TEST_F(AIAction, TheCardOffersThePendingAction)
{
    openWithSuggestion();
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(card->actionButton()->actionTitle(), QStringLiteral("整理成清单"));
    EXPECT_EQ(card->actionButton()->accessibleName(), QStringLiteral("AI 识别到能办，点击执行：整理成清单"));
    EXPECT_EQ(card->actionButton()->shownDetail(), QStringLiteral("点击执行：整理成清单"));
    EXPECT_EQ(card->closeButton()->accessibleName(), QStringLiteral("忽略 AI 帮办建议"));
    EXPECT_TRUE(card->actionButton()->isEnabled());
}

TEST_F(AIAction, NoCardWithoutAPendingAction)
{
    openPage({note(QStringLiteral("购物"), QStringLiteral("买牛奶"))});
    stage.show();
    AIActionSuggestionCard empty(cards->action(), &stage);
    EXPECT_TRUE(empty.isHidden());
}

TEST_F(AIAction, ADoubleClickRunsOnceAfterSavingWhatWasTyped)
{
    openWithSuggestion();
    type(QStringLiteral("买牛奶 面包 鸡蛋 还有咖啡豆"));
    // The text must still be unsaved here, or the stored body checked below would say nothing
    // about the click.
    ASSERT_TRUE(model->desktopDraft().needsSave);

    QTest::mouseDClick(card->actionButton(), Qt::LeftButton);
    click();
    // Calls the flow directly, past the disabled button, so the single request shows that the flow
    // itself refuses a second run.
    cards->action().performAIActionSuggestion(QStringLiteral("整理成清单"), QStringLiteral("sig-1"));

    ASSERT_EQ(host->actions.size(), 1u);
    EXPECT_EQ(host->actions[0]->title, QStringLiteral("整理成清单"));
    EXPECT_EQ(host->actions[0]->signature, QStringLiteral("sig-1"));
    EXPECT_EQ(host->actions[0]->noteID, noteID);
    EXPECT_EQ(host->actions[0]->storedBody, QStringLiteral("买牛奶 面包 鸡蛋 还有咖啡豆"));
    EXPECT_FALSE(model->desktopDraft().needsSave);
    EXPECT_TRUE(model->isExecutingAIAction());
    EXPECT_FALSE(card->actionButton()->isEnabled());
    EXPECT_FALSE(card->actionButton()->progressIndicator()->isHidden());
    // The close button stays usable while the action runs.
    EXPECT_TRUE(card->closeButton()->isEnabled());
}

TEST_F(AIAction, ASuccessLoadsTheAppendedTextRevealsItAndRemovesTheCard)
{
    openWithSuggestion();
    click();
    host->answerAction(0, QStringLiteral("  - 牛奶\n- 面包\n- 鸡蛋  "));
    settle();

    EXPECT_FALSE(model->isExecutingAIAction());
    const QString expected = QStringLiteral("买牛奶 面包 鸡蛋\n\nAI 补充\n- 牛奶\n- 面包\n- 鸡蛋");
    EXPECT_EQ(bodyOf(noteID), expected);
    EXPECT_EQ(model->draftText().string(), expected);
    ASSERT_TRUE(model->aiInkReveal());
    // The reveal holds just the trimmed answer, without the old body or the "AI 补充" heading; the
    // inner line breaks stay.
    EXPECT_EQ(model->aiInkReveal()->text, QStringLiteral("- 牛奶\n- 面包\n- 鸡蛋"));
    EXPECT_FALSE(cardShown());

    // Still there at 3.1 s and gone at 3.3 s, so the reveal ends between the two.
    advance(3.1);
    EXPECT_TRUE(model->aiInkReveal());
    advance(0.2);
    EXPECT_FALSE(model->aiInkReveal());
}

TEST_F(AIAction, WithReduceMotionTheRevealStaysShorter)
{
    ReduceMotion reduce(true);
    openWithSuggestion();
    // Shown directly, without a run. Here the end falls between 1.1 and 1.3 s.
    cards->action().showAIInkReveal(QStringLiteral("结果"));
    advance(1.1);
    EXPECT_TRUE(model->aiInkReveal());
    advance(0.2);
    EXPECT_FALSE(model->aiInkReveal());
}

TEST_F(AIAction, ASecondRevealReplacesTheFirstWhoseTimerThenRemovesNothing)
{
    openWithSuggestion();
    AIActionFlow& flow = cards->action();
    flow.showAIInkReveal(QStringLiteral("第一次"));
    const QUuid first = model->aiInkReveal()->id;
    // Counting from the first reveal, the second starts at 2.0 s. The checks fall at 3.5, 5.1 and
    // 5.3 s, which is 1.5, 3.1 and 3.3 s into the second.
    advance(2.0);
    flow.showAIInkReveal(QStringLiteral("第二次"));
    const QUuid second = model->aiInkReveal()->id;
    EXPECT_NE(first, second);

    advance(1.5); // the first reveal's time is up
    ASSERT_TRUE(model->aiInkReveal());
    EXPECT_EQ(model->aiInkReveal()->id, second);
    advance(1.6); // 3.1 s after the second
    ASSERT_TRUE(model->aiInkReveal());
    advance(0.2);
    EXPECT_FALSE(model->aiInkReveal());
}

TEST_F(AIAction, AFailedRunLeavesTheCardOnOffer)
{
    openWithSuggestion();
    click();
    host->answerAction(0, std::nullopt);
    EXPECT_FALSE(model->isExecutingAIAction());
    EXPECT_TRUE(cardShown());
    EXPECT_TRUE(card->actionButton()->isEnabled());
    EXPECT_TRUE(card->actionButton()->progressIndicator()->isHidden());
    EXPECT_FALSE(model->aiInkReveal());
    EXPECT_EQ(bodyOf(noteID), QStringLiteral("买牛奶 面包 鸡蛋"));

    click();
    // A second request proves that the failure also released the guard against parallel runs.
    EXPECT_EQ(host->actions.size(), 2u);
}

TEST_F(AIAction, ADismissedCardNeverReturnsForThatNote)
{
    openWithSuggestion();
    const double before = store->noteByID(noteID)->syncUpdatedAt->referenceSeconds();
    // Moves the clock so that the stamp written by the dismissal can be later than the one in
    // before.
    clock.advance(5);
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(cardShown());
    EXPECT_GT(store->noteByID(noteID)->syncUpdatedAt->referenceSeconds(), before);

    // New text, saved, and a new proposal for it from the tagging pass: still no card.
    type(QStringLiteral("明天开会前准备材料"));
    advance(1.3);
    const NoteRecord saved = *store->noteByID(noteID);
    // The proposal is made for the title and trimmed text just stored, so it is not out of date
    // when it is turned down.
    store->applySuggestedAIAction(QStringLiteral("列出材料"), QStringLiteral("sig-2"), noteID, saved.title,
                                  store->plainText(saved).trimmed());
    settle();
    EXPECT_FALSE(cards->action().suggestion());
    EXPECT_FALSE(cardShown());
}

TEST_F(AIAction, ClosingWhileTheActionRunsStillAppendsTheResult)
{
    openWithSuggestion();
    click();
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(cardShown());
    // The request is still open at index 0: closing hides the card but does not cancel the run.
    host->answerAction(0, QStringLiteral("清单"));
    EXPECT_FALSE(model->isExecutingAIAction());
    EXPECT_TRUE(bodyOf(noteID).endsWith(QStringLiteral("AI 补充\n清单")));
    EXPECT_TRUE(model->aiInkReveal());
}

} // namespace
} // namespace pinwharf::test
