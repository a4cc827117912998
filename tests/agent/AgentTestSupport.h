#pragma once

#include "agent/AgentAccessService.h"
#include "agent/FakeAgentService.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/FakeEventStore.h"
#include "platform/UserDefaults.h"
#include "reminders/ReminderServiceContext.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf::test {

/// Runs `task` to its end, processing events (the loopback server answers on this thread).
template <class T>
std::optional<T> finishTask(QCoro::Task<T> task, int maxMs = 15000);
bool finishVoidTask(QCoro::Task<> task, int maxMs = 15000);

/// Generic-password items in memory, with an injectable read or write status.
class InMemoryKeychain final : public Keychain {
public:
    qint32 readStatus = success;
    qint32 writeStatus = success;
    int writes = 0;
    QHash<QString, QByteArray> items; // account → data
    ReadResult read(const QString&, const QString& account) override
    {
        if (readStatus != success)
            return std::unexpected(readStatus);
        if (!items.contains(account))
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(items.value(account));
    }
    qint32 write(const QString&, const QString& account, const QByteArray& data, const QString&) override
    {
        ++writes;
        if (writeStatus != success)
            return writeStatus;
        items.insert(account, data);
        return success;
    }
    qint32 remove(const QString&, const QString& account) override
    {
        return items.remove(account) ? success : itemNotFound;
    }
};

/// A cloud owner record held in memory, with a switchable account and read failure.
class FakeCloudOwner final : public AgentCloudOwnerSource {
public:
    bool accountAvailable = true;
    bool failReads = false;
    QString accountID = QStringLiteral("account-1");
    std::optional<QString> storedToken;
    int resolveCount = 0;

    /// The deletion dates while the notes count as in step with `accountID`; none: out of step.
    std::optional<DeletedNoteDates> syncedDeletionDates;
    /// The accounts the note syncs were run for, in order; `onSync` runs inside each.
    QList<std::optional<QString>> syncs;
    std::function<void(int call)> onSync;

    QCoro::Task<bool> isAccountAvailable() override { co_return accountAvailable; }
    QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, ReadFailure>>
    resolveAgentAccessOwner(std::optional<QString> candidate) override;
    std::optional<DeletedNoteDates> readSyncedDeletionDates(const QString& account) override
    {
        return account == accountID ? syncedDeletionDates : std::nullopt;
    }
    QCoro::Task<> syncNotesWithCloud(std::optional<QString> account) override
    {
        syncs.append(account);
        if (onSync)
            onSync(int(syncs.size()));
        co_return;
    }
};

/// The service over the fake server, a manual clock, defaults in a temporary folder, a fake event store and
/// the given keychain.
struct AgentServiceRig {
    explicit AgentServiceRig(Keychain& keychain, bool withOrigin = true);
    ~AgentServiceRig();

    QTemporaryDir tmp;
    ManualClock clock{Date::fromUnixSeconds(1760000000.0)};
    std::unique_ptr<UserDefaults> defaults;
    FakeEventStore* store = nullptr;
    std::shared_ptr<ReminderServiceContext> reminders;
    std::shared_ptr<FakeCloudOwner> cloud = std::make_shared<FakeCloudOwner>();
    std::unique_ptr<FakeAgentService> server;
    std::unique_ptr<AgentAccessService> service;
};

} // namespace pinwharf::test

#include "support/TestSupport.h"

template <class T>
std::optional<T> pinwharf::test::finishTask(QCoro::Task<T> task, int maxMs)
{
    auto result = std::make_shared<std::optional<T>>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    runner(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, maxMs);
    return *result;
}
