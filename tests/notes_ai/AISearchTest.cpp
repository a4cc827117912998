// The search by meaning offered when the keyword search finds nothing: its panel states, one request at a
// time, stale answers, and the order of what it found.
#include "NotesAIFixture.h"

#include "ui/notes/ai/NoKeywordResultsPanel.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

using Accessory = AISearchFlow::Accessory;

// Checks the panel first by setting the model's search fields directly, then through whole
// searches. The usual path is openMissedSearch(), which builds the panel the other helpers need,
// then clickSearch(), which leaves a request in host->searches, then answerSearch() with note ids
// or an error by index. The flow turns the answer into model fields, and caption, button and
// progress follow from those. Tests that read the keyword list after changing the text or tag call
// finishKeywordSearch() first.
const QString kOffer = QString::fromUtf16(AISearchFlow::kOfferCaption);
// Both captions come from the flow's own constants, so new wording there needs no change here.
// Without a length, fromUtf16 reads up to the terminating null.
const QString kNoMatch = QString::fromUtf16(AISearchFlow::kNoMatchCaption);

class AISearch : public NotesAIFixture {
protected:
    /// A page whose keyword search for "旅行计划" found nothing, with the panel built.
    void openMissedSearch(const QList<NoteRecord>& notes, const QString& searchText = QStringLiteral("  旅行计划\n"))
    {
        openPage(notes);
        // The default text has spaces before it and a line break after it, so the query in the
        // request shows whether it was trimmed.
        model->setSearchText(searchText);
        finishKeywordSearch();
        ASSERT_EQ(model->emptyListState(), NoteListEmptyState::noKeywordResults);
        panel = std::make_unique<NoKeywordResultsPanel>(cards->search());
    }

    // Asks the flow and not the widget, so it works in a test that builds no panel.
    [[nodiscard]] AISearchFlow::PanelState state() const { return cards->search().panelState(); }
    [[nodiscard]] bool buttonShown() const { return !panel->searchButton()->isHidden(); }
    [[nodiscard]] bool progressShown() const { return !panel->progressIndicator()->isHidden(); }
    void clickSearch() { QTest::mouseClick(panel->searchButton(), Qt::LeftButton); }

    std::unique_ptr<NoKeywordResultsPanel> panel;
};

TEST_F(AISearch, PanelFollowsTheSearchFields)
{
    // Caption and accessory are decided separately. The caption is the message if there is one,
    // else the no-match text once a search did run, else the offer. The accessory is the progress
    // while searching, nothing after a run without a message, and the button otherwise.
    struct Case {
        const char* name;
        bool searching;
        bool didRun;
        std::optional<QString> message;
        QString caption;
        Accessory accessory;
    };
    const QString failure = QStringLiteral("AI 搜索暂不可用：超时");
    const Case cases[] = {
        {"offer", false, false, std::nullopt, kOffer, Accessory::button},
        {"searching", true, false, std::nullopt, kOffer, Accessory::progress},
        {"no AI match", false, true, std::nullopt, kNoMatch, Accessory::none},
        {"AI failed", false, true, failure, failure, Accessory::button},
        // A retry after a failure shows the no-match text beside the progress until the answer comes.
        {"retrying", true, true, std::nullopt, kNoMatch, Accessory::progress},
    };
    openPage({note(QStringLiteral("周报"))});
    for (const Case& c : cases) {
        // All three fields are written for every row, so no row inherits a value from the one
        // before.
        model->setAISearching(c.searching);
        model->setAISearchDidRun(c.didRun);
        model->setAISearchMessage(c.message);
        const AISearchFlow::PanelState got = state();
        EXPECT_EQ(got.caption, c.caption) << c.name;
        EXPECT_EQ(got.accessory, c.accessory) << c.name;
        // True even in rows that show no button: enabling does not depend on these three fields.
        EXPECT_TRUE(got.buttonEnabled) << c.name;
    }
}

TEST_F(AISearch, OfferSearchNoMatchAndBackToOfferOnTyping)
{
    openMissedSearch({note(QStringLiteral("周报"), QStringLiteral("本周完成了接口"))});
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);
    EXPECT_TRUE(buttonShown());
    EXPECT_TRUE(panel->searchButton()->isEnabled());
    EXPECT_FALSE(progressShown());

    clickSearch();
    ASSERT_EQ(host->searches.size(), 1u);
    EXPECT_EQ(host->searches[0]->query, QStringLiteral("旅行计划")); // trimmed
    EXPECT_TRUE(model->isAISearching());
    EXPECT_TRUE(progressShown());
    EXPECT_FALSE(buttonShown());
    // A first search keeps the offer beside the progress, because did-run is still false.
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);

    // An empty list is a successful answer, so the button goes away; an error would bring it back
    // for a retry.
    host->answerSearch(0, QList<QUuid>());
    EXPECT_FALSE(model->isAISearching());
    EXPECT_TRUE(model->aiSearchDidRun());
    EXPECT_EQ(panel->captionLabel()->text(), kNoMatch);
    EXPECT_FALSE(buttonShown());
    EXPECT_FALSE(progressShown());

    // One more character: the offer again.
    model->setSearchText(QStringLiteral("旅行计划表"));
    // The caption changes on setSearchText() alone, with no keyword search finished in between.
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);
    EXPECT_TRUE(buttonShown());
}

TEST_F(AISearch, FailureShowsItsDescriptionAndOffersRetry)
{
    openMissedSearch({note(QStringLiteral("周报"))});
    clickSearch();
    host->answerSearch(0, std::unexpected(QStringLiteral("网络连接已断开。")));
    EXPECT_FALSE(model->isAISearching());
    // Did-run is set after a failure too; it is the message that tells a failure from an empty
    // answer.
    EXPECT_TRUE(model->aiSearchDidRun());
    EXPECT_EQ(panel->captionLabel()->text(), QStringLiteral("AI 搜索暂不可用：网络连接已断开。"));
    EXPECT_TRUE(buttonShown());

    clickSearch();
    ASSERT_EQ(host->searches.size(), 2u);
    // The retry clears the message but leaves did-run set, hence the no-match text on the next
    // line.
    EXPECT_EQ(model->aiSearchMessage(), std::nullopt);
    EXPECT_EQ(panel->captionLabel()->text(), kNoMatch);
    EXPECT_TRUE(progressShown());

    const QUuid found = store->notes().first().id;
    host->answerSearch(1, QList<QUuid>{found});
    EXPECT_EQ(model->aiSearchNoteIDs(), QList<QUuid>{found});
    // The note is listed although the keyword search did not find it: the AI's ids fill the list.
    EXPECT_EQ(titles(model->filteredNotes()), QStringList{QStringLiteral("周报")});
}

TEST_F(AISearch, OneRequestAtATimeAndNoneForABlankQuery)
{
    openMissedSearch({note(QStringLiteral("周报"))});
    // Calls the flow twice without the button, so the one request is due to the flow's own guard.
    cards->search().runAISearch();
    cards->search().runAISearch();
    EXPECT_EQ(host->searches.size(), 1u);
    // Ends the first request, so that the blank text, and not a running search, is what stops the
    // next call.
    host->answerSearch(0, QList<QUuid>());

    // The text became blank before the click.
    model->setSearchText(QStringLiteral(" \n "));
    cards->search().runAISearch();
    EXPECT_EQ(host->searches.size(), 1u);
    EXPECT_FALSE(model->isAISearching());
}

TEST_F(AISearch, AnAnswerForAnEarlierTextIsDropped)
{
    openMissedSearch({note(QStringLiteral("周报")), note(QStringLiteral("旅行"))});
    clickSearch();
    // Edited while the request runs: the request goes on, the panel keeps its progress until it ends.
    model->setSearchText(QStringLiteral("出差"));
    finishKeywordSearch();
    EXPECT_TRUE(model->isAISearching());
    EXPECT_TRUE(progressShown());
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);

    // Names a note that exists, so an empty list below means the answer was dropped, not that
    // nothing matched.
    host->answerSearch(0, QList<QUuid>{store->notes().first().id});
    EXPECT_FALSE(model->isAISearching());
    EXPECT_TRUE(model->aiSearchNoteIDs().isEmpty());
    EXPECT_FALSE(model->aiSearchDidRun());
    EXPECT_TRUE(model->filteredNotes().isEmpty());
    EXPECT_TRUE(buttonShown());
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);

    // A stale failure leaves no message either.
    clickSearch();
    // The second request was sent for "出差" and is answered when the text is "出差安排". The text
    // change alone makes it stale.
    model->setSearchText(QStringLiteral("出差安排"));
    host->answerSearch(1, std::unexpected(QStringLiteral("超时")));
    EXPECT_FALSE(model->aiSearchDidRun());
    EXPECT_EQ(model->aiSearchMessage(), std::nullopt);
    EXPECT_EQ(panel->captionLabel()->text(), kOffer);
}

TEST_F(AISearch, FoundNotesAreListedInTheAIsOrder)
{
    // The store lists A, B, C; the AI ranks C before A and names a note that no longer exists.
    openMissedSearch({note(QStringLiteral("A"), {}, 3000, {QStringLiteral("出行")}), note(QStringLiteral("B"), {}, 2000),
                      note(QStringLiteral("C"), {}, 1000, {QStringLiteral("出行")})},
                     QStringLiteral("海边"));
    // Fixes the positions that a and c are read from, and shows that the order C, A cannot come
    // from the store.
    ASSERT_EQ(titles(store->notes()), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    const QUuid a = store->notes()[0].id;
    const QUuid c = store->notes()[2].id;
    clickSearch();
    // The random id matches no note and is skipped; B is left out because the answer does not name
    // it.
    host->answerSearch(0, QList<QUuid>{c, QUuid::createUuid(), a});
    EXPECT_EQ(titles(model->filteredNotes()), (QStringList{QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(model->emptyListState(), NoteListEmptyState::none);
}

TEST_F(AISearch, FoundNotesThatTheTagFilterHidesLeaveTheNoMatchText)
{
    openMissedSearch({note(QStringLiteral("A"), {}, 3000, {QStringLiteral("工作")})}, QStringLiteral("海边"));
    // The one note is tagged "工作", so this filter hides it even when the AI finds it.
    model->setSelectedTag(QStringLiteral("出行"));
    finishKeywordSearch();
    ASSERT_EQ(model->emptyListState(), NoteListEmptyState::noKeywordResults);
    clickSearch();
    host->answerSearch(0, QList<QUuid>{store->notes()[0].id});
    EXPECT_TRUE(model->filteredNotes().isEmpty());
    // The state is judged by what is left after the tag filter, so a found but hidden note still
    // counts as no result.
    EXPECT_EQ(model->emptyListState(), NoteListEmptyState::noKeywordResults);
    EXPECT_EQ(panel->captionLabel()->text(), kNoMatch);
    EXPECT_FALSE(buttonShown());
}

TEST_F(AISearch, WithoutProfiledNotesTheButtonIsDisabled)
{
    // Set before the panel is built, so this covers its initial state.
    host->profiles = false;
    openMissedSearch({note(QStringLiteral("周报"))});
    EXPECT_TRUE(buttonShown());
    EXPECT_FALSE(panel->searchButton()->isEnabled());
    // Qt ignores clicks on a disabled button, so no request goes out.
    clickSearch();
    EXPECT_TRUE(host->searches.empty());

    host->profiles = true;
    // The signal makes the panel read the flag again, with no change to the search text.
    Q_EMIT host->relationshipProfilesChanged();
    EXPECT_TRUE(panel->searchButton()->isEnabled());
}

} // namespace
} // namespace pinwharf::test
