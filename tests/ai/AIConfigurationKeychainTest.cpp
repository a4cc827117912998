/*
 * Checks how the AI service settings are read from and written to a keychain, using one in memory
 * that can be told to fail. The settings live in one synchronised JSON item; an older layout keeps
 * the bare key in its own item and the address and model in separate settings. Reading tells a
 * missing item from a failure, and loading chooses between the two layouts. That choice depends on
 * whether the older settings carry a mark, and on how the synchronised read failed.
 */
#include "ai/AITestSupport.h"
#include "ai/service/AIConfigurationKeychain.h"
#include "platform/AppLanguage.h"

#include <QtCore/QJsonDocument>

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;
namespace K = AIConfigurationKeychain;

namespace {

const QString syncService = K::synchronizedService;
const QString syncAccount = K::synchronizedAccount;

TEST(AIConfigurationKeychain, SaveWithoutKeyLeavesTheMemberOut)
{
    MemoryKeychain keychain;
    ASSERT_TRUE(K::saveSynchronizedConfiguration(keychain, {u"https://a.example"_qs, u"m"_qs, std::nullopt}));
    const QJsonObject stored = QJsonDocument::fromJson(*keychain.item(syncService, syncAccount)).object();
    EXPECT_EQ(stored.keys(), (QStringList{u"baseURL"_qs, u"model"_qs}));
    const auto read = K::readSynchronizedConfiguration(keychain);
    // Two checks in one: the outer value says that the read worked, the inner one that there was
    // an item.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->apiKey, std::nullopt);

    // Saving again replaces the item, this time with the key in it.
    ASSERT_TRUE(K::saveSynchronizedConfiguration(keychain, {u"https://a.example"_qs, u"m"_qs, u"sk"_qs}));
    EXPECT_EQ(K::readSynchronizedConfiguration(keychain)->value().apiKey, u"sk"_qs);
}

TEST(AIConfigurationKeychain, ReadFailuresAndMissingItems)
{
    const struct {
        const char* name;
        std::optional<QByteArray> data;
        qint32 readFailure;
        // Empty means that the read must succeed and find nothing. A missing item is not an error,
        // while an item that can't be decoded is.
        std::optional<qint32> expectedStatus;
    } cases[] = {
        {"missing item", std::nullopt, 0, std::nullopt},
        {"not JSON", QByteArray("plain key"), 0, Keychain::decodeFailed},
        {"wrong type", QByteArray(R"({"baseURL":1,"model":"m"})"), 0, Keychain::decodeFailed},
        {"missing model", QByteArray(R"({"baseURL":"u"})"), 0, Keychain::decodeFailed},
        {"keychain failure", std::nullopt, Keychain::notAvailable, Keychain::notAvailable},
    };
    for (const auto& c : cases) {
        MemoryKeychain keychain;
        if (c.data)
            keychain.put(syncService, syncAccount, *c.data);
        // Zero leaves reads working, so only the last case fails before any data is looked at.
        keychain.failReads(c.readFailure);
        const auto read = K::readSynchronizedConfiguration(keychain);
        if (c.expectedStatus) {
            ASSERT_FALSE(read.has_value()) << c.name;
            EXPECT_EQ(read.error(), AIServiceError::makeKeychainFailure(*c.expectedStatus)) << c.name;
        } else {
            ASSERT_TRUE(read.has_value()) << c.name;
            EXPECT_EQ(*read, std::nullopt) << c.name;
        }
    }
}

TEST(AIConfigurationKeychain, ExtraMembersAndNullKeyAreAccepted)
{
    MemoryKeychain keychain;
    // Saving leaves the key's member out, but an item that holds null there must read as the same
    // configuration without a key. The unknown member is ignored.
    keychain.put(syncService, syncAccount, R"({"baseURL":"u","model":"m","apiKey":null,"other":true})");
    const auto read = K::readSynchronizedConfiguration(keychain);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, (AIServiceConfiguration{u"u"_qs, u"m"_qs, std::nullopt}));
}

TEST(AIConfigurationKeychain, LegacyKeyReadAndDelete)
{
    MemoryKeychain keychain;
    EXPECT_EQ(K::readLegacyAPIKey(keychain, K::legacyAPIKeyAccount).value(), std::optional<QString>());
    EXPECT_TRUE(K::deleteLegacyKeychainItem(keychain, K::legacyAPIKeyAccount).has_value()); // missing is fine

    // These two bytes are not valid UTF-8. The older item is the bare key and not JSON, so its
    // text encoding is what can fail to decode.
    keychain.put(K::legacyService, K::legacyAPIKeyAccount, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(K::readLegacyAPIKey(keychain, K::legacyAPIKeyAccount).error(),
              AIServiceError::makeKeychainFailure(Keychain::decodeFailed));

    keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-old");
    EXPECT_EQ(K::readLegacyAPIKey(keychain, K::legacyAPIKeyAccount).value(), std::optional<QString>(u"sk-old"_qs));
    // Removing a missing item succeeds above, but a real failure to remove must come back with its
    // own status.
    keychain.failRemoves(Keychain::interactionNotAllowed);
    EXPECT_EQ(K::deleteLegacyKeychainItem(keychain, K::legacyAPIKeyAccount).error(),
              AIServiceError::makeKeychainFailure(Keychain::interactionNotAllowed));
}

TEST(AIConfigurationKeychain, LoadWithMigration)
{
    const AIServiceConfiguration synced{u"https://s.example"_qs, u"sm"_qs, u"sk-sync"_qs};
    // The first member is the mark. Without it the older key may still be used; with it a missing
    // synchronised item means that there is no key.
    const LegacyAISettings unmarked{false, u"https://old.example"_qs, u"old-model"_qs};
    const LegacyAISettings marked{true, u"https://old.example"_qs, u"old-model"_qs};
    const struct {
        const char* name;
        bool hasSynced;
        bool hasLegacyKey;
        qint32 readFailure;
        LegacyAISettings defaults;
        // Either the loaded configuration or the keychain status of the error. The flag inside the
        // configuration is true when it came from the synchronised item.
        std::variant<StoredAIConfiguration, qint32> expected;
    } cases[] = {
        {"synchronised item wins", true, true, 0, unmarked, StoredAIConfiguration{synced, true}},
        {"older layout only", false, true, 0, unmarked,
         StoredAIConfiguration{{u"https://old.example"_qs, u"old-model"_qs, u"sk-old"_qs}, false}},
        {"nothing at all", false, false, 0, unmarked,
         StoredAIConfiguration{{u"https://old.example"_qs, u"old-model"_qs, std::nullopt}, false}},
        {"marked, item deleted elsewhere: no legacy key", false, true, 0, marked,
         StoredAIConfiguration{{u"https://old.example"_qs, u"old-model"_qs, std::nullopt}, false}},
        {"marked, read fails: reported", true, true, Keychain::notAvailable, marked, qint32(Keychain::notAvailable)},
        // Unmarked: the failing synchronised read is skipped, but the legacy read fails the same way.
        {"unmarked, keychain down", true, true, Keychain::notAvailable, unmarked, qint32(Keychain::notAvailable)},
    };
    for (const auto& c : cases) {
        MemoryKeychain keychain;
        // Seeding with put does not count as a write, which the check for zero writes below relies
        // on.
        if (c.hasSynced)
            keychain.put(syncService, syncAccount, encodeJson(synced));
        if (c.hasLegacyKey)
            keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-old");
        // Applies to both items, so a load that skips the failing synchronised read meets the same
        // failure at the older one.
        keychain.failReads(c.readFailure);
        const auto loaded = K::loadStoredAIConfiguration(keychain, c.defaults);
        if (const auto* expected = std::get_if<StoredAIConfiguration>(&c.expected)) {
            ASSERT_TRUE(loaded.has_value()) << c.name;
            EXPECT_EQ(*loaded, *expected) << c.name;
        } else {
            ASSERT_FALSE(loaded.has_value()) << c.name;
            EXPECT_EQ(loaded.error().keychainStatus(), std::get<qint32>(c.expected)) << c.name;
        }
        EXPECT_EQ(keychain.writeCount(), 0) << c.name; // loading never writes
    }
}

// A store that answered the first probe and then never the call: the bus gives up after 25 s of its own, and the
// load must not wait as long again for the older layout's item.
TEST(AIConfigurationKeychain, TheBusGivingUpOnTheStoreIsATimeoutAndTheLoadAsksOnce)
{
    // Error codes are numbered separately in each domain, so the status has to be chosen from
    // domain and code together. Running out of time is kept apart from a store that can't be
    // reached, because the load treats the two differently.
    const struct {
        const char* name;
        quint32 domain;
        int code;
        qint32 status;
    } errors[] = {
        {"bus gave up waiting", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, Keychain::timedOut},
        {"no reply", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, Keychain::timedOut},
        {"no session bus", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, Keychain::notAvailable},
        {"refused socket", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, Keychain::notAvailable},
        {"no Secret Service", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, Keychain::notAvailable},
        {"call refused", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, Keychain::operationFailed},
    };
    for (const auto& e : errors)
        EXPECT_EQ(Keychain::statusOfError(e.domain, e.code), e.status) << e.name;

    MemoryKeychain keychain;
    // The older key is there to be found, so the single read counted below shows that the load
    // stopped by choice and not for want of an item.
    keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-old");
    keychain.failReads(Keychain::statusOfError(G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
    // The settings are unmarked, where other failures of the synchronised read lead on to the
    // older item. A timeout must end the load at once: two waits of 25 s would make 50 s.
    const auto loaded = K::loadStoredAIConfiguration(keychain, {false, u"https://old.example"_qs, u"old-model"_qs});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(keychain.readCount(), 1);
    EXPECT_EQ(loaded.error().message(), L(QStringLiteral("钥匙串没有响应，请稍后重试。")));
}

TEST(AIConfigurationKeychain, UnmarkedCorruptItemFallsBackToTheOlderLayout)
{
    // Read directly, this item gives decodeFailed. An unmarked load passes over that error and
    // takes the older key with the given address and model, and the flag is false since the
    // synchronised item was not used.
    MemoryKeychain keychain;
    keychain.put(syncService, syncAccount, "garbage");
    keychain.put(K::legacyService, K::legacyAPIKeyAccount, "sk-old");
    const auto loaded = K::loadStoredAIConfiguration(keychain, {false, u"u"_qs, u"m"_qs});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (StoredAIConfiguration{{u"u"_qs, u"m"_qs, u"sk-old"_qs}, false}));
}

} // namespace
