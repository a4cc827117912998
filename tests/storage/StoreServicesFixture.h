/*
 * Gives store tests a NoteStore wired to recording or fake neighbours over a private data folder,
 * with helpers to read back what it wrote. A test first writes its files, then calls openStore,
 * which builds the store and returns once its first load is over. The relationship hooks only note
 * what the store passes them, so a test can inspect the calls afterwards.
 */
#pragma once

#include "NoteStoreFixture.h"

#include "platform/UserDefaults.h"
#include "storage/NoteBodyText.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QDir>

namespace pinwharf::test {

/// Records the relationship archive's merge calls, and whether the sources could still be read then.
struct RecordingRelationships : NoteRelationshipHooks {
    struct Archived {
        QList<QUuid> sourceIDs;
        QUuid mergedID;
        bool sourcesReadable = false;
    };
    struct Released {
        QUuid containerID;
        QList<QUuid> restoredIDs;
    };
    std::vector<Archived> archived;
    std::vector<Released> released;

    void archiveMergedSources(const QList<NoteRecord>& sources, const NoteRecord& merged, NoteStore& store) override
    {
        // Starts as true and is lowered by the first source that can't be found, so a call with no
        // sources also counts as readable.
        Archived call{{}, merged.id, true};
        for (const NoteRecord& source : sources) {
            call.sourceIDs.push_back(source.id);
            call.sourcesReadable = call.sourcesReadable && store.noteByID(source.id).has_value();
        }
        archived.push_back(call);
    }
    void releaseArchivedSources(const QUuid& containerID, const QList<NoteRecord>& restored) override
    {
        Released call{containerID, {}};
        for (const NoteRecord& note : restored)
            call.restoredIDs.push_back(note.id);
        released.push_back(call);
    }
};

/// A store with the real trash upkeep, in Simplified Chinese, over a private data folder.
class StoreServicesFixture : public NoteStoreFixture {
protected:
    StoreServicesFixture() { UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans")); }

    // Files must be in place before the call, because the load starts with the store. A second
    // call replaces the store and makes the earlier reference invalid; the new one is built before
    // the old one is destroyed, so reset the store first if the two must not overlap.
    NoteStore& openStore(std::shared_ptr<ArticleImportResumer> articleImports = nullptr)
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = writes.writer();
        env.neighbours.cloudSync = cloud;
        env.neighbours.contextExport = contextExport;
        env.neighbours.agentWriteInbox = agentInbox;
        env.neighbours.relationships = relationships;
        // With no argument the environment keeps its default for article imports.
        if (articleImports)
            env.neighbours.articleImports = std::move(articleImports);
        store = std::make_unique<NoteStore>(std::move(env));
        // Completed alone is not enough, as another load may be running by then. A timeout marks
        // the test as failed but still returns the store.
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        settle();
        return *store;
    }

    QString trashPath() const { return dataFolder() + QStringLiteral("/trash-notes.json"); }
    QString attachmentsFolder() const { return dataFolder() + QStringLiteral("/attachments"); }

    [[nodiscard]] QList<NoteTrashItem> trashOnDisk() const
    {
        auto bytes = readWholeFile(trashPath());
        // An unreadable or absent file gives an empty list without a failure, while a file that
        // does not decode fails the test.
        if (!bytes)
            return {};
        auto items = decodeJson<QList<NoteTrashItem>>(*bytes);
        EXPECT_TRUE(items.has_value());
        return items ? *items : QList<NoteTrashItem>{};
    }

    static NoteRecord textNote(const QString& title, const QString& body, double createdAt)
    {
        NoteRecord note = makeNote(title, createdAt);
        note.richTextData = richTextData(AttributedText(body));
        return note;
    }

    // Keeps order and repeats, so comparing two results also checks the sorting.
    static QList<QUuid> idsOf(const QList<NoteRecord>& notes)
    {
        QList<QUuid> ids;
        for (const NoteRecord& note : notes)
            ids.push_back(note.id);
        return ids;
    }

    // Shared by the stores a test opens in turn, so the recorded calls add up across them.
    std::shared_ptr<RecordingRelationships> relationships = std::make_shared<RecordingRelationships>();
};

} // namespace pinwharf::test
