/*
 * Checks how requests for derived content are merged into passes. The tests clear the passes
 * recorded during model set-up, start requests and compare the list of cloud flags, which gets one
 * entry per pass. The fake records a pass before it waits at the gate, so the list shows passes
 * that are still held as well as those that have ended.
 */
#include "AppModelFixture.h"

namespace pinwharf::test {
namespace {

class AppModelDerivedContentTest : public AppModelFixture {};

TEST_F(AppModelDerivedContentTest, RequestsDuringAPassMakeExactlyOneMorePassWithTheCloudFlagOred)
{
    AppModel& appModel = makeModel();
    settle();
    workflows->derivedPasses.clear();
    workflows->derivedGate.closed = true;
    auto first = start(appModel.requestDerivedContentRefresh(false));
    ASSERT_EQ(workflows->derivedPasses, std::vector<bool>{false});

    std::vector<std::shared_ptr<bool>> waiting;
    // Just the seventh request asks for the cloud step; the one extra pass must carry its flag
    // although the nine others pass false.
    for (int i = 0; i < 10; ++i)
        waiting.push_back(start(appModel.requestDerivedContentRefresh(i == 6)));
    settle();
    // Reclosing holds the second pass too, which shows that the first caller waits for the whole
    // loop and not just for its own pass.
    workflows->derivedGate.open(/*reclose=*/true);
    settle();
    EXPECT_EQ(workflows->derivedPasses, (std::vector<bool>{false, true}));
    EXPECT_FALSE(*first);

    workflows->derivedGate.open();
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    for (const auto& done : waiting)
        EXPECT_TRUE(*done);
    EXPECT_EQ(workflows->derivedPasses, (std::vector<bool>{false, true}));
}

TEST_F(AppModelDerivedContentTest, CloudRequestDuringACloudPassStillGetsAPassOfItsOwn)
{
    AppModel& appModel = makeModel();
    settle();
    workflows->derivedPasses.clear();
    workflows->derivedGate.closed = true;
    auto first = start(appModel.requestDerivedContentRefresh(true));
    auto second = start(appModel.requestDerivedContentRefresh(true));
    workflows->derivedGate.open();
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(workflows->derivedPasses, (std::vector<bool>{true, true}));

    // Idle again: a new request starts a new loop at once.
    auto third = start(appModel.requestDerivedContentRefresh(false));
    // With the gate open the pass never suspends, so the flag is set before `start` returns.
    EXPECT_TRUE(*third);
    EXPECT_EQ(workflows->derivedPasses.size(), 3u);
}

TEST_F(AppModelDerivedContentTest, WaitsForANotesFileThatCanBeReadThenRunsOnceWithTheCloudStep)
{
    const QString notes = home.root() + u"/Pinwharf/notes.json"_qs;
    ASSERT_TRUE(makePrivateDirectories(home.root() + u"/Pinwharf"_qs));
    writeFile(notes, "not json");
    AppModel& appModel = makeModel();
    settle();
    ASSERT_EQ(store->dataHealthState(), DataHealthState::archiveCorrupted);
    workflows->derivedPasses.clear();
    auto cloud = start(appModel.requestDerivedContentRefresh(true));
    auto local = start(appModel.requestDerivedContentRefresh(false));
    clock.advance(10);
    settle();
    EXPECT_TRUE(*cloud && *local) << "callers are not held";
    EXPECT_TRUE(workflows->derivedPasses.empty());

    writeFile(notes, "[]");
    store->reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return !workflows->derivedPasses.empty(); }));
    settle();
    // Both postponed requests share this pass: true and false combine to true.
    EXPECT_EQ(workflows->derivedPasses, std::vector<bool>{true});
}

} // namespace
} // namespace pinwharf::test
