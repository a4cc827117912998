/*
 * Runs the keychain wrapper and the AI settings store against a live Secret Service, then checks
 * how both fail when there is none. Tests write through one layer and look through another: the
 * raw keychain, a second store object, the user defaults or the bytes on disk. The store's methods
 * are coroutines, so they pass through run(), which waits for the result. Items outlive a test, so
 * the fixture first removes the two that the store uses. Each group skips itself when its
 * environment variable is unset.
 */
#include "ai/service/AIConfigurationKeychain.h"
#include "ai/service/AISettingsStore.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

using namespace pinwharf;
using namespace pinwharf::test;
namespace K = AIConfigurationKeychain;

namespace {

template <class T>
T run(QCoro::Task<T> task)
{
    // Shared, since the coroutine may outlive this call: after a timeout it still has a place to
    // write to.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the pointer go in as parameters because those are kept in the coroutine frame;
    // captures would die with the lambda at the end of this statement.
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> { *out = co_await std::move(t); }(
        std::move(task), result);
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, 30000));
    // EXPECT_TRUE does not return, so after a timeout value() throws and the caller gets no
    // made-up result.
    return std::move(*result).value();
}

/// Files under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString& root, const QByteArray& needle)
{
    QStringList hits;
    if (root.isEmpty())
        return hits;
    // Hidden is needed for dot files and dot folders, which would otherwise go unsearched.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            hits.append(file.fileName());
    }
    return hits;
}

class SecretService : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the private session of run-isolated.sh --keyring";
        for (const auto& [service, account] : {std::pair{K::synchronizedService, K::synchronizedAccount},
                                               std::pair{K::legacyService, K::legacyAPIKeyAccount}})
            (void)keychain.remove(service, account);
    }
    Keychain& keychain = Keychain::system();
    IsolatedHome home;
};

TEST_F(SecretService, WriteReadReplaceRemove)
{
    const QString service = u"Pinwharf.test"_qs;
    const QString account = u"roundtrip"_qs;
    (void)keychain.remove(service, account);
    // A missing item reads as a success without a value, while remove() reports it as an error
    // status.
    EXPECT_EQ(keychain.read(service, account), Keychain::ReadResult(std::optional<QByteArray>()));
    EXPECT_EQ(keychain.remove(service, account), Keychain::itemNotFound);

    // The length is given because the first byte is zero and would end a C string. 0xff and the
    // lone 0xc3 at the end are not valid UTF-8, so a detour through text would show.
    const QByteArray binary("\x00\xff{\"a\":1}\xc3", 10);
    ASSERT_EQ(keychain.write(service, account, binary, u"test"_qs), Keychain::success);
    EXPECT_EQ(keychain.read(service, account), Keychain::ReadResult(std::optional<QByteArray>(binary)));
    ASSERT_EQ(keychain.write(service, account, "second", u"test"_qs), Keychain::success);
    EXPECT_EQ(keychain.read(service, account), Keychain::ReadResult(std::optional<QByteArray>("second")));
    // Items are told apart by service and account.
    EXPECT_EQ(keychain.read(service, u"other"_qs), Keychain::ReadResult(std::optional<QByteArray>()));
    EXPECT_EQ(keychain.remove(service, account), Keychain::success);
    EXPECT_EQ(keychain.read(service, account), Keychain::ReadResult(std::optional<QByteArray>()));
}

TEST_F(SecretService, SaveReadBackAndRemoveTheKeyThroughTheStore)
{
    AISettingsStore store(UserDefaults::standard(), keychain, std::nullopt);
    // A new key each run, so a hit on disk can only come from this run.
    const QString key = u"sk-pinwharf-" + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(run(store.saveConfiguration(u"https://api.example.com/v1"_qs, u"gpt"_qs, key)).has_value());

    // A second store has to get the configuration from what was saved, not from the first one's
    // memory.
    AISettingsStore reopened(UserDefaults::standard(), keychain, std::nullopt);
    const auto read = run(reopened.readConfiguration());
    ASSERT_TRUE(read.has_value()) << qPrintable(read.error().message());
    EXPECT_EQ(*read, (AIServiceConfiguration{u"https://api.example.com/v1"_qs, u"gpt"_qs, key}));
    EXPECT_TRUE(reopened.hasAPIKey());

    // The key is nowhere on disk: not in our settings or data, not in clear in the keyring's files.
    const QStringList roots = {home.configHome(), home.dataHome(), home.root(),
                               qEnvironmentVariable("PINWHARF_KEYRING_HOME")};
    for (const QString& root : roots)
        EXPECT_EQ(filesContaining(root, key.toUtf8()), QStringList()) << qPrintable(root);

    ASSERT_TRUE(run(reopened.removeAPIKey()).has_value());
    const auto raw = keychain.read(K::synchronizedService, K::synchronizedAccount);
    // Two levels: the read succeeded, and the item is still there. Removing the key rewrites the
    // JSON without apiKey instead of deleting the item.
    ASSERT_TRUE(raw && *raw);
    const QJsonObject json = QJsonDocument::fromJson(**raw).object();
    EXPECT_FALSE(json.contains(u"apiKey"));
    EXPECT_EQ(json.value(u"baseURL").toString(), u"https://api.example.com/v1"_qs);
    EXPECT_FALSE(reopened.hasAPIKey());
}

TEST_F(SecretService, LegacyKeyIsMigratedAndItsItemDeleted)
{
    UserDefaults& defaults = UserDefaults::standard();
    // The older layout: address and model in the user defaults, the key alone in its own keychain
    // item.
    defaults.setValue(u"Pinwharf.ai.baseURL"_qs, u"https://old.example/v1"_qs);
    defaults.setValue(u"Pinwharf.ai.model"_qs, u"old-model"_qs);
    ASSERT_EQ(keychain.write(K::legacyService, K::legacyAPIKeyAccount, "sk-legacy", u"legacy"_qs), Keychain::success);

    AISettingsStore store(defaults, keychain, std::nullopt);
    const auto loaded = run(store.readConfiguration());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (AIServiceConfiguration{u"https://old.example/v1"_qs, u"old-model"_qs, u"sk-legacy"_qs}));
    EXPECT_EQ(keychain.read(K::synchronizedService, K::synchronizedAccount),
              Keychain::ReadResult(std::optional<QByteArray>())); // reading wrote nothing

    // No key is passed, yet the save carries sk-legacy over into the synchronized item.
    ASSERT_TRUE(run(store.saveConfiguration(u"https://old.example/v1"_qs, u"old-model"_qs, QString())).has_value());
    const auto migrated = K::readSynchronizedConfiguration(keychain);
    ASSERT_TRUE(migrated && *migrated);
    EXPECT_EQ((*migrated)->apiKey, u"sk-legacy"_qs);
    EXPECT_EQ(defaults.boolValue(u"Pinwharf.ai.hasSynchronizedConfiguration"_qs), true);

    ASSERT_TRUE(run(store.removeAPIKey()).has_value());
    // Looked up only here, so this pins that the legacy item is gone after removeAPIKey(),
    // whichever call deleted it.
    EXPECT_EQ(keychain.read(K::legacyService, K::legacyAPIKeyAccount), Keychain::ReadResult(std::optional<QByteArray>()));
    EXPECT_EQ(K::readSynchronizedConfiguration(keychain)->value().apiKey, std::nullopt);
}

// Run by ctest with a session bus address that leads nowhere.
TEST(NoSecretService, FailsWithADefinedStatusAndStoresNothing)
{
    if (!qEnvironmentVariableIsSet("PINWHARF_EXPECT_NO_SECRET_SERVICE"))
        GTEST_SKIP() << "only meaningful without a session bus";
    IsolatedHome home;
    Keychain& keychain = Keychain::system();
    // This has to be an error: an empty success would make a missing service look like a missing
    // item.
    EXPECT_EQ(keychain.read(u"Pinwharf.test"_qs, u"x"_qs), Keychain::ReadResult(std::unexpected(Keychain::notAvailable)));
    EXPECT_EQ(keychain.write(u"Pinwharf.test"_qs, u"x"_qs, "v", u"t"_qs), Keychain::notAvailable);
    EXPECT_EQ(keychain.remove(u"Pinwharf.test"_qs, u"x"_qs), Keychain::notAvailable);

    AISettingsStore store(UserDefaults::standard(), keychain, std::nullopt);
    const auto saved = run(store.saveConfiguration(u"https://api.example.com"_qs, u"m"_qs, u"sk-nowhere"_qs));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), AIError(AIServiceError::makeKeychainFailure(Keychain::notAvailable)));
    EXPECT_FALSE(UserDefaults::standard().contains(u"Pinwharf.ai.hasSynchronizedConfiguration"_qs));
    EXPECT_EQ(filesContaining(home.root(), "sk-nowhere"), QStringList());
}

} // namespace
