#include "StoreServicesFixture.h"

#include "storage/NoteTrashFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace pinwharf::test {
namespace {

using KilledWriteLeftoversTest = StoreServicesFixture;

constexpr double kLeftoverNow = 700000000;

// A kill between the trash file's write and the notes file's leaves a note in both. Only a copy of the live note
// itself (a trash half done) or of the note it was restored from (a restore half done) goes at the next load; a
// trash copy that differs is kept.
TEST_F(KilledWriteLeftoversTest, ATrashCopyOfALiveNoteGoesAtLoadOnlyWhenItIsTheSameNote)
{
    const NoteRecord halfTrashed = makeNote(QStringLiteral("half trashed"), kLeftoverNow - 100);

    NoteRecord beforeRestore = makeNote(QStringLiteral("half restored"), kLeftoverNow - 300);
    NoteRecord restored = beforeRestore;
    restored.preservedUpdatedAt = beforeRestore.syncUpdatedAt;
    restored.syncUpdatedAt = Date(kLeftoverNow - 199.999);

    const NoteRecord liveOlder = makeNote(QStringLiteral("edited then trashed"), kLeftoverNow - 50);
    NoteRecord trashedNewer = liveOlder;
    trashedNewer.title = QStringLiteral("edited");
    trashedNewer.syncUpdatedAt = Date(kLeftoverNow - 40);

    writeNotesFile({halfTrashed, restored, liveOlder});
    ASSERT_TRUE(writeTrashFile({{halfTrashed, Date(kLeftoverNow - 100)}, {beforeRestore, Date(kLeftoverNow - 200)},
                                {trashedNewer, Date(kLeftoverNow - 40)}},
                               trashPath()));

    NoteStore& s = openStore();
    EXPECT_EQ(s.notes().size(), 3);
    ASSERT_EQ(s.trashItems().size(), 1);
    EXPECT_EQ(s.trashItems().first().note, trashedNewer);
    settle();
    const QList<NoteTrashItem> onDisk = trashOnDisk();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().note, trashedNewer);
}

// Writes killed mid-way leave temporary siblings; the next write of the same kind removes them under its lock.
TEST_F(KilledWriteLeftoversTest, TheNextWriteSweepsTemporaryFilesKilledWritesLeft)
{
    writeNotesFile({makeNote(QStringLiteral("note"), kLeftoverNow - 10)});
    ASSERT_TRUE(makePrivateDirectories(attachmentsFolder()));
    const QStringList leftovers{dataFolder() + QStringLiteral("/.trash-notes.json.AbC123.tmp"),
                                dataFolder() + QStringLiteral("/.deleted-notes.json.dEf456.tmp"),
                                attachmentsFolder() + QStringLiteral("/.0F0E0D0C-0000-4000-8000-000000000000.png.gHi789.tmp")};
    for (const QString& path : leftovers)
        writeFile(path, "half");

    NoteStore& s = openStore();
    const QUuid id = s.notes().first().id;
    NoteAttachment attachment;
    attachment.filename = QStringLiteral("a.png");
    attachment.contentType = QStringLiteral("image/png");
    attachment.data = "png bytes";
    ASSERT_TRUE(s.addAttachments({attachment}, id));
    advance(1);
    ASSERT_EQ(s.trashNotes({id}).size(), 1);
    advance(1);

    for (const QString& path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    const QStringList attachments = QDir(attachmentsFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(attachments, QStringList{attachmentRelativePath(attachment.id, QStringLiteral("png")).section(u'/', 1)});
}

} // namespace
} // namespace pinwharf::test
