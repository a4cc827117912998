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
    for (int i = 0; i < 10; ++i)
        waiting.push_back(start(appModel.requestDerivedContentRefresh(i == 6)));
    settle();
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
    EXPECT_TRUE(*third);
    EXPECT_EQ(workflows->derivedPasses.size(), 3u);
}

} // namespace
} // namespace pinwharf::test
