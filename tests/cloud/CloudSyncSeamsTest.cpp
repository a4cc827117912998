/*
 * Two subtask stores with separate data folders and separate cloud archive objects, but one
 * account, exchange a reminder subtask through the cloud: one saves and uploads it, the other has
 * to show the same title after its own sync.
 */
#include "cloud/CloudSyncSeams.h"
#include "cloud/support/CloudServiceTestSupport.h"
#include "platform/Clock.h"
#include "reminders/ReminderSubtaskStore.h"

namespace pinwharf {
namespace {

using namespace test;

TEST_F(CloudServiceTest, SubtasksReachAnotherComputerThroughTheStoresSeam)
{
    ManualClock clock;
    QTemporaryDir first;
    QTemporaryDir second;
    const auto makeStore = [&](const QString& folder) {
        ReminderSubtaskStore::Environment environment;
        environment.clock = &clock;
        environment.dataFolder = folder;
        environment.cloud = std::make_shared<CloudReminderArchives>(service(QStringLiteral("alice")));
        return std::make_unique<ReminderSubtaskStore>(std::move(environment));
    };
    auto here = makeStore(first.path());
    auto there = makeStore(second.path());
    await(here->loadFromDiskIfNeeded());
    await(there->loadFromDiskIfNeeded());

    here->setSubtasks({ReminderSubtask{numberedID(1), QStringLiteral("买票"), false}}, QStringLiteral("reminder-1"));
    here->markChanged(Date(100));
    // The order matters: the first store has to upload before the second one asks, or the second
    // would find nothing to fetch.
    await(here->syncWithCloud());
    await(there->syncWithCloud());
    ASSERT_EQ(there->subtasks(QStringLiteral("reminder-1")).size(), 1);
    EXPECT_EQ(there->subtasks(QStringLiteral("reminder-1")).first().title, QStringLiteral("买票"));
}

} // namespace
} // namespace pinwharf
