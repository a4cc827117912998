/*
 * Checks practice tables of the merge game, which play with fifteen ready-made sample cards
 * instead of the user's notes. The tests begin with the factory that makes the cards and the order
 * a batch puts them in, then merge and deal them on a table. Cards are recognised by body text,
 * because a new set gets new ids. Time comes from the fixture's clock, so ages and timestamps can
 * be compared exactly.
 */
#include "MergeGameFixture.h"

#include "storage/RichTextSupport.h"

namespace pinwharf::test {
namespace {

class PracticeTest : public MergeGameFixture {};

// Position matters: entry i is the body of the card makePracticeNotes puts at index i, and card
// numbers are i + 1. The first five are the pinned tutorial cards. A text changed in the factory
// has to change here too.
const QStringList kSampleBodies{
    QStringLiteral("按住这张卡片，然后拖动。"),
    QStringLiteral("拖到另一张卡片上，就能合成一张大便签。"),
    QStringLiteral("向上拖到删除区域，把它从牌桌移开。"),
    QStringLiteral("点击左下角“换一批”，牌桌会换一组卡片。"),
    QStringLiteral("轻点卡片，可以打开并预览完整内容。"),
    QStringLiteral("找个天气好的下午去看日落。"),
    QStringLiteral("防晒、遮阳帽、充电宝和一瓶水。"),
    QStringLiteral("好的问题，比仓促的答案更值得留下。"),
    QStringLiteral("把没读完的那本书看完，再整理三条摘记。"),
    QStringLiteral("试试番茄炖牛腩，记得提前解冻。"),
    QStringLiteral("照着食谱做番茄牛腩，记录火候和调味。"),
    QStringLiteral("牛腩、番茄、洋葱和香料。"),
    QStringLiteral("挑两盆耐晒、好照顾的植物。"),
    QStringLiteral("花盆、营养土和浇水壶。"),
    QStringLiteral("把去年旅行的照片挑出来做成相册。"),
};

/// Card numbers (1 to 15) of `order`, by body.
QList<int> cardNumbers(const QList<NoteRecord>& order)
{
    QList<int> out;
    // A body missing from the list comes out as 0, because indexOf gives -1, so a changed text
    // shows up as a wrong number.
    for (const NoteRecord& card : order)
        out.append(int(kSampleBodies.indexOf(extractPlainText(card.richTextData))) + 1);
    return out;
}

TEST_F(PracticeTest, BatchesRotateTheEverydayCardsBehindTheTutorialCards)
{
    clock.setNow(Date(800'000'000));
    const QList<NoteRecord> cards = MergeGameModel::makePracticeNotes(clock);
    const QList<int> tutorial{1, 2, 3, 4, 5};
    // Each batch moves on by four everyday cards and wraps after ten: batch 2 starts at offset 8
    // and takes 14, 15, 6, 7, while batch 5 starts at 20 mod 10 = 0 and repeats batch 0.
    const QList<QList<int>> tables{{6, 7, 8, 9}, {10, 11, 12, 13}, {14, 15, 6, 7},
                                   {8, 9, 10, 11}, {12, 13, 14, 15}, {6, 7, 8, 9}};
    for (qint64 batch = 0; batch < 6; ++batch) {
        const QList<int> order = cardNumbers(MergeGameModel::orderPracticeCandidates(cards, batch));
        ASSERT_EQ(order.size(), 15);
        EXPECT_EQ(order.mid(0, 9), tutorial + tables.at(batch)) << batch;
    }
    EXPECT_EQ(cardNumbers(MergeGameModel::orderPracticeCandidates(cards, 2)).mid(9), (QList<int>{8, 9, 10, 11, 12, 13}));
    // Only pinned cards: nothing to rotate.
    EXPECT_EQ(cardNumbers(MergeGameModel::orderPracticeCandidates(cards.mid(0, 5), 3)), tutorial);
}

TEST_F(PracticeTest, SampleCardsAreFreshDatedBackAndRoundTripTheirBodies)
{
    clock.setNow(Date(800'000'000));
    const QList<NoteRecord> first = MergeGameModel::makePracticeNotes(clock);
    const QList<NoteRecord> second = MergeGameModel::makePracticeNotes(clock);
    ASSERT_EQ(first.size(), 15);
    EXPECT_TRUE((idSet(ids(first)) & idSet(ids(second))).isEmpty());
    // Minutes before now, by index. Card 5 is the oldest, not card 1, which decides the text order
    // in the merge test below. Card 1 is dated 14 * 60 = 840 seconds back.
    const QList<int> minutes{14, 13, 12, 11, 15, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (qsizetype i = 0; i < first.size(); ++i) {
        const NoteRecord& card = first.at(i);
        EXPECT_EQ(Date(card.createdAt), Date(card.syncUpdatedAt)) << i;
        EXPECT_EQ(Date(card.createdAt), Date(800'000'000 - 60.0 * minutes.at(i))) << i;
        EXPECT_EQ(card.isPinned, i < 5) << i;
        EXPECT_EQ(card.personalInferenceScope, NotePersonalInferenceScope::referenceMaterial);
        EXPECT_EQ(card.wasCreatedByAgent, std::optional<bool>(false));
        EXPECT_TRUE(card.isMergeable());
        EXPECT_EQ(card.tags.size(), 1);
        EXPECT_EQ(extractPlainText(card.richTextData), kSampleBodies.at(i)) << i;
    }
    EXPECT_EQ(first.at(0).title, QStringLiteral("先试着拿起它"));
}

TEST_F(PracticeTest, APracticeMergeBuildsTheCardLocallyAndLeavesTheStoreAlone)
{
    openNotes(userNotes(3));
    clock.setNow(Date(800'000'000));
    MergeGameModel& t = makeTable(0);
    ASSERT_EQ(t.practiceNotes.size(), 15);
    const QList<NoteRecord> storeNotes = store->notes();
    const qint64 revision = store->localRevision();
    // Copies, since the merge takes both cards out of practiceNotes.
    const NoteRecord card1 = t.practiceNotes.at(0);
    const NoteRecord card5 = t.practiceNotes.at(4);

    clock.advance(30);
    const std::optional<NoteStore::MergeUndoToken> token = t.mergeCards(card1.id, card5.id);
    ASSERT_TRUE(token);
    // Two cards leave and one is appended at the end: 15 - 2 + 1 = 14.
    ASSERT_EQ(t.practiceNotes.size(), 14);
    const NoteRecord merged = t.practiceNotes.last();
    EXPECT_EQ(token->mergedNoteID, merged.id);
    // Card 5 is a minute older than card 1, so its text comes first and its creation date is kept,
    // although card 1 was passed first.
    EXPECT_EQ(extractPlainText(merged.richTextData),
              kSampleBodies.at(4) + QStringLiteral("\n\n\u2014\u2014\n\n") + kSampleBodies.at(0));
    EXPECT_EQ(Date(merged.createdAt), Date(card5.createdAt));
    EXPECT_EQ(Date(merged.syncUpdatedAt), clock.now());
    EXPECT_EQ(merged.tags, QStringList{QStringLiteral("practice-instruction")});
    EXPECT_EQ(merged.title, QStringLiteral("练习合成便签"));
    EXPECT_FALSE(merged.isPinned);
    EXPECT_EQ(ids(token->originalNotes), (QList<QUuid>{card5.id, card1.id}));
    EXPECT_FALSE(idSet(ids(t.practiceNotes)).contains(card1.id));

    EXPECT_EQ(store->notes(), storeNotes);
    EXPECT_EQ(store->localRevision(), revision);
    settle();
    EXPECT_EQ(store->localRevision(), revision);

    // Different tags: the older card's first; a card gone meanwhile gives no token.
    const NoteRecord travel = t.practiceNotes.at(4);   // card 7, 9 minutes
    const NoteRecord organize = t.practiceNotes.at(12); // card 15, 1 minute
    const std::optional<NoteStore::MergeUndoToken> mixed = t.mergeCards(organize.id, travel.id);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(t.practiceNotes.last().tags, (QStringList{QStringLiteral("practice-travel"), QStringLiteral("practice-organizing")}));
    EXPECT_FALSE(t.mergeCards(organize.id, t.practiceNotes.first().id));
}

TEST_F(PracticeTest, ATableWithAnyCountIsAPracticeTable)
{
    openNotes(userNotes(15));
    // The presence of the argument makes a practice table, not its value: 0 still counts.
    EXPECT_TRUE(makeTable(std::nullopt).practiceNotes.isEmpty());
    MergeGameModel& t = makeTable(0);
    EXPECT_EQ(t.practiceNotes.size(), 15);
    t.dealOpeningHand();
    EXPECT_EQ(t.cardsOnTableCount(), 9);
    EXPECT_EQ(t.deckIDs.size(), 6);
    for (const QUuid& id : tableIDs())
        EXPECT_FALSE(store->findNote(id));
    // Practice texts are read once, then served from the memo.
    const NoteRecord card = *t.cardNote(t.boardIDs[0]);
    const QString text = t.cardPlainText(card);
    // Overwriting the entry shows where the second call reads: extracting the text again would
    // return the body, not "memo".
    t.practiceTextMemo->texts[card.id] = QStringLiteral("memo");
    EXPECT_EQ(t.cardPlainText(card), QStringLiteral("memo"));
    EXPECT_FALSE(text.isEmpty());
}

} // namespace
} // namespace pinwharf::test
