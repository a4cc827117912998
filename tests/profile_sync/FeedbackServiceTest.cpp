/*
 * Runs the feedback service over a queue kept in user defaults and, when a role is given, a real
 * PostgreSQL server. In these tests a submission answers true while feedback is still queued and
 * false once it is delivered, and a retry answers with the number of items left. Tests that need a
 * filled queue submit through a service without a server, let it go out of scope, and build a
 * second one over the same defaults. Hooks and losses are set after feedback() has made the
 * service, because the wrappers they act on belong to that service.
 */
#include "profile_sync/FeedbackTestSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <semaphore>

namespace pinwharf::test {
namespace {

using Category = CloudKitFeedbackCategory;

TEST_F(FeedbackTest, ABlankMessageIsRefusedAndQueuesNothing)
{
    auto service = feedback();
    ASSERT_EQ(await(service->submit(u"kept"_s, Category::other)), true);
    // The earlier submission leaves real bytes to compare with, so the last check would also
    // notice a refused message that rewrote the queue.
    const QByteArray stored = *defaults->dataValue(CloudKitFeedbackService::kPendingQueueKey);

    // U+3000 is the ideographic space: blankness has to cover Unicode white space, not only ASCII.
    const auto refused = await(service->submit(u" \n\t\u3000\n "_s, Category::issue));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CloudKitFeedbackError::Case::emptyMessage);
    EXPECT_EQ(refused.error().errorDescription(), u"请先写下反馈内容。"_s);
    EXPECT_EQ(*defaults->dataValue(CloudKitFeedbackService::kPendingQueueKey), stored);
}

TEST_F(FeedbackTest, WithoutAServerEverySubmissionStaysQueuedAsStored)
{
    auto service = feedback();
    // Only the ends are trimmed. The blank line inside the message has to survive.
    EXPECT_EQ(await(service->submit(u"  first\n\nsecond line \n"_s, Category::issue)), true);
    EXPECT_EQ(await(service->submit(u"more"_s, Category::suggestion)), true);
    // With no server nothing leaves the queue, so the retry reports both items.
    EXPECT_EQ(await(service->retryPendingFeedback()), 2);

    const QList<PendingFeedback> queue = service->loadPendingFeedback();
    ASSERT_EQ(queue.size(), 2);
    const PendingFeedback& item = queue[0];
    EXPECT_EQ(item.message, u"first\n\nsecond line"_s);
    EXPECT_EQ(item.category, Category::issue);
    // Equality holds because the manual clock doesn't move between the submission and this check.
    EXPECT_EQ(item.createdAt, clock.now());
    EXPECT_EQ(item.platform, u"Linux"_s);
    EXPECT_EQ(item.appVersion, CloudKitFeedbackService::appVersionText());
    EXPECT_EQ(item.locale, QLocale::system().name());

    const QJsonArray stored =
        QJsonDocument::fromJson(*defaults->dataValue(CloudKitFeedbackService::kPendingQueueKey)).array();
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject first = stored[0].toObject();
    // QJsonObject::keys() comes sorted, so this list must stay alphabetical, whatever order the
    // writer inserts the keys in.
    EXPECT_EQ(first.keys(), (QStringList{u"appVersion"_s, u"category"_s, u"createdAt"_s, u"id"_s, u"locale"_s,
                                         u"message"_s, u"platform"_s}));
    // The stored ID is upper case without braces, the same form that ends the record name on the
    // server.
    EXPECT_EQ(first[u"id"_s].toString(), item.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first[u"category"_s].toString(), u"issue"_s);
    EXPECT_EQ(first[u"createdAt"_s].toDouble(), 800'000'000);
}

TEST_F(FeedbackTest, ADeliveredItemIsOneRecordNamedAfterItsID)
{
    auto service = feedback(u"alice"_s);
    EXPECT_EQ(await(service->submit(u"\n  line one\nline two  "_s, Category::issue)), false);
    EXPECT_TRUE(service->loadPendingFeedback().isEmpty());
    EXPECT_EQ(table("count(*)"), u"1"_s);
    // The ID part accepts upper-case hexadecimal only. Reading a bare column is enough here, since
    // the count above showed a single row.
    EXPECT_TRUE(QRegularExpression(u"^feedback-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(table("record_name"))
                    .hasMatch());
    EXPECT_EQ(table("record_type"), u"PinwharfFeedback"_s);
    // jsonb_object_keys gives one row for each key, so the keys are sorted and joined into one
    // text. There is no id among them: it is carried by the record name alone.
    EXPECT_EQ(PgTestServer::value(m_database, "SELECT string_agg(k, ',' ORDER BY k) FROM "
                                              "(SELECT jsonb_object_keys(fields) AS k FROM pinwharf.feedback) keys"),
              u"appVersion,category,createdAt,locale,message,platform"_s);
    EXPECT_EQ(table("fields->'message'->>'text'"), u"line one\nline two"_s);
    EXPECT_EQ(table("fields->'platform'->>'text'"), u"Linux"_s);
    EXPECT_EQ(table("fields->'category'->>'text'"), u"issue"_s);
    EXPECT_EQ(table("fields->'createdAt'->>'date'"), u"800000000"_s);
}

// The queue is one, two when three joins it. The first save delivers one, the second breaks, and
// three isn't tried, so two and three stay in that order and a single log line is written.
TEST_F(FeedbackTest, ADeliveryStopsAtTheFirstFailureAndKeepsTheRestInOrder)
{
    {
        auto offline = feedback();
        ASSERT_TRUE(await(offline->submit(u"one"_s, Category::other)));
        ASSERT_TRUE(await(offline->submit(u"two"_s, Category::other)));
    }
    auto service = feedback(u"alice"_s);
    int saves = 0;
    faults->setHook([&](int, const char* call) {
        // The name is tested first, so other database calls don't advance the count. The fault
        // fires at exactly the second save; later saves, such as those of the retry below, find
        // the count past 2.
        if (QByteArrayView(call) == "savePublicRecord" && ++saves == 2)
            faults->breakConnectionAtNextCall();
    });
    FeedbackLogCapture log;
    EXPECT_EQ(await(service->submit(u"three"_s, Category::other)), true);
    EXPECT_EQ(messages(*service), (QStringList{u"two"_s, u"three"_s}));
    EXPECT_EQ(table("string_agg(fields->'message'->>'text', ',')"), u"one"_s);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(u"Feedback delivery deferred: "_s)) << log.lines()[0].toStdString();

    EXPECT_EQ(await(service->retryPendingFeedback()), 0);
    EXPECT_EQ(table("string_agg(fields->'message'->>'text', ',' ORDER BY created_at, record_name)").split(u','),
              QStringList({u"one"_s, u"two"_s, u"three"_s}));
}

// Neither an empty queue nor an unreadable one may cost a database call. The cut-off JSON reads as
// an empty queue.
TEST_F(FeedbackTest, ARetryAsksTheServerOnlyForAQueue)
{
    auto service = feedback(u"alice"_s);
    EXPECT_EQ(await(service->retryPendingFeedback()), 0);
    defaults->setValue(CloudKitFeedbackService::kPendingQueueKey, QByteArray("[{\"id\": not json"));
    EXPECT_TRUE(service->loadPendingFeedback().isEmpty());
    EXPECT_EQ(await(service->retryPendingFeedback()), 0);
    EXPECT_EQ(faults->calls, 0);
}

// The first retry saves one but gets a failure back, so it stops with both items queued. The
// second saves one again and then two, which makes three saves for two rows. The repeat succeeds
// without a second row because the record name comes from the item's ID.
TEST_F(FeedbackTest, ARecordSavedWhoseAnswerWasLostDoesNotJamTheQueue)
{
    {
        auto offline = feedback();
        ASSERT_TRUE(await(offline->submit(u"one"_s, Category::other)));
        ASSERT_TRUE(await(offline->submit(u"two"_s, Category::other)));
    }
    auto service = feedback(u"alice"_s);
    // Taken before the retries, while the item and its ID are still in the queue.
    const QString firstName = u"feedback-"_s + uuidString(service->loadPendingFeedback()[0].id);
    losing->answersToLose = 1;
    EXPECT_EQ(await(service->retryPendingFeedback()), 2);
    EXPECT_EQ(await(service->retryPendingFeedback()), 0);
    EXPECT_EQ(losing->publicSaves, 3);
    EXPECT_EQ(table("count(*)"), u"2"_s);
    EXPECT_EQ(PgTestServer::value(m_database, "SELECT count(*) FROM pinwharf.feedback WHERE record_name = '" +
                                                  firstName.toLatin1() + "'"),
              u"1"_s);
}

// Holds the first save open while a second message is submitted. A delivery that wrote back the
// queue it had read at its start would lose that message.
TEST_F(FeedbackTest, ASubmissionMadeWhileADeliveryWaitsSurvivesIt)
{
    {
        auto offline = feedback();
        ASSERT_TRUE(await(offline->submit(u"waiting"_s, Category::other)));
    }
    auto service = feedback(u"alice"_s);
    std::binary_semaphore release(0);
    // Atomic because the hook sets it on the thread that saves, while the test polls it from its
    // own.
    std::atomic<bool> inSave{false};
    faults->setHook([&](int, const char* call) {
        // The exchange lets only the first save wait. The semaphore is released once, so a second
        // waiting save would never return.
        if (QByteArrayView(call) == "savePublicRecord" && !inSave.exchange(true))
            release.acquire();
    });
    QCoro::Task<int> retrying = service->retryPendingFeedback();
    ASSERT_TRUE(waitUntil([&] { return inSave.load(); }, 20000));
    QCoro::Task<std::expected<bool, CloudKitFeedbackError>> submitting = service->submit(u"meanwhile"_s, Category::issue);
    // A QCoro task starts running at the call, so the new message is in the queue before anything
    // awaits its delivery.
    EXPECT_EQ(messages(*service), (QStringList{u"waiting"_s, u"meanwhile"_s}));
    release.release();
    // The retry reports nothing left although an item joined after it began.
    EXPECT_EQ(await(std::move(retrying)), 0);
    EXPECT_EQ(await(std::move(submitting)), false);
    EXPECT_TRUE(service->loadPendingFeedback().isEmpty());
    EXPECT_EQ(table("count(*)"), u"2"_s);
}

// The build number stands in parentheses after the version, and each absent part gets its own
// placeholder: "unknown build" or "unknown version".
TEST(FeedbackVersion, TheVersionTextNamesWhatIsMissing)
{
    using S = CloudKitFeedbackService;
    EXPECT_EQ(S::appVersionText(u"0.1.0"_s, u"42"_s), u"0.1.0 (42)"_s);
    EXPECT_EQ(S::appVersionText(u"0.1.0"_s, std::nullopt), u"0.1.0 (未知构建)"_s);
    EXPECT_EQ(S::appVersionText(std::nullopt, std::nullopt), u"未知版本 (未知构建)"_s);
    // The build part may vary, so only the version and the opening parenthesis are fixed.
    EXPECT_TRUE(S::appVersionText().startsWith(u"0.1.0 ("_s)) << S::appVersionText().toStdString();
}

} // namespace
} // namespace pinwharf::test
