#pragma once

#include "memory/ContextHub.h"
#include "memory/MemoryTestSupport.h"
#include "model/ContextRecords.h"
#include "platform/FileSystem.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QStringList>

namespace pinwharf::test {

/// A context result with the fields the engine reads; a confirmed, active global memory unless changed.
inline ContextResult contextResult(const QString& itemID, const QString& title, const QString& text = {},
                                   double updatedAt = 0, QStringList keywords = {})
{
    ContextResult r;
    r.itemID = itemID;
    r.contentType = QStringLiteral("interestsAndPreferences");
    r.sourceType = QStringLiteral("personal_memory_item");
    r.title = title;
    r.text = text;
    r.keywords = std::move(keywords);
    r.createdAt = Date(updatedAt);
    r.updatedAt = Date(updatedAt);
    r.confidence = 0.5;
    r.lifecycle = QStringLiteral("active");
    r.acceptanceState = QStringLiteral("confirmed");
    r.scope = ContextScope::global();
    r.provenance = ContextProvenance{.kind = QStringLiteral("user_explicit_memory"), .isUserConfirmed = true};
    r.policyVersion = ContextPolicyVersion::current();
    return r;
}

inline ContextQuery contextQuery(const QString& text, qint64 limit = 10, ContextScope scope = ContextScope::global())
{
    return ContextQuery{.query = text,
                        .purpose = QStringLiteral("test"),
                        .consumer = QStringLiteral("tests"),
                        .scope = std::move(scope),
                        .contentTypes = {},
                        .policyVersion = ContextPolicyVersion::current(),
                        .asOf = Date(100),
                        .limit = limit};
}

/// The memory store fixture with a context hub over it, a relationship archive of the test's own and the
/// export written into the data folder.
class ContextHubTest : public MemoryStoreTest {
protected:
    ContextHub& openHub(std::function<void()> buildStarting = {})
    {
        if (!store)
            open();
        // The note store prepares the data folder in the app.
        EXPECT_TRUE(makePrivateDirectories(dataFolder()));
        ContextHub::Environment environment;
        environment.clock = &clock;
        environment.noteStore = noteStore.get();
        environment.memoryStore = store.get();
        environment.relationshipArchive = [this] { return archive; };
        environment.storedHandoffs = [this] { return storedHandoffs; };
        environment.dataFolder = dataFolder();
        environment.buildStarting = std::move(buildStarting);
        hub = std::make_unique<ContextHub>(std::move(environment));
        // The memory store's minimal context asks the shared hub.
        ContextHub::setShared(hub.get());
        return *hub;
    }

    /// Opens the memory store over `items` (and `preferences`) as the archive holds them.
    PersonalMemoryStore& openWith(QList<PersonalMemoryItem> items, const QString& preferences = {})
    {
        PersonalMemoryProfile profile;
        profile.memoryItems = std::move(items);
        profile.preferences = preferences;
        profile.insightSchemaVersion = 8;
        writeArchive(profile);
        return open();
    }

    NoteRelationshipArchive archive;
    QHash<QString, ProjectHandoff> storedHandoffs;
    std::unique_ptr<ContextHub> hub;
};

/// A confirmed memory in effect, written by the user.
inline PersonalMemoryItem confirmedMemory(const QString& statement, const QString& detail, double updatedAt = 0)
{
    PersonalMemoryItem item = memoryItem(statement, PersonalMemoryReviewStatus::confirmed, updatedAt);
    item.detail = detail;
    item.isUserConfirmed = true;
    item.contentType = PersonalMemoryContentType::interestsAndPreferences;
    return item;
}

} // namespace pinwharf::test
