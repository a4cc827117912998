/*
 * Tests the service that puts the archive behind a work queue and publishes its list to the main
 * thread. Changes run on the queue in order, and their results come back through the event loop,
 * so a test has to wait for both. All tests share the fixture's clock and station, and some use a
 * separate archive to prepare or inspect the same files.
 */
#include "capture/CaptureFixture.h"
#include "capture/ClipboardHistoryService.h"
#include "capture/ClipboardItemFiles.h"
#include "platform/FileSystem.h"

#include <QtCore/QCoreApplication>

#include <QCoroTask>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class ServiceTest : public CaptureFixture {
protected:
    std::unique_ptr<ClipboardHistoryService> makeService()
    {
        return std::make_unique<ClipboardHistoryService>(clock, station, home.cacheHome() + QStringLiteral("/ex"));
    }
    // Waits for the jobs queued so far, then delivers what they posted to this thread. The other
    // way round, results of jobs still running would be missed.
    static void drain(ClipboardHistoryService& service)
    {
        service.queue().sync([] {});
        QCoreApplication::processEvents();
    }
    // Runs the event loop until the insert has finished, so the list is already published when
    // this returns.
    static bool insert(ClipboardHistoryService& service, ClipboardHistoryItem item)
    {
        return QCoro::waitFor(service.insert(std::move(item)));
    }
};

TEST_F(ServiceTest, StartUpPublishesTheStoredListWithoutWhatExpired)
{
    {
        auto a = archive();
        ASSERT_TRUE(a.apply(ClipboardHistoryArchive::Change::insert(text(QStringLiteral("old"), kStart - 10))).succeeded);
        ASSERT_TRUE(a.apply(ClipboardHistoryArchive::Change::insert(text(QStringLiteral("new"), kStart))).succeeded);
    }
    // "old" is now five seconds past the limit and "new" five seconds short of it.
    clock.setNow(Date(kStart + ClipboardHistoryArchive::retentionSeconds - 5));
    auto service = makeService();
    // The constructor only queues the load, so the list fills in once events are processed.
    EXPECT_TRUE(service->items().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !service->items().isEmpty(); }));
    ASSERT_EQ(service->items().size(), 1);
    EXPECT_EQ(service->items().front().text, QStringLiteral("new"));
}

TEST_F(ServiceTest, ARepeatedTextAnswersTrueAndPublishesNothing)
{
    auto service = makeService();
    int publications = 0;
    QObject::connect(service.get(), &ClipboardHistoryService::itemsChanged, [&] { ++publications; });
    EXPECT_TRUE(insert(*service, text(QStringLiteral("A"))));
    // Exactly one: loading the empty station at the start published nothing.
    EXPECT_EQ(publications, 1);
    EXPECT_TRUE(insert(*service, text(QStringLiteral("A"))));
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(service->items().size(), 1);

    // A failed insert answers false.
    const auto missing = fileAt(home.root() + QStringLiteral("/gone.pdf"));
    EXPECT_FALSE(insert(*service, missing));
}

TEST_F(ServiceTest, ChangesPublishInOrderEachTheWholeList)
{
    auto service = makeService();
    // Lets the initial load finish before the signal is connected, so only the inserts are
    // recorded.
    drain(*service);
    QList<qsizetype> published;
    QObject::connect(service.get(), &ClipboardHistoryService::itemsChanged,
                     [&] { published.push_back(service->items().size()); });
    std::vector<int> completions;
    // All 20 are queued without waiting in between. Completion i must come in place i, and
    // publication i must hold i + 1 items, so no two changes are merged into one.
    for (int i = 0; i < 20; ++i)
        service->apply(ClipboardHistoryArchive::Change::insert(text(QString::number(i))),
                       [&, i](bool ok) { if (ok) completions.push_back(i); });
    ASSERT_TRUE(waitUntil([&] { return completions.size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(completions[size_t(i)], i);
        EXPECT_EQ(published[i], i + 1);
    }
    EXPECT_EQ(service->items().front().text, QStringLiteral("19"));
}

TEST_F(ServiceTest, AnEmptySelectionQueuesNothing)
{
    auto service = makeService();
    ASSERT_TRUE(insert(*service, text(QStringLiteral("A"))));
    // Expired by now: any queued update would drop it.
    clock.setNow(Date(kStart + ClipboardHistoryArchive::retentionSeconds + 1));
    // The item has expired, so its survival shows that no update ran at all.
    service->remove(QSet<QUuid>{});
    drain(*service);
    EXPECT_EQ(service->items().size(), 1);
    // Any id will do here: a queued removal drops what has expired whether or not the id matches.
    service->remove(numberedID(5));
    drain(*service);
    EXPECT_TRUE(service->items().isEmpty());
}

TEST_F(ServiceTest, ACompletionRunsAfterTheServiceIsGone)
{
    auto service = makeService();
    bool completed = false;
    service->apply(ClipboardHistoryArchive::Change::insert(text(QStringLiteral("late"))),
                   [&](bool ok) { completed = ok; });
    // The insert may still be queued. It must reach the disk and report back without the service,
    // so the job can't depend on the service object.
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    auto a = archive();
    ASSERT_TRUE(a.apply(ClipboardHistoryArchive::Change::purgeExpired()).succeeded);
    EXPECT_EQ(a.items().size(), 1);
}

} // namespace
