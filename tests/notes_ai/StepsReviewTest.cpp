/*
 * Drives the button that counts a note's steps and the popover in which they are ticked and
 * written out. Each test stores a note, opens the button on it and clicks; ticks are read back
 * from the store, while writes go to a host that records them and answers one second later on the
 * test's clock. An outcome therefore shows only after advance(1.0). The helpers share one button:
 * open() has to come first, and those that look inside the popover need it open.
 */
#include "NotesAIFixture.h"
#include "ui/notes/ai/PendingReminderReviewButton.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

/// Writes steps after a while on the test's clock, answering as told.
struct StepsWritingHost : NotesAICardsHost {
    QCoro::Task<std::expected<void, QString>> writeNoteSteps(QUuid, QList<ReminderStep> steps) override
    {
        written.append(steps);
        // Copied before the wait, so changing `answer` meanwhile affects only later writes.
        const std::expected<void, QString> reply = answer;
        QCoro::Task<bool> waiting = clock->sleep(1.0);
        co_await std::move(waiting);
        co_return reply;
    }
    // Set by open(); a write started earlier would go through a null pointer.
    Clock* clock = nullptr;
    std::expected<void, QString> answer;
    QList<QList<ReminderStep>> written;
};

class StepsReview : public NotesAIFixture {
protected:
    /// A note whose analysis, in review, holds five steps of which the second and fourth are ticked.
    NoteRecord noteWithSteps(MemoryAnalysisState state = MemoryAnalysisState::review)
    {
        NoteRecord n = note(u"搬家"_qs, u"下周搬家"_qs);
        MemoryAnalysis analysis;
        analysis.state = state;
        for (int i = 1; i <= 5; ++i) {
            ReminderStep step;
            // Predictable ids let a test name a step directly: numberedID(5) is the fifth.
            step.id = numberedID(i);
            step.title = u"步骤 %1"_qs.arg(i);
            step.isSelected = i == 2 || i == 4;
            analysis.steps.append(step);
        }
        n.analysis = analysis;
        return n;
    }
    PendingReminderReviewButton& open(const NoteRecord& n)
    {
        openPage({n});
        writer->clock = &clock;
        button = std::make_unique<PendingReminderReviewButton>(*store, n.id, writer);
        return *button;
    }
    // In step order. The note and its analysis must be in the store, as both are dereferenced
    // unchecked.
    QList<bool> storedTicks(const QUuid& id) const
    {
        QList<bool> ticks;
        const std::optional<NoteRecord> stored = store->noteByID(id);
        for (const ReminderStep& step : stored->analysis->steps)
            ticks.append(step.isSelected);
        return ticks;
    }
    QPushButton* writeButton() const
    {
        return button->popover()->findChild<QPushButton*>(u"writeReviewedSteps"_qs);
    }
    QList<QCheckBox*> boxes() const { return button->popover()->findChildren<QCheckBox*>(); }
    // Null when the popover has no such label, which the failure test uses to see that the error
    // is gone.
    QLabel* errorLabel() const { return button->popover()->findChild<QLabel*>(u"reviewWriteError"_qs); }

    std::shared_ptr<StepsWritingHost> writer = std::make_shared<StepsWritingHost>();
    std::unique_ptr<PendingReminderReviewButton> button;
};

TEST_F(StepsReview, CountsEveryStepAndWritesThemAllWithTheirTicks)
{
    const NoteRecord n = noteWithSteps();
    PendingReminderReviewButton& b = open(n);
    EXPECT_EQ(b.text(), u"待确认 · 5"_qs);
    b.click();
    ASSERT_TRUE(b.popover());
    ASSERT_EQ(boxes().size(), 5);
    EXPECT_EQ(boxes().at(1)->isChecked(), true);
    EXPECT_TRUE(writeButton()->isEnabled());

    writeButton()->click();
    EXPECT_TRUE(b.isWriting());
    // Ticks are refused while the write runs.
    b.setStepSelected(true, numberedID(1));
    EXPECT_EQ(storedTicks(n.id), (QList<bool>{false, true, false, true, false}));
    // Set up before the clock moves, because the write finishes during advance().
    QSignalSpy finished(&b, &PendingReminderReviewButton::writeFinished);
    advance(1.0);
    ASSERT_EQ(finished.count(), 1);
    ASSERT_EQ(writer->written.size(), 1);
    // The whole list is compared, so unticked steps have to reach the host too.
    EXPECT_EQ(writer->written[0], store->noteByID(n.id)->analysis->steps);
    EXPECT_FALSE(b.popover()); // closed on success
    EXPECT_FALSE(b.isWriting());
}

TEST_F(StepsReview, TicksAreStoredAtOnceSurviveReopeningAndNeedReview)
{
    const NoteRecord n = noteWithSteps();
    PendingReminderReviewButton& b = open(n);
    b.click();
    // Boxes 1 and 3 belong to steps 2 and 4, the only ticked ones. With both cleared nothing is
    // left to write, so the write button goes disabled.
    boxes().at(1)->click();
    boxes().at(3)->click();
    settle();
    EXPECT_EQ(storedTicks(n.id), QList<bool>(5, false));
    EXPECT_FALSE(writeButton()->isEnabled());

    b.click(); // closes
    EXPECT_FALSE(b.popover());
    b.click();
    ASSERT_TRUE(b.popover());
    boxes().at(0)->click();
    settle();
    EXPECT_TRUE(boxes().at(0)->isChecked());
    EXPECT_TRUE(writeButton()->isEnabled());

    // No longer in review: a tick changes nothing.
    MemoryAnalysis done = *store->noteByID(n.id)->analysis;
    done.state = MemoryAnalysisState::complete;
    store->updateAnalysis(done, n.id);
    settle();
    // Goes straight to the method, since the refusal must not depend on the popover's boxes.
    b.setStepSelected(true, numberedID(5));
    settle();
    EXPECT_EQ(storedTicks(n.id), (QList<bool>{true, false, false, false, false}));
}

TEST_F(StepsReview, AFailureShowsTheWritesOwnTextUntilTheNextAttempt)
{
    const NoteRecord n = noteWithSteps();
    PendingReminderReviewButton& b = open(n);
    writer->answer = std::unexpected(u"写入提醒事项失败：没有权限"_qs);
    b.click();
    writeButton()->click();
    // Another toast takes the place of the write's own.
    toasts.show(u"已保存"_qs);
    advance(1.0);
    ASSERT_TRUE(b.popover());
    EXPECT_EQ(b.writeError(), std::optional<QString>(u"写入提醒事项失败：没有权限"_qs));
    ASSERT_TRUE(errorLabel());
    EXPECT_EQ(errorLabel()->text(), u"写入提醒事项失败：没有权限"_qs);
    // A failed write leaves the stored ticks as they were, ready for another attempt.
    EXPECT_EQ(storedTicks(n.id), (QList<bool>{false, true, false, true, false}));

    // An empty std::expected<void, QString> means success.
    writer->answer = {};
    writeButton()->click();
    // Checked before the clock moves: the old error goes when the new attempt starts, not when it
    // succeeds.
    EXPECT_FALSE(b.writeError().has_value());
    EXPECT_FALSE(errorLabel());
    advance(1.0);
    EXPECT_FALSE(b.popover());
}

} // namespace
} // namespace pinwharf::test
