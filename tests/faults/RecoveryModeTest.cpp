#include "faults/FaultTestSupport.h"

#include "model/NoteRecord.h"
#include "platform/Json.h"
#include "relationships/NoteRelationshipArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>

namespace pinwharf::test {
namespace {

// A notes file that cannot be read puts the store in recovery mode. A run in that state (its derived-content
// pass, its export, a minute of its timers) must leave everything derived from the notes as it was, and the
// run after the good file is back finds the merge's relationships where they were.
TEST(RecoveryModeTest, ADamagedNotesFileLeavesTheDerivedFilesAsTheyWere)
{
    const auto home = makeFaultHome();
    ASSERT_TRUE(home->isValid());
    FaultRecord record;
    int run = 0;
    const auto take = [&](const QByteArray& line) { record.take(run, line); };
    const auto runDriver = [&](const QStringList& script) {
        ++run;
        DriverProcess driver(home->path(), QStringList{QStringLiteral("script")} + script);
        ASSERT_TRUE(driver.waitFor([](const QByteArray& line) { return line == "done"; }, take))
            << driver.status().constData();
        EXPECT_TRUE(driver.finish());
    };
    runDriver({QStringLiteral("create"), QStringLiteral("create"), QStringLiteral("create"), QStringLiteral("merge"),
               QStringLiteral("derived")});
    const StoreFiles& files = record.storeFiles();
    ASSERT_FALSE(files.isEmpty());
    const QString data = QFileInfo(files.relationships).path();
    const QString notesPath = data + QStringLiteral("/notes.json");
    const QByteArray good = readFile(notesPath);
    const auto notes = decodeJson<QList<NoteRecord>>(good);
    ASSERT_TRUE(notes.has_value());
    const auto plain = std::ranges::find_if(*notes, [](const NoteRecord& n) { return n.originalSources.isEmpty(); });
    ASSERT_NE(plain, notes->end());

    // The embedding cache holds a vector of a live note (it lives with the memory file).
    const QString embeddings = QFileInfo(files.memory).path() + QStringLiteral("/note-embeddings.json");
    writeFile(embeddings, "{\"" + uuidString(plain->id).toUtf8() + "#sig#v2\":{\"vector\":[0.5,0.25]}}");
    const QStringList derived{files.relationships, embeddings, data + QStringLiteral("/context-export.v1.json")};
    QHash<QString, QByteArray> before;
    for (const QString& path : derived) {
        before.insert(path, readFile(path));
        ASSERT_FALSE(before.value(path).isEmpty()) << qPrintable(path);
    }
    const auto sourcesBefore = NoteRelationshipArchive::fromDocument(before.value(files.relationships));
    ASSERT_TRUE(sourcesBefore.has_value());
    ASSERT_FALSE(sourcesBefore->archivedSources.isEmpty()) << "the merge kept its sources";

    const QList<std::pair<const char*, QByteArray>> damages{
        {"truncated", good.first(good.size() / 2)},
        {"not JSON", QByteArrayLiteral("this is not json")},
        {"wrong top-level type", QByteArrayLiteral("{\"notes\":[]}")},
    };
    for (const auto& [damage, bytes] : damages) {
        SCOPED_TRACE(damage);
        writeFile(notesPath, bytes);
        runDriver({QStringLiteral("derived")});
        EXPECT_EQ(readFile(notesPath), bytes);
        for (const QString& path : derived)
            EXPECT_EQ(readFile(path), before.value(path)) << qPrintable(path);
    }

    writeFile(notesPath, good);
    runDriver({QStringLiteral("derived")});
    const auto after = NoteRelationshipArchive::fromDocument(readFile(files.relationships));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->archivedSources, sourcesBefore->archivedSources);
    EXPECT_EQ(readFile(embeddings), before.value(embeddings));
}

} // namespace
} // namespace pinwharf::test
