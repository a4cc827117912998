/*
 * Fixes how personal memories are compared, ordered and folded together, by calling free functions
 * with hand-made items and checking what comes back. The first tests cover the pieces: text
 * normalisation, statement matching, source expansion and recency order. The later ones cover
 * normalizeMemoryItems(), where wording, shared sources, review status and expiry work together:
 * items are taken newest first, and a later one that matches a kept one is folded into it. The
 * current time is passed in as kMemoryNow, so expiry can be tested to the second. Result lists are
 * compared in order, which makes that order part of the rules.
 */
#include "memory/PersonalMemoryRules.h"
#include "memory/MemoryTestSupport.h"

namespace pinwharf::test {
namespace {

using Status = PersonalMemoryReviewStatus;

TEST(PersonalMemoryRules, NormalisedStatements)
{
    // In the first row 用户, then 目前, then the full stop go. In the second, 目前 goes but the 我 behind
    // it stays. In the third, 你 and 似乎 go, letters are lowered, and spaces, emoji, hyphen and
    // exclamation mark are dropped. The last row holds only hedging words and punctuation, so the
    // result is empty.
    struct Case {
        QString text;
        QString normalized;
    } cases[] = {
        {u"用户目前住在杭州市。"_qs, u"住在杭州市"_qs},
        {u"目前我住在上海"_qs, u"我住在上海"_qs},
        {u"你似乎 Likes 🍵 Green-Tea!"_qs, u"likesgreentea"_qs},
        // A letter outside the basic plane is one code point, kept whole.
        {u"你喜欢𠀋字"_qs, u"喜欢𠀋字"_qs},
        // Only one prefix goes: "用户" first, "你" only when "用户" is not there.
        {u"用户你好"_qs, u"你好"_qs},
        {u"可能，大概。"_qs, u""_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedMemoryStatement(c.text), c.normalized) << c.text.toStdString();
    // The category is part of the key, so the same wording in two categories gives two keys. 最近 is
    // dropped here just as 目前 is above.
    EXPECT_EQ(memoryMatchKey(PersonalMemoryCategory::recentState, u"最近很累"_qs), u"recentState:很累"_qs);
}

TEST(PersonalMemoryRules, SameStatementByWordingResidenceAndContainment)
{
    // 常住杭州 and 住在杭州市 differ as text but name the same place, so they match; 上海 does not. 喜欢 is
    // contained in 我喜欢 but is too short to count, while the seven characters of 喜欢在清晨跑步 inside the
    // longer sentence do count. Punctuation alone normalises to nothing, and two empty statements
    // must not match, or unrelated items would be folded.
    struct Case {
        QString a;
        QString b;
        bool match;
    } cases[] = {
        {u"目前我住在上海"_qs, u"我住在上海"_qs, true},
        {u"用户常住杭州"_qs, u"你住在杭州市"_qs, true},
        {u"用户常住杭州"_qs, u"你住在上海市"_qs, false},
        {u"喜欢"_qs, u"我喜欢"_qs, false},
        {u"喜欢在清晨跑步"_qs, u"我喜欢在清晨跑步锻炼"_qs, true},
        {u"！！！"_qs, u"。。。"_qs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statementsMatch(c.a, c.b), c.match) << c.a.toStdString() << " / " << c.b.toStdString();
    // The ending 市 is cut off, so that 北京市 and 北京 compare as one place.
    EXPECT_EQ(residencePlace(u"你常住在北京市"_qs), u"北京"_qs);
    // The place must also be found once normalisation has removed the leading 用户.
    EXPECT_EQ(residencePlace(normalizedMemoryStatement(u"用户住在北京"_qs)), u"北京"_qs);
    // A city name without a verb of residence gives no place.
    EXPECT_EQ(residencePlace(u"喜欢北京"_qs), std::nullopt);
    // Cutting 市 leaves no name at all. The result is absent rather than an empty string, so two
    // such statements cannot agree on an empty place.
    EXPECT_EQ(residencePlace(u"住在市"_qs), std::nullopt);
}

TEST(PersonalMemoryRules, SourceExpansionFollowsMergedNotes)
{
    // Note 1 was merged from 3 and 4; note 2 has no originals.
    const QList<NoteRecord> notes{personalNote(1, {3, 4}), personalNote(2)};
    // Id 1 is replaced by 3 and 4, 2 stays itself, and the repeated 1 adds nothing. Ids keep the
    // order of first appearance: in the second call 3 is already listed when 1 is expanded, so
    // only 4 is added.
    EXPECT_EQ(expandSourceNoteIDs({numberedID(1), numberedID(2), numberedID(1)}, notes),
              (QList<QUuid>{numberedID(3), numberedID(4), numberedID(2)}));
    // An id that no note has stands for itself.
    EXPECT_EQ(expandSourceNoteIDs({numberedID(9), numberedID(3), numberedID(1)}, notes),
              (QList<QUuid>{numberedID(9), numberedID(3), numberedID(4)}));
}

TEST(PersonalMemoryRules, RecencyOrderKeepsInputOrderOnFullTies)
{
    // The date decides first, so b and c (20) come before a and d (10). Confidence then puts c
    // (0.9) before b (0.4). Only a and d are equal in both, at 10 and 0.5.
    QList<PersonalMemoryItem> items{memoryItem(u"a"_qs, Status::pending, 10, 0.5), memoryItem(u"b"_qs, Status::pending, 20, 0.4),
                                    memoryItem(u"c"_qs, Status::pending, 20, 0.9), memoryItem(u"d"_qs, Status::pending, 10, 0.5)};
    // Ids that sort the other way round: input order, not the id text, breaks the tie.
    items[0].id = numberedID(9);
    items[3].id = numberedID(1);
    sortByRecency(items);
    QStringList order;
    for (const auto& item : items)
        order << item.statement;
    EXPECT_EQ(order, (QStringList{u"c"_qs, u"b"_qs, u"a"_qs, u"d"_qs}));
}

TEST(PersonalMemoryRules, FoldsSharedSourcesAcrossCategoriesIntoTheNewerItem)
{
    // Two common ids are enough to fold items whose wording and category differ. The newer item
    // lists them the other way round, and the older one has id 3 as well, to show that order does
    // not matter and that the lists are joined.
    const QList<QUuid> shared{numberedID(1), numberedID(2)};
    PersonalMemoryItem older = memoryItem(u"喜欢喝茶"_qs, Status::pending, 0, 0.9, shared + QList<QUuid>{numberedID(3)},
                                          PersonalMemoryCategory::aboutMe);
    // The earlier first sighting is on the older item and the later last sighting on the newer, so
    // the kept item has to take one end of its span from each.
    older.firstObservedAt = kMemoryNow + -100.0;
    PersonalMemoryItem newer = memoryItem(u"正在准备马拉松"_qs, Status::pending, 50, 0.6, {numberedID(2), numberedID(1)},
                                          PersonalMemoryCategory::active);
    newer.lastObservedAt = kMemoryNow + 60;

    // The older item is passed first, so the newer one is kept because of its date and not its
    // position.
    const auto result = normalizeMemoryItems({older, newer}, kMemoryNow);
    ASSERT_EQ(result.size(), 1);
    const PersonalMemoryItem& kept = result.first();
    EXPECT_EQ(kept.id, newer.id);
    EXPECT_EQ(kept.category, PersonalMemoryCategory::active);
    EXPECT_EQ(kept.statement, newer.statement);
    EXPECT_EQ(kept.reviewStatus, Status::pending);
    EXPECT_EQ(kept.updatedAt.value(), newer.updatedAt.value());
    // The kept item's own sources come first, in their own order; then those it lacked are added,
    // here only 3.
    EXPECT_EQ(kept.sourceNoteIDs, (QList<QUuid>{numberedID(2), numberedID(1), numberedID(3)}));
    // The higher of 0.6 and 0.9 is kept, even though it belongs to the item that was folded away.
    EXPECT_EQ(kept.confidence.value(), 0.9);
    EXPECT_EQ(kept.firstObservedAt.value(), kMemoryNow + -100.0);
    EXPECT_EQ(kept.lastObservedAt.value(), kMemoryNow + 60);

    // One shared source is not enough; statements that normalise to nothing still fold by two sources.
    EXPECT_EQ(normalizeMemoryItems({memoryItem(u"甲乙丙"_qs, Status::pending, 0, 0.5, {numberedID(1)}),
                                    memoryItem(u"丁戊己"_qs, Status::pending, 1, 0.5, {numberedID(1)})},
                                   kMemoryNow)
                  .size(),
              2);
    EXPECT_EQ(normalizeMemoryItems({memoryItem(u"？"_qs, Status::pending, 0, 0.5, shared),
                                    memoryItem(u"！"_qs, Status::pending, 1, 0.5, shared)},
                                   kMemoryNow)
                  .size(),
              1);
}

TEST(PersonalMemoryRules, FoldsIntoTheFirstKeptItemThatMatches)
{
    const auto id = [](int n) { return numberedID(n); };
    // The dates 30, 20 and 10 set the order in which items are taken. In the first case the last
    // item shares ids 2 and 3 with the second, but its wording with the first, which is met
    // earlier and grows to 1, 3, 2. In the second case the marathon item finds two common ids only
    // because the first two have already joined theirs. In the third, the list 1, 1 counts as one
    // id, one short of two, and stays as it was given.
    const struct {
        const char* name;
        QList<PersonalMemoryItem> items;
        // Source lists of the kept items, newest first. They show how many items were kept and
        // also which one took in the others.
        QList<QList<QUuid>> keptSources;
    } cases[] = {
        {"the statement of an earlier kept item wins over the sources of a later one",
         {memoryItem(u"喜欢喝茶"_qs, Status::pending, 30, 0.5, {id(1)}),
          memoryItem(u"准备马拉松"_qs, Status::pending, 20, 0.5, {id(2), id(3)}),
          memoryItem(u"喜欢喝茶"_qs, Status::pending, 10, 0.5, {id(3), id(2)})},
         {{id(1), id(3), id(2)}, {id(2), id(3)}}},
        {"sources gained by folding count for later items",
         {memoryItem(u"喜欢喝茶"_qs, Status::pending, 30, 0.5, {id(1)}),
          memoryItem(u"喜欢喝茶"_qs, Status::pending, 20, 0.5, {id(2)}),
          memoryItem(u"准备马拉松"_qs, Status::pending, 10, 0.5, {id(2), id(1)})},
         {{id(1), id(2)}}},
        {"one source cited twice is one source",
         {memoryItem(u"喜欢喝茶"_qs, Status::pending, 30, 0.5, {id(1), id(2)}),
          memoryItem(u"准备马拉松"_qs, Status::pending, 10, 0.5, {id(1), id(1)})},
         {{id(1), id(2)}, {id(1), id(1)}}},
    };
    for (const auto& c : cases) {
        QList<QList<QUuid>> sources;
        for (const PersonalMemoryItem& item : normalizeMemoryItems(c.items, kMemoryNow))
            sources.append(item.sourceNoteIDs);
        EXPECT_EQ(sources, c.keptSources) << c.name;
    }
}

TEST(PersonalMemoryRules, ConfirmedOlderItemLendsItsWordingAndDecision)
{
    PersonalMemoryItem older = memoryItem(u"我住在上海"_qs, Status::confirmed, 0, 0.7);
    older.detail = u"用户确认"_qs;
    older.origin = PersonalMemoryOrigin::legacyMigration;
    // Accepted for its explicit formation: confirmed, but not yet reviewed by the user.
    older.isUserConfirmed = true;
    older.lifecycle = PersonalMemoryLifecycle::candidate;
    PersonalMemoryItem newer = memoryItem(u"目前我住在上海"_qs, Status::pending, 10, 0.5);
    newer.detail = u"新的推断"_qs;
    newer.origin = PersonalMemoryOrigin::aiInference;

    const auto result = normalizeMemoryItems({older, newer}, kMemoryNow);
    ASSERT_EQ(result.size(), 1);
    // The expected item is a mix: the id is the newer one's, while status, wording, detail, origin
    // and lifecycle are the older one's.
    EXPECT_EQ(result[0].id, newer.id);
    EXPECT_EQ(result[0].reviewStatus, Status::confirmed);
    EXPECT_EQ(result[0].statement, older.statement);
    EXPECT_EQ(result[0].detail, older.detail);
    EXPECT_EQ(result[0].origin, PersonalMemoryOrigin::legacyMigration);
    EXPECT_EQ(result[0].lifecycle, PersonalMemoryLifecycle::candidate);
    EXPECT_FALSE(result[0].isUserConfirmed);
}

TEST(PersonalMemoryRules, TheUsersWordIsNeverFoldedIntoAnother)
{
    const QList<QUuid> shared{numberedID(1), numberedID(2)};
    const auto usersWord = [](const QString& statement, double updatedAt, QList<QUuid> sources) {
        PersonalMemoryItem item = memoryItem(statement, Status::confirmed, updatedAt, 0.6, std::move(sources));
        item.isUserConfirmed = true;
        return item;
    };
    const auto ids = [](const QList<PersonalMemoryItem>& items) {
        QList<QUuid> list;
        for (const PersonalMemoryItem& item : items)
            list << item.id;
        return list;
    };

    // Two confirmed memories citing the same two notes both stay, word for word.
    const PersonalMemoryItem tea = usersWord(u"喜欢喝茶"_qs, 0, shared);
    const PersonalMemoryItem marathon = usersWord(u"正在准备马拉松"_qs, 10, shared);
    // Whole items are compared, so neither may pick up a source, date or confidence from the
    // other.
    EXPECT_EQ(normalizeMemoryItems({tea, marathon}, kMemoryNow), (QList<PersonalMemoryItem>{marathon, tea}));

    // A newer pending memory citing them is no match for either.
    const PersonalMemoryItem pending = memoryItem(u"在学吉他"_qs, Status::pending, 20, 0.5, shared);
    // Two common sources do not fold an item into a user's word when the wording differs, as 在学吉他
    // and 喜欢喝茶 do.
    EXPECT_EQ(ids(normalizeMemoryItems({tea, pending}, kMemoryNow)), (QList<QUuid>{pending.id, tea.id}));

    // A newer one in other words folds into the older user's word, which keeps its identity and wording.
    PersonalMemoryItem shanghai = usersWord(u"我住在上海"_qs, 0, {numberedID(1)});
    PersonalMemoryItem newer = memoryItem(u"目前我住在上海"_qs, Status::pending, 10, 0.9, {numberedID(3)});
    newer.lastObservedAt = kMemoryNow + 60;
    // The direction is reversed here: the item dated 0 absorbs the one dated 10. It takes over
    // only the evidence, that is source 3, the higher confidence and the later last sighting.
    const auto folded = normalizeMemoryItems({shanghai, newer}, kMemoryNow);
    ASSERT_EQ(folded.size(), 1);
    EXPECT_EQ(folded[0].id, shanghai.id);
    EXPECT_EQ(folded[0].statement, shanghai.statement);
    EXPECT_TRUE(folded[0].isUserConfirmed);
    EXPECT_EQ(folded[0].sourceNoteIDs, (QList<QUuid>{numberedID(1), numberedID(3)}));
    EXPECT_EQ(folded[0].confidence.value(), 0.9);
    EXPECT_EQ(folded[0].lastObservedAt.value(), kMemoryNow + 60);
}

TEST(PersonalMemoryRules, ExpiryAndReviewedAwayItems)
{
    PersonalMemoryItem expiredPending = memoryItem(u"感冒了"_qs, Status::pending, 30);
    // An expiry equal to the current time already counts as expired; one second later, as below,
    // does not.
    expiredPending.expiresAt = kMemoryNow;
    PersonalMemoryItem livePending = memoryItem(u"在学日语"_qs, Status::pending, 20);
    livePending.expiresAt = kMemoryNow + 1;
    PersonalMemoryItem deniedPast = memoryItem(u"讨厌咖啡"_qs, Status::denied, 10);
    // Long past its expiry, yet kept: expiry removes pending items, not a denial.
    deniedPast.expiresAt = kMemoryNow + -1000.0;
    // Differs from the denied text only by punctuation, so it leaves no item of its own.
    const PersonalMemoryItem deniedOlderTwin = memoryItem(u"讨厌咖啡！"_qs, Status::skipped, 5);
    // The same words as the denied item, but still awaiting review. It stays separate and does not
    // change the denial.
    const PersonalMemoryItem pendingTwin = memoryItem(u"讨厌咖啡"_qs, Status::pending, 0);
    PersonalMemoryItem agent = agentProjectMemory(u"在学日语"_qs, 40);
    agent.expiresAt = kMemoryNow + -5.0;

    const auto result =
        normalizeMemoryItems({pendingTwin, deniedOlderTwin, deniedPast, livePending, expiredPending, agent}, kMemoryNow);
    QList<QUuid> ids;
    for (const auto& item : result)
        ids << item.id;
    // Newest first; the agent memory is left alone (even expired, even matching a kept one).
    EXPECT_EQ(ids, (QList<QUuid>{agent.id, livePending.id, deniedPast.id, pendingTwin.id}));
}

TEST(PersonalMemoryRules, ContentTypeFromLabel)
{
    using T = PersonalMemoryContentType;
    // Surrounding space and letter case do not matter. "relationship goals" contains words for two
    // types, and the relationship one wins. Blank, absent and unknown labels give no type instead
    // of a default.
    const std::pair<std::optional<QString>, std::optional<T>> rows[] = {
        {u"  ProjectsAndOngoingThemes\n"_qs, T::projectsAndOngoingThemes},
        {u"relationship goals"_qs, T::selfAndRelationships},
        {u"长期关注的目标"_qs, T::goalsAndLongTermFocus},
        {u"Daily HABIT"_qs, T::habitsAndBehaviorPatterns},
        {u"近期状态"_qs, T::recentStatesAndEvents},
        {u"我的偏好"_qs, T::interestsAndPreferences},
        {u"   "_qs, std::nullopt},
        {std::nullopt, std::nullopt},
        {u"天气"_qs, std::nullopt},
    };
    for (const auto& [label, type] : rows)
        EXPECT_EQ(contentTypeFromLabel(label), type) << label.value_or(u"<absent>"_qs).toStdString();
}

} // namespace
} // namespace pinwharf::test
