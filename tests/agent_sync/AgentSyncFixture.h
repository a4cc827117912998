#pragma once

#include "agent/AgentAccessSyncBridge.h"
#include "agent/AgentTestSupport.h"
#include "agent_writes/AgentWritesFixture.h"
#include "platform/VdirEventStore.h"
#include "support/TestCertificates.h"

#include <QtCore/QTemporaryDir>

namespace pinwharf::test {

/// The sync cycle as the app runs it, on the manual clock: a real note store in a private folder with the bridge
/// and the local write inbox as its neighbours, reminders in calendar folders, the loopback fake service and a
/// fake of the cloud account.
class AgentSyncFixture : public AgentWritesFixture {
protected:
    using Library = AgentLibrary;

    static inline const QString deviceOwner = QStringLiteral("pinwharf_device_owner");
    static inline const QString remindersOwner = QStringLiteral("pinwharf_reminders_owner");
    static inline const QString cloudOwner = QStringLiteral("pinwharf_icloud_owner");

    AgentSyncFixture()
    {
        const QString root = folder.filePath(QStringLiteral("calendars"));
        reminders = std::make_shared<ReminderServiceContext>(
            clock, defaults, [] { return ZonedCalendar(QByteArrayLiteral("UTC")); },
            [this, root]() -> std::unique_ptr<EventStore> {
                return std::make_unique<VdirEventStore>(root, ZonedCalendar(QByteArrayLiteral("UTC")), clock);
            });
        cloud->storedToken = cloudOwner;
        cloud->syncedDeletionDates = DeletedNoteDates();
    }
    ~AgentSyncFixture() override
    {
        service.reset();
        store.reset();
    }

    /// The store (its first load applied) and the service over it; `notes` are on disk first.
    void start(const QList<NoteRecord>& notes = {}, bool withOrigin = true)
    {
        if (!notes.isEmpty())
            writeNotesFile(notes);
        openWithInbox();
        // The store asks its neighbours at each save, so the bridge can join after the load.
        store->neighbours().agentAccess = bridge;

        AgentAccessService::Environment environment;
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.keychain = &keychain;
        environment.cloud = cloud;
        environment.reminders = reminders;
        if (withOrigin)
            environment.origin = server.origin();
        environment.ssl = TestCertificates::clientConfiguration();
        environment.notes = store.get();
        environment.archive = [this]() -> const NoteRelationshipArchive& { return archive; };
        service = std::make_unique<AgentAccessService>(std::move(environment));
    }

    /// Stores the owner credential of every library.
    void storeOwners()
    {
        keychain.items.insert(QStringLiteral("owner"), deviceOwner.toUtf8());
        keychain.items.insert(QStringLiteral("reminder-owner"), remindersOwner.toUtf8());
    }

    void grant(const QString& owner, AgentPermission permission)
    {
        AgentAccessGrant grant;
        grant.id = QUuid::createUuid();
        grant.name = QStringLiteral("Agent");
        grant.expiresAt = clock.now().addingSeconds(86400);
        grant.permission = permission;
        server.vault(owner).grants.append(grant);
    }

    static AgentNoteOperation noteOperation(int n, AgentNoteOperation::Kind kind, const QUuid& noteID,
                                            std::optional<Date> expectedUpdatedAt = std::nullopt)
    {
        AgentNoteOperation operation;
        operation.id = id(900 + n);
        operation.noteID = noteID;
        operation.operation = kind;
        operation.agentName = QStringLiteral("Claude");
        operation.expectedUpdatedAt = expectedUpdatedAt;
        operation.title = QStringLiteral("agent %1").arg(n);
        return operation;
    }
    void queue(const QString& owner, const AgentNoteOperation& operation)
    {
        server.vault(owner).noteOperations.append(encodeAgentNoteOperation(operation));
    }

    /// Moves virtual time on in 0.05 s steps. Answers of the loopback come in real time, so a pass under way
    /// gets a moment to go as far as it can before time moves again.
    void run(double seconds)
    {
        for (double done = 0; done < seconds - 1e-9; done += 0.05) {
            clock.advance(std::min(0.05, seconds - done));
            settle();
            if (service->isWorking())
                waitUntil([&] { return !service->isWorking(); }, 40);
        }
    }

    /// Spins the event loop until `reached` holds: what goes to the loopback and back takes real time, as long as a
    /// loaded machine needs. The cap only ends a test that would otherwise hang.
    static bool waitForLoopback(const std::function<bool()>& reached) { return waitUntil(reached, 60000); }

    /// Runs `task` to its end, moving virtual time along; false when it did not end within `seconds`.
    bool drive(QCoro::Task<> task, double seconds = 30)
    {
        auto done = std::make_shared<bool>(false);
        auto runner = [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await std::move(t);
            *out = true;
        };
        detach(runner(std::move(task), done));
        for (double t = 0; !*done && t < seconds; t += 0.05) {
            waitUntil([&] { return *done; }, 20);
            if (!*done)
                run(0.05);
        }
        return *done;
    }

    /// "METHOD path" of every request since the last call, with the library it was made for.
    QStringList takeRequests()
    {
        QStringList lines;
        for (const auto& request : server.requests()) {
            const QString bearer = request.bearer();
            const QString library = bearer == deviceOwner ? QStringLiteral("device")
                : bearer == remindersOwner                 ? QStringLiteral("reminders")
                : bearer == cloudOwner                     ? QStringLiteral("cloud")
                                                           : bearer;
            lines << library + u' ' + QString::fromLatin1(request.method) + u' ' + request.path.mid(17);
        }
        server.clearRequests();
        return lines;
    }
    [[nodiscard]] const FakeAgentService::Request* lastRequest(const QByteArray& method, const QString& path) const
    {
        const auto& requests = server.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->method == method && it->path.endsWith(path))
                return &*it;
        return nullptr;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    InMemoryKeychain keychain;
    std::shared_ptr<FakeCloudOwner> cloud = std::make_shared<FakeCloudOwner>();
    std::shared_ptr<ReminderServiceContext> reminders;
    FakeAgentService server{[this] { return clock.now(); }};
    std::unique_ptr<AgentAccessService> service;
    std::shared_ptr<AgentAccessSyncBridge> bridge = std::make_shared<AgentAccessSyncBridge>(
        defaults, [this]() -> AgentAccessService& { return *service; });
};

} // namespace pinwharf::test
