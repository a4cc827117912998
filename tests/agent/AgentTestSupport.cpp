/*
 * Drives coroutines to completion from ordinary tests and builds the agent access service on top
 * of fakes. The rig creates what the service points to first and the service last. Tests then
 * steer it through the rig's clock, event store, cloud owner and server.
 */
#include "agent/AgentTestSupport.h"

#include "support/TestCertificates.h"

namespace pinwharf::test {

bool finishVoidTask(QCoro::Task<> task, int maxMs)
{
    // Shared with the runner, so a task that ends after the timeout still writes to a live flag.
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    };
    runner(std::move(task), done);
    return waitUntil([&] { return *done; }, maxMs);
}

QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, AgentCloudOwnerSource::ReadFailure>>
FakeCloudOwner::resolveAgentAccessOwner(std::optional<QString> candidate)
{
    // Counted before the exits below, so failed reads count too.
    ++resolveCount;
    if (failReads)
        co_return std::unexpected(ReadFailure{});
    if (!accountAvailable)
        co_return std::optional<AgentOwnerCredential>();
    // The first candidate sticks: after "a" is stored, a later call with "b" still gets "a".
    if (!storedToken && candidate)
        storedToken = candidate;
    if (!storedToken)
        co_return std::optional<AgentOwnerCredential>();
    co_return std::optional<AgentOwnerCredential>(AgentOwnerCredential{*storedToken, accountID});
}

AgentServiceRig::AgentServiceRig(Keychain& keychain, bool withOrigin)
{
    defaults = std::make_unique<UserDefaults>(tmp.filePath(QStringLiteral("defaults.json")));
    // A lambda holding the unique_ptr itself could not be copied, hence the shared holder. The
    // factory can hand the store over once; a second call would give null.
    auto pendingStore = std::make_shared<std::unique_ptr<EventStore>>(std::make_unique<FakeEventStore>());
    store = static_cast<FakeEventStore*>(pendingStore->get());
    store->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::fullAccess);
    reminders = std::make_shared<ReminderServiceContext>(
        clock, *defaults, [] { return ZonedCalendar(QByteArrayLiteral("UTC")); },
        [pendingStore]() -> std::unique_ptr<EventStore> { return std::move(*pendingStore); });
    server = std::make_unique<FakeAgentService>([this] { return clock.now(); });
    AgentAccessService::Environment environment;
    environment.defaults = defaults.get();
    environment.clock = &clock;
    environment.keychain = &keychain;
    environment.cloud = cloud;
    environment.reminders = reminders;
    if (withOrigin)
        environment.origin = server->origin();
    environment.ssl = TestCertificates::clientConfiguration();
    service = std::make_unique<AgentAccessService>(std::move(environment));
}

// Members go in reverse order of declaration, so the service is destroyed before the clock and
// defaults it points to.
AgentServiceRig::~AgentServiceRig() = default;

} // namespace pinwharf::test
