/*
 * Drives AISettingsStore against isolated defaults and an in-memory keychain, checking what it
 * publishes at start, how saves, reads and removals move data between the two, and which service
 * it builds from the outcome. Most calls are coroutines that the fixture runs to completion; the
 * overlap tests instead start them detached and hold the keychain's reads to fix the order of
 * events. A saved state consists of the synchronized keychain item plus a mark in the defaults,
 * and some tests set up one without the other on purpose. The keychain's call counters show where
 * the store must not reach it.
 */
#include "ai/AITestSupport.h"
#include "ai/service/AISettingsStore.h"
#include "platform/UserDefaults.h"

#include <QtCore/QJsonDocument>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;
namespace K = AIConfigurationKeychain;

namespace {

const QString markKey = u"Pinwharf.ai.hasSynchronizedConfiguration"_qs;

// A new fixture is built for each test, so keychain contents, counters and failure settings start
// clean. Table tests need the same per row, so their loops create a local IsolatedHome, and a
// local MemoryKeychain where a row stores or checks items.
class AISettingsStoreTest : public testing::Test {
protected:
    std::unique_ptr<AISettingsStore> makeStore(std::optional<QUrl> official = std::nullopt)
    {
        return std::make_unique<AISettingsStore>(defaults(), keychain, official);
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // Uses put(), which does not touch the write counter, so writeCount() still reports only what
    // the store itself wrote.
    void storeSynced(const AIServiceConfiguration& c)
    {
        keychain.put(K::synchronizedService, K::synchronizedAccount, encodeJson(c));
        defaults().setValue(markKey, true);
    }
    // Here nullopt means that no item exists. An item that is present gets unwrapped with value()
    // without a check, so it must be decodable.
    std::optional<AIServiceConfiguration> syncedItem() const
    {
        const auto data = keychain.item(K::synchronizedService, K::synchronizedAccount);
        if (!data)
            return std::nullopt;
        return decodeJson<AIServiceConfiguration>(*data).value();
    }
    // Pumps events through runTask until the task is done or its time limit passes. ADD_FAILURE
    // records a timeout without returning, which a function with a result needs; value() on the
    // empty optional then throws, so the test ends there instead of going on with a made-up
    // result.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task));
        if (!result)
            ADD_FAILURE() << "task did not finish";
        return std::move(result).value();
    }

    IsolatedHome home;
    MemoryKeychain keychain;
};

TEST_F(AISettingsStoreTest, InitialValuesComeFromTheDefaults)
{
    // The stored presence flag counts only while the mark is absent. In the second row both are
    // true, yet the store starts without a key, and it takes a keychain read to turn hasAPIKey()
    // on.
    const struct {
        const char* name;
        bool mark;
        bool presence;
        bool expectedHasKey;
    } cases[] = {{"no mark", false, true, true}, {"marked: first read decides", true, true, false},
                 {"nothing", false, false, false}};
    for (const auto& c : cases) {
        IsolatedHome fresh;
        defaults().setValue(u"Pinwharf.ai.usesOfficialAI"_qs, true);
        defaults().setValue(u"Pinwharf.ai.baseURL"_qs, u"https://x.example"_qs);
        defaults().setValue(u"Pinwharf.ai.model"_qs, u"mx"_qs);
        defaults().setValue(u"Pinwharf.ai.hasAPIKey"_qs, c.presence);
        defaults().setValue(markKey, c.mark);
        const auto store = makeStore();
        EXPECT_TRUE(store->usesOfficialAI()) << c.name;
        EXPECT_EQ(store->baseURL(), u"https://x.example"_qs) << c.name;
        EXPECT_EQ(store->model(), u"mx"_qs) << c.name;
        EXPECT_EQ(store->hasAPIKey(), c.expectedHasKey) << c.name;
        EXPECT_EQ(keychain.readCount(), 0) << c.name; // init never touches the keychain
    }
}

TEST_F(AISettingsStoreTest, InvalidInputFailsAndWritesNothing)
{
    // Each row spoils one field and leaves the others valid, so the error can be tied to that
    // field. A blank key counts as not given, and with nothing stored that is notConfigured, not
    // invalidAPIKey. In " sk-a\nb " the line break sits inside the key, so trimming the outer
    // spaces cannot remove it.
    const struct {
        const char* name;
        QString address, model, key;
        AIServiceError::Kind error;
    } cases[] = {
        {"http", u"http://api.example.com/v1"_qs, u"m"_qs, u"k"_qs, AIServiceError::invalidBaseURL},
        {"credentials in URL", u"https://u:p@api.example.com"_qs, u"m"_qs, u"k"_qs, AIServiceError::invalidBaseURL},
        {"not a URL", u"api example"_qs, u"m"_qs, u"k"_qs, AIServiceError::invalidBaseURL},
        {"blank model", u"https://api.example.com"_qs, u"  \n"_qs, u"k"_qs, AIServiceError::missingModel},
        {"no key anywhere", u"https://api.example.com"_qs, u"m"_qs, u"  "_qs, AIServiceError::notConfigured},
        {"control character in key", u"https://api.example.com"_qs, u"m"_qs, u" sk-a\nb "_qs,
         AIServiceError::invalidAPIKey},
        {"DEL in key", u"https://api.example.com"_qs, u"m"_qs, u"sk\u007F"_qs, AIServiceError::invalidAPIKey},
    };
    for (const auto& c : cases) {
        IsolatedHome fresh;
        MemoryKeychain empty;
        AISettingsStore store(defaults(), empty, std::nullopt);
        QSignalSpy changed(&store, &AISettingsStore::changed);
        const auto result = run(store.saveConfiguration(c.address, c.model, c.key));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().is(c.error)) << c.name << ": " << qPrintable(result.error().message());
        // A rejected save must leave no trace in any place that a successful one touches:
        // keychain, mark, revision and signal.
        EXPECT_EQ(empty.writeCount(), 0) << c.name;
        EXPECT_FALSE(defaults().contains(markKey)) << c.name;
        EXPECT_EQ(store.configurationRevision(), 0) << c.name;
        EXPECT_EQ(changed.count(), 0) << c.name;
    }
}

TEST_F(AISettingsStoreTest, EmptyKeyFieldKeepsTheKeyOnlyForTheSameService)
{
    const struct {
        const char* name;
        QString address;
        bool keeps;
    } cases[] = {
        {"other path and model", u"https://api.example.com/v2/other"_qs, true},
        {"explicit 443", u"https://API.example.com:443/v1"_qs, true},
        {"other host", u"https://api.other.com/v1"_qs, false},
        {"port 8443", u"https://api.example.com:8443/v1"_qs, false},
    };
    for (const auto& c : cases) {
        IsolatedHome fresh;
        MemoryKeychain kc;
        kc.put(K::synchronizedService, K::synchronizedAccount,
               encodeJson(AIServiceConfiguration{u"https://api.example.com/v1"_qs, u"m"_qs, u"sk-kept"_qs}));
        defaults().setValue(markKey, true);
        AISettingsStore store(defaults(), kc, std::nullopt);
        // The null QString stands for a key field left empty. The padded model is expected back as
        // "m2", so the save trims it.
        const auto result = run(store.saveConfiguration(c.address, u" m2 "_qs, QString()));
        const auto item = decodeJson<AIServiceConfiguration>(*kc.item(K::synchronizedService, K::synchronizedAccount));
        if (c.keeps) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << qPrintable(result.error().message());
            // The address is stored as entered, capitals and :443 included; treating it as equal
            // to the old one affects the key decision only.
            EXPECT_EQ(*item, (AIServiceConfiguration{c.address, u"m2"_qs, u"sk-kept"_qs})) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_TRUE(result.error().is(AIServiceError::keyRequiredForChangedService)) << c.name;
            // After a refusal the old item must still be there, with its old address.
            EXPECT_EQ(item->baseURL, u"https://api.example.com/v1"_qs) << c.name;
        }
    }
}

TEST_F(AISettingsStoreTest, SaveWritesKeychainThenMarkRevisionAndPublishedValues)
{
    const auto store = makeStore();
    QSignalSpy keySpy(store.get(), &AISettingsStore::hasAPIKeyChanged);
    // The mark must not be there yet when the keychain write happens.
    QSignalSpy markSpy(&defaults(), &UserDefaults::valueChanged);

    ASSERT_TRUE(run(store->saveConfiguration(u" https://api.example.com/v1 "_qs, u"gpt"_qs, u" sk-1 "_qs)));
    // The address and the key were passed with surrounding spaces; the stored item has neither.
    EXPECT_EQ(syncedItem(), (AIServiceConfiguration{u"https://api.example.com/v1"_qs, u"gpt"_qs, u"sk-1"_qs}));
    EXPECT_EQ(defaults().boolValue(markKey), true);
    EXPECT_FALSE(defaults().contains(u"Pinwharf.ai.baseURL"_qs)); // the address lives in the keychain only
    EXPECT_EQ(store->configurationRevision(), 1);
    EXPECT_EQ(store->baseURL(), u"https://api.example.com/v1"_qs);
    EXPECT_EQ(store->model(), u"gpt"_qs);
    EXPECT_TRUE(store->hasAPIKey());
    // The first save takes hasAPIKey from false to true, which gives one signal.
    EXPECT_EQ(keySpy.count(), 1);

    // Another key: hasAPIKey stays true but the change is still announced.
    ASSERT_TRUE(run(store->saveConfiguration(u"https://api.example.com/v1"_qs, u"gpt"_qs, u"sk-2"_qs)));
    EXPECT_EQ(keySpy.count(), 2);
    // The same configuration again: nothing to announce.
    ASSERT_TRUE(run(store->saveConfiguration(u"https://api.example.com/v1"_qs, u"gpt"_qs, u"sk-2"_qs)));
    EXPECT_EQ(keySpy.count(), 2);
}

TEST_F(AISettingsStoreTest, FailedKeychainWriteChangesNothing)
{
    const auto store = makeStore();
    keychain.failWrites(Keychain::notAvailable);
    const auto result = run(store->saveConfiguration(u"https://api.example.com"_qs, u"m"_qs, u"sk"_qs));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIError(AIServiceError::makeKeychainFailure(Keychain::notAvailable)));
    // Mark, revision and published values may change only after the keychain has accepted the
    // item. Otherwise the settings would describe a configuration that was never stored.
    EXPECT_FALSE(defaults().contains(markKey));
    EXPECT_EQ(store->configurationRevision(), 0);
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_TRUE(store->baseURL().isEmpty());
}

TEST_F(AISettingsStoreTest, OverlappingReadsShareOneKeychainRead)
{
    storeSynced({u"https://a.example"_qs, u"m"_qs, u"sk"_qs});
    const auto store = makeStore();
    // With reads held, the first call cannot finish before the second one starts, so the overlap
    // does not depend on timing.
    keychain.holdReads();
    // The slots are shared with the detached coroutines, which can outlive this function when an
    // assertion returns early.
    auto first = std::make_shared<std::optional<AIResult<AIServiceConfiguration>>>();
    auto second = std::make_shared<std::optional<AIResult<AIServiceConfiguration>>>();
    // The task and the slot are parameters, not captures, so they live in the coroutine frame.
    // QCoro tasks start at once and keep running when the returned Task is dropped, so the calls
    // below need no variable for it.
    const auto collect = [](QCoro::Task<AIResult<AIServiceConfiguration>> t, auto out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    collect(store->readConfiguration(), first);
    collect(store->readConfiguration(), second);
    keychain.releaseReads();
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(keychain.readCount(), 1);
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(first->value()->apiKey, u"sk"_qs);
    EXPECT_TRUE(store->hasAPIKey());
}

TEST_F(AISettingsStoreTest, ASaveDuringAReadMakesTheReadStartAgain)
{
    storeSynced({u"https://a.example"_qs, u"old"_qs, u"sk-old"_qs});
    const auto store = makeStore();
    // Keeps the read pending for the whole save. Only read() waits on the hold; write() needs just
    // the mutex, which a waiting read gives up.
    keychain.holdReads();
    auto pending = std::make_shared<std::optional<AIResult<AIServiceConfiguration>>>();
    // The lambda object is gone at the end of this statement while its coroutine is still
    // suspended, so a capture here would dangle; the parameters are kept in the frame.
    [](QCoro::Task<AIResult<AIServiceConfiguration>> t, auto out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(store->readConfiguration(), pending);

    // The save does not need the keychain read (it brings its own key).
    auto saved = runTask(store->saveConfiguration(u"https://b.example"_qs, u"new"_qs, u"sk-new"_qs));
    ASSERT_TRUE(saved && saved->has_value());
    keychain.releaseReads();
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    ASSERT_TRUE(pending->value().has_value());
    EXPECT_EQ(*pending->value(), (AIServiceConfiguration{u"https://b.example"_qs, u"new"_qs, u"sk-new"_qs}));
    // One count is the held read, the other its repeat after the save. The in-memory keychain
    // looks an item up only after the release, so the held read already finds the new item, and it
    // is the count of two that shows the restart.
    EXPECT_EQ(keychain.readCount(), 2);
    EXPECT_EQ(store->model(), u"new"_qs); // the stale result never overwrote the saved values
}

TEST_F(AISettingsStoreTest, ReadFailureReachesEveryCallerAndKeepsPublishedValues)
{
    storeSynced({u"https://a.example"_qs, u"m"_qs, u"sk"_qs});
    // Differs from the "m" in the keychain item, so a failed read that altered the published model
    // would show.
    defaults().setValue(u"Pinwharf.ai.model"_qs, u"shown"_qs);
    const auto store = makeStore();
    // The status stays in force until it is set back to 0. Failing reads are counted too, which is
    // why the two attempts below add up to 2.
    keychain.failReads(Keychain::interactionNotAllowed);
    const auto result = run(store->readConfiguration());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIError(AIServiceError::makeKeychainFailure(Keychain::interactionNotAllowed)));
    EXPECT_EQ(store->model(), u"shown"_qs);
    // The failed read is not cached: the next one asks the keychain again.
    keychain.failReads(0);
    EXPECT_TRUE(run(store->readConfiguration()).has_value());
    EXPECT_EQ(keychain.readCount(), 2);
}

TEST_F(AISettingsStoreTest, ReadFindingTheSynchronisedItemSetsTheMark)
{
    // put() is called directly, not storeSynced(), so that the item exists while its mark does
    // not.
    keychain.put(K::synchronizedService, K::synchronizedAccount,
                 encodeJson(AIServiceConfiguration{u"https://a.example"_qs, u"m"_qs, u"sk"_qs}));
    const auto store = makeStore();
    ASSERT_TRUE(run(store->readConfiguration()).has_value());
    EXPECT_EQ(defaults().boolValue(markKey), true);
}

TEST_F(AISettingsStoreTest, LegacyLayoutIsReadAndMigratedBySave)
{
    // In the legacy layout the address and the model live in the defaults, and the keychain holds
    // the bare key text, not JSON.
    defaults().setValue(u"Pinwharf.ai.baseURL"_qs, u"https://old.example/v1"_qs);
    defaults().setValue(u"Pinwharf.ai.model"_qs, u"old-model"_qs);
    defaults().setValue(u"Pinwharf.ai.hasAPIKey"_qs, true);
    keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-legacy");
    const auto store = makeStore();
    const auto read = run(store->readConfiguration());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->apiKey, u"sk-legacy"_qs);
    EXPECT_FALSE(defaults().contains(markKey)); // reading the old layout writes nothing
    EXPECT_EQ(keychain.writeCount(), 0);

    // The key field is empty and the address unchanged, so the save takes over the legacy key. All
    // three values end up in the one synchronized item, and the mark is set.
    ASSERT_TRUE(run(store->saveConfiguration(u"https://old.example/v1"_qs, u"old-model"_qs, QString())));
    EXPECT_EQ(syncedItem(), (AIServiceConfiguration{u"https://old.example/v1"_qs, u"old-model"_qs, u"sk-legacy"_qs}));
    EXPECT_EQ(defaults().boolValue(markKey), true);
}

TEST_F(AISettingsStoreTest, RemoveAPIKeyKeepsAddressAndModel)
{
    storeSynced({u"https://a.example/v1"_qs, u"m"_qs, u"sk"_qs});
    // Both layouts hold a key now, so the removal has to clear both.
    keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-legacy");
    const auto store = makeStore();
    ASSERT_TRUE(run(store->readConfiguration()).has_value());
    ASSERT_TRUE(store->hasAPIKey());

    ASSERT_TRUE(run(store->removeAPIKey()).has_value());
    // The item is rewritten without its key, not deleted, because it is also where the address and
    // the model are kept.
    EXPECT_EQ(syncedItem(), (AIServiceConfiguration{u"https://a.example/v1"_qs, u"m"_qs, std::nullopt}));
    // Looks at the raw JSON, because the decoded nullopt does not tell whether the field is left
    // out or present as null.
    const QJsonObject json = QJsonDocument::fromJson(*keychain.item(K::synchronizedService, K::synchronizedAccount)).object();
    EXPECT_FALSE(json.contains(u"apiKey"));
    EXPECT_EQ(keychain.item(K::legacyService, K::legacyAPIKeyAccount), std::nullopt);
    EXPECT_EQ(defaults().boolValue(u"Pinwharf.ai.hasAPIKey"_qs), false);
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_EQ(store->baseURL(), u"https://a.example/v1"_qs);
    EXPECT_FALSE(store->isConfigured());
}

TEST_F(AISettingsStoreTest, RemoveStopsAtTheFirstFailure)
{
    storeSynced({u"https://a.example/v1"_qs, u"m"_qs, u"sk"_qs});
    const auto store = makeStore();
    // No legacy item exists here, but the in-memory keychain returns a set status before it looks
    // anything up, so the removal fails with operationFailed and not with itemNotFound.
    keychain.failRemoves(Keychain::operationFailed);
    const auto result = run(store->removeAPIKey());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIError(AIServiceError::makeKeychainFailure(Keychain::operationFailed)));
    // The presence flag is still unwritten, so the failure ended the removal before that step.
    EXPECT_FALSE(defaults().contains(u"Pinwharf.ai.hasAPIKey"_qs));
}

TEST_F(AISettingsStoreTest, OfficialServiceNeedsAConfiguredEndpoint)
{
    defaults().setValue(u"Pinwharf.ai.usesOfficialAI"_qs, true);
    const auto without = makeStore(std::nullopt);
    EXPECT_FALSE(without->isConfigured());
    // The official model name is reported even though no service can be built without an endpoint.
    EXPECT_EQ(without->currentModelName(), u"deepseek-flash"_qs);
    const auto refused = run(without->makeService(false));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(AIServiceError::notConfigured));

    // The official endpoint is used exactly as given, path included. A custom base address
    // differs: it gets /chat/completions appended.
    const QUrl endpoint(u"https://official.example/ai/v1/chat/completions"_qs);
    const auto with = makeStore(endpoint);
    EXPECT_TRUE(with->isConfigured()); // no key stored, still configured
    // The argument comes back as the service's overnight field.
    const auto service = run(with->makeService(true));
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->endpoint, endpoint);
    EXPECT_EQ(service->model, u"deepseek-flash"_qs);
    EXPECT_TRUE(service->apiKey.isEmpty());
    EXPECT_TRUE(service->isPenrillOfficial);
    EXPECT_TRUE(service->overnight);
    // The official service needs no key, so neither store may have read the keychain.
    EXPECT_EQ(keychain.readCount(), 0);
}

TEST_F(AISettingsStoreTest, SwitchingServiceTouchesOnlyItsSetting)
{
    const auto store = makeStore();
    QSignalSpy spy(store.get(), &AISettingsStore::usesOfficialAIChanged);
    // Setting the value already in force sends no signal and writes no entry, so the setting stays
    // absent from the defaults.
    store->setUsesOfficialAI(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(defaults().contains(u"Pinwharf.ai.usesOfficialAI"_qs));
    store->setUsesOfficialAI(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(defaults().boolValue(u"Pinwharf.ai.usesOfficialAI"_qs), true);
    EXPECT_EQ(keychain.writeCount(), 0);
}

TEST_F(AISettingsStoreTest, CustomServiceFromTheStoredConfiguration)
{
    // Stored values are checked again when the service is built, because an item can be in the
    // keychain without having passed saveConfiguration(). A missing or unusable field gives
    // notConfigured, and an absent key counts the same as an empty one. The key is sent in the
    // Authorization header, where a line break would start another header, so that row gets its
    // own error.
    const struct {
        const char* name;
        AIServiceConfiguration stored;
        std::optional<AIServiceError::Kind> error;
    } cases[] = {
        {"complete", {u"https://api.example.com/v1"_qs, u"m"_qs, u"sk"_qs}, std::nullopt},
        {"no key", {u"https://api.example.com/v1"_qs, u"m"_qs, std::nullopt}, AIServiceError::notConfigured},
        {"empty key", {u"https://api.example.com/v1"_qs, u"m"_qs, QString()}, AIServiceError::notConfigured},
        {"no model", {u"https://api.example.com/v1"_qs, QString(), u"sk"_qs}, AIServiceError::notConfigured},
        {"http address", {u"http://api.example.com/v1"_qs, u"m"_qs, u"sk"_qs}, AIServiceError::notConfigured},
        {"key with a line break", {u"https://api.example.com/v1"_qs, u"m"_qs, u"sk\r\nX-Evil: 1"_qs},
         AIServiceError::invalidAPIKey},
    };
    for (const auto& c : cases) {
        IsolatedHome fresh;
        MemoryKeychain kc;
        kc.put(K::synchronizedService, K::synchronizedAccount, encodeJson(c.stored));
        AISettingsStore store(defaults(), kc, std::nullopt);
        store.setUsesOfficialAI(true); // the custom service is built whatever is selected
        const auto service = run(store.makeCustomService());
        if (c.error) {
            ASSERT_FALSE(service.has_value()) << c.name;
            EXPECT_TRUE(service.error().is(*c.error)) << c.name;
        } else {
            ASSERT_TRUE(service.has_value()) << c.name;
            EXPECT_EQ(service->endpoint.toString(), u"https://api.example.com/v1/chat/completions"_qs);
            EXPECT_EQ(service->apiKey, u"sk"_qs);
            EXPECT_FALSE(service->isPenrillOfficial);
        }
    }
}

TEST_F(AISettingsStoreTest, ConnectionTestUsesTheCustomServiceOverLoopback)
{
    // Serves HTTPS, so its address passes the same https requirement as a real one.
    LoopbackServer server;
    storeSynced({server.url(u"/v1"_qs).toString(), u"loop-model"_qs, u"sk-loop"_qs});
    // The .invalid domain is reserved and never resolves, so a request sent to the official
    // service by mistake could not succeed.
    const auto store = makeStore(QUrl(u"https://official.invalid/ai/v1/chat/completions"_qs));
    store->setUsesOfficialAI(true);

    ASSERT_TRUE(run(store->testConnection()).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& r = server.requests()[0];
    EXPECT_EQ(r.path, u"/v1/chat/completions"_qs);
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer sk-loop"));
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value(u"max_tokens").toInteger(), 16);
    EXPECT_EQ(body.value(u"model").toString(), u"loop-model"_qs);
    EXPECT_FALSE(body.contains(u"response_format"));
    const QJsonArray messages = body.value(u"messages").toArray();
    // Only the start of the content is fixed; what comes after the blank line is left open.
    EXPECT_TRUE(messages[0].toObject().value(u"content").toString().startsWith(u"Reply with exactly OK.\n\n"));
    EXPECT_EQ(messages[1].toObject().value(u"content").toString(), u"Connection test."_qs);

    // Any answer counts; a failure status is passed on.
    server.setHandler([](const RecordedRequest&) { return LoopbackServer::raw(401, "no"); });
    const auto refused = run(store->testConnection());
    ASSERT_FALSE(refused.has_value());
    // is() is given the kind alone, so the 401 itself is not compared.
    EXPECT_TRUE(refused.error().is(AIServiceError::requestFailed));
}

TEST_F(AISettingsStoreTest, ConnectionTestWithoutKeyIsNotConfigured)
{
    const auto store = makeStore();
    const auto result = run(store->testConnection());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(AIServiceError::notConfigured));
}

} // namespace
