/*
 * Checks the copied context from outside the process, by reading the X11 clipboard with xclip
 * instead of asking Qt. One confirmed memory travels from the fake services through the model and
 * the pasteboard to the clipboard. Between two presses xclip takes the clipboard over, and the
 * second press must win it back.
 */
#include "memory_hub/FakeContextHubServices.h"

#include "app/StatusToastCenter.h"
#include "capture/Pasteboard.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/ContextHubModel.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

using namespace pinwharf;

TEST(ContextCopyClipboardTest, EachPressCopiesAndToasts)
{
    QTemporaryDir dir;
    ManualClock clock{Date(800'000'000)};
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dir.path();
    env.startLoad = false;
    env.prepareDataDirectory = [] {};
    NoteStore notes(std::move(env));
    AgentContextUsageStore usage(dir.path());
    StatusToastCenter toasts(clock);
    Pasteboard board(QGuiApplication::clipboard());
    auto services = std::make_shared<test::FakeContextHubServices>();
    PersonalMemoryItem item;
    item.category = PersonalMemoryCategory::aboutMe;
    item.statement = QStringLiteral("住在杭州");
    item.reviewStatus = PersonalMemoryReviewStatus::confirmed;
    services->items = {item};
    ContextHubModel model({.services = services, .noteStore = &notes, .usageStore = &usage, .clock = &clock,
                           .toasts = &toasts, .pasteboard = &board});
    // Attached before the first press, so both toasts are counted.
    QSignalSpy shown(&toasts, &StatusToastCenter::toastChanged);
    const QString expected =
        QStringLiteral("以下是我在文珞里整理的个人上下文，请在接下来的对话里参考。\n\n【关于我】\n- 住在杭州");

    model.copyContextForNewAgent();
    EXPECT_EQ(QString::fromUtf8(test::xclip({QStringLiteral("-o")})), expected);
    // Read before xclip writes, so the wait below cannot miss the change.
    const qint64 before = board.changeCount();
    test::xclip({QStringLiteral("-i")}, QByteArrayLiteral("something else"));
    // The second press waits until the pasteboard has noticed the foreign text, so it is known to
    // replace that text and not its own earlier copy.
    ASSERT_TRUE(test::waitUntil([&] { return board.changeCount() != before; }, 5000));
    model.copyContextForNewAgent();
    EXPECT_EQ(QString::fromUtf8(test::xclip({QStringLiteral("-o")})), expected);
    // Both presses show the same message, so the signal count is what tells that the second one
    // raised a toast too.
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("已复制给新 Agent 的上下文"));
}
