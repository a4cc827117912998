/*
 * Checks where the app keeps its data, how attachment paths are built and guarded, how notes from
 * the legacy folder move into the container, and how file access is shared with other processes.
 * Each fixture test works in its own isolated home and compares the paths the code returns with
 * paths put together by the fixture. The migration tests place files in both folders, run the
 * preparation and then read the container's files and the marker. The last test uses a second
 * process and a thread to show that a write waits for a lock held elsewhere.
 */
#include "storage/DataDirectory.h"

#include "platform/AppGroup.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "helpers/HelperProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace pinwharf;
using pinwharf::test::HelperProcess;
using pinwharf::test::readFile;
using pinwharf::test::waitUntil;
using pinwharf::test::writeFile;

namespace {

const QUuid kID = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
// The same ID in upper case, which is the form used in attachment file names.
const QString kUpperID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Gives 0 when the path cannot be examined, so a missing file fails a mode check. The mask keeps
// the set-ID and sticky bits too, so a match with 0700 also means that none of them is set.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class DataDirectoryTest : public ::testing::Test {
protected:
    // The switch lasts beyond a single test, so it is turned back on here even after a test that
    // turned it off has failed.
    void TearDown() override { setAppGroupContainerAvailableForTesting(true); }

    QString container() const { return home.dataHome() + QLatin1Char('/') + appGroupIdentifier(); }
    QString data() const { return container() + QStringLiteral("/Pinwharf"); }
    // Depends on the application's name through the Qt location. The test that changes that name
    // for a moment must therefore restore it before using paths again.
    QString legacy() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Pinwharf");
    }
    // While this file exists, the migration is not run again.
    QString marker() const { return data() + QStringLiteral("/.app-group-migration-v1"); }

    pinwharf::test::IsolatedHome home;
};

TEST_F(DataDirectoryTest, TheDataFolderLiesInTheContainerAndIsPrivate)
{
    EXPECT_EQ(appGroupContainerURL(), container());
    EXPECT_EQ(appDataDirectoryURL(), data());
    EXPECT_EQ(modeOf(data()), 0700u);
    EXPECT_EQ(legacyDataDirectoryURL(), legacy());
    EXPECT_TRUE(QFileInfo(legacy()).isDir());
    EXPECT_EQ(attachmentsDirectoryURL(), data() + QStringLiteral("/attachments"));
    EXPECT_EQ(modeOf(data() + QStringLiteral("/attachments")), 0700u);
}

// Without a container the app must work entirely in the legacy folder. Preparing the data must not
// create the container as a side effect.
TEST_F(DataDirectoryTest, WithoutAContainerTheLegacyFolderIsUsedAndNothingIsMigrated)
{
    writeFile(legacy() + QStringLiteral("/notes.json"), R"([{"id":"A"}])");
    setAppGroupContainerAvailableForTesting(false);

    EXPECT_EQ(appDataDirectoryURL(), legacy());
    EXPECT_EQ(sharedGroupDefaults(), nullptr);
    prepareDataDirectory();
    EXPECT_FALSE(QFileInfo::exists(container()));
}

TEST_F(DataDirectoryTest, TheLegacyFolderIsNeverTheContainersDataFolder)
{
    // The name belongs to the whole process. It is put back straight after the one call that needs
    // the change, before the fixture's own paths are used for comparison.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(appGroupIdentifier()); // would make the two paths coincide
    const QString legacyFolder = legacyDataDirectoryURL();
    QCoreApplication::setApplicationName(name);

    EXPECT_NE(QDir::cleanPath(legacyFolder), QDir::cleanPath(data()));
    EXPECT_TRUE(QFileInfo(legacyFolder).isDir());
}

// Outer dots are removed and letters lowered, so "..PnG." gives ".png". If anything but plain
// letters and digits is left, as in "tar.gz" or the full-width letters, the whole extension is
// dropped. Sixteen characters are still accepted, seventeen are not.
TEST(AttachmentPaths, ExtensionsAreNormalisedOrDropped)
{
    const struct {
        const char* extension;
        const char* suffix;
    } cases[] = {
        {"..PnG.", ".png"}, {"JPG", ".jpg"}, {"m4a", ".m4a"}, {"", ""}, {"...", ""}, {".", ""},
        {"tar/..", ""}, {"../../etc", ""}, {"p n g", ""}, {"tar.gz", ""}, {"ｐｎｇ", ""},
        {"abcdefghijklmnop", ".abcdefghijklmnop"}, {"abcdefghijklmnopq", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attachmentRelativePath(kID, QString::fromUtf8(c.extension)),
                  QStringLiteral("attachments/") + kUpperID + QLatin1String(c.suffix))
            << c.extension;
}

// Dot segments are resolved before the path is judged: "attachments/sub/../X.png" stays inside and
// is accepted, while "attachments/../notes.json" leaves the folder and is refused. The folder
// itself is no valid file, and "attachmentsX" shows that sharing the first letters of the name is
// not enough.
TEST_F(DataDirectoryTest, TheGuardKeepsAttachmentPathsInsideTheAttachmentsFolder)
{
    const QString root = data() + QStringLiteral("/attachments/");
    const struct {
        const char* relative;
        const char* expected; // relative to the attachments folder; nullptr: refused
    } cases[] = {
        {"attachments/X.png", "X.png"},
        {"attachments/./X.png", "X.png"},
        {"attachments/sub/../X.png", "X.png"},
        {"attachments/sub/X.png", "sub/X.png"},
        {"attachments/../notes.json", nullptr},
        {"attachments", nullptr},
        {"attachments/", nullptr},
        {"attachments/.", nullptr},
        {"attachments/../../x", nullptr},
        {"attachmentsX/y.png", nullptr},
        {"notes.json", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = attachmentFileURL(QLatin1String(c.relative));
        if (c.expected)
            EXPECT_EQ(url, root + QLatin1String(c.expected)) << c.relative;
        else
            EXPECT_EQ(url, std::nullopt) << c.relative;
    }
}

TEST_F(DataDirectoryTest, ExistingFilesAndStoredSizes)
{
    const QString relative = QStringLiteral("attachments/") + kUpperID + QStringLiteral(".png");
    EXPECT_EQ(existingAttachmentFileURL(relative), std::nullopt);
    // A missing file must not pass for an empty one, even when the expected size is 0.
    EXPECT_FALSE(storedAttachmentFileMatches(relative, 0));

    // The extension arrives with a dot and in capitals, and the returned path has it as ".png".
    // The caller must keep that returned path, not build one from its own input.
    const auto stored = storeAttachmentData("12345", kID, QStringLiteral(".PNG"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, relative);
    const QString path = data() + QLatin1Char('/') + relative;
    EXPECT_EQ(readFile(path), "12345");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(existingAttachmentFileURL(relative), path);

    EXPECT_TRUE(storedAttachmentFileMatches(relative, 5));
    EXPECT_FALSE(storedAttachmentFileMatches(relative, 4));
    // A folder never matches a stored attachment, whatever size is asked for.
    QDir().mkpath(data() + QStringLiteral("/attachments/folder"));
    EXPECT_FALSE(storedAttachmentFileMatches(QStringLiteral("attachments/folder"), 0));
    // This file has exactly the 5 bytes asked for below, so the size would match. The refusal can
    // come only from the path leading out of the attachments folder.
    writeFile(data() + QStringLiteral("/notes.json"), "12345");
    EXPECT_FALSE(storedAttachmentFileMatches(QStringLiteral("attachments/../notes.json"), 5));
}

// A bad extension does not make the store fail. The data is kept under the ID alone, and no part
// of the given text gets into the path.
TEST_F(DataDirectoryTest, AnUnusableExtensionIsStoredUnderTheBareID)
{
    const auto stored = storeAttachmentData("x", kID, QStringLiteral("/../../evil"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QStringLiteral("attachments/") + kUpperID);
    EXPECT_EQ(readFile(data() + QStringLiteral("/attachments/") + kUpperID), "x");
}

// ---- migration ------------------------------------------------------------------------------------------------

TEST_F(DataDirectoryTest, LegacyNotesAreMergedAfterTheContainersOwnAndTheMarkerIsWritten)
{
    writeFile(legacy() + QStringLiteral("/notes.json"), R"([{"id":"A","t":"a"},{"id":"B","t":"old b"}])");
    writeFile(data() + QStringLiteral("/notes.json"), R"([{"id":"B","t":"new b"},{"id":"C","t":"c"}])");

    prepareDataDirectory();

    const auto merged = QJsonDocument::fromJson(readFile(data() + QStringLiteral("/notes.json"))).array();
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("B")}, {QStringLiteral("t"), QStringLiteral("new b")}}));
    EXPECT_EQ(merged[1].toObject().value(QStringLiteral("id")), QStringLiteral("C"));
    EXPECT_EQ(merged[2].toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("A")}, {QStringLiteral("t"), QStringLiteral("a")}}));
    EXPECT_TRUE(QFileInfo(marker()).isFile());
    EXPECT_EQ(QFileInfo(marker()).size(), 0);
    EXPECT_EQ(modeOf(data() + QStringLiteral("/notes.json")), 0600u);
    EXPECT_TRUE(QFileInfo::exists(legacy() + QStringLiteral("/notes.json"))); // nothing is deleted
}

TEST_F(DataDirectoryTest, WithoutAContainerFileTheLegacyBytesAreCopiedUnchanged)
{
    // The odd spacing, the "1.50" and the final line break would be lost if the JSON were parsed
    // and written again. Equal bytes therefore prove a plain copy.
    const QByteArray legacyBytes = "[ {\"id\" : \"A\", \"x\": 1.50} ]\n";
    writeFile(legacy() + QStringLiteral("/notes.json"), legacyBytes);
    writeFile(legacy() + QStringLiteral("/deleted-notes.json"), "{\"A\":1}");

    migrateLegacyDataIfNeeded(data());

    EXPECT_EQ(readFile(data() + QStringLiteral("/notes.json")), legacyBytes);
    EXPECT_EQ(readFile(data() + QStringLiteral("/deleted-notes.json")), "{\"A\":1}");
    EXPECT_TRUE(QFileInfo::exists(marker()));
}

// The legacy notes file decides whether there is anything to migrate; a deletion file alone does
// not. With no marker written, a legacy file that turns up later can still be taken in.
TEST_F(DataDirectoryTest, WithoutLegacyNotesNothingIsCopiedAndNoMarkerIsWritten)
{
    writeFile(legacy() + QStringLiteral("/deleted-notes.json"), "{}");
    prepareDataDirectory();
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/deleted-notes.json")));
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/notes.json")));
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

// The legacy file holds an object where an array is needed, so the merge fails. The container's
// bytes stay untouched, and the missing marker leaves the migration open for another start.
TEST_F(DataDirectoryTest, ALegacyFileThatIsNoArrayLeavesTheContainerFileAsItWas)
{
    const QByteArray containerBytes = R"([ {"id": "C"} ])";
    writeFile(legacy() + QStringLiteral("/notes.json"), R"({"id":"A"})");
    writeFile(data() + QStringLiteral("/notes.json"), containerBytes);

    prepareDataDirectory();

    EXPECT_EQ(readFile(data() + QStringLiteral("/notes.json")), containerBytes);
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

// Deletion files are not merged as notes are: if the container has one, it stays as it is. The
// migration still counts as done and writes its marker.
TEST_F(DataDirectoryTest, AnExistingContainerDeletionFileIsNeverTouched)
{
    writeFile(legacy() + QStringLiteral("/notes.json"), "[]");
    writeFile(legacy() + QStringLiteral("/deleted-notes.json"), "{\"legacy\":1}");
    writeFile(data() + QStringLiteral("/deleted-notes.json"), "{\"mine\":2}");

    prepareDataDirectory();

    EXPECT_EQ(readFile(data() + QStringLiteral("/deleted-notes.json")), "{\"mine\":2}");
    EXPECT_TRUE(QFileInfo::exists(marker()));
}

TEST_F(DataDirectoryTest, TheMarkerStopsTheMigrationAndARepeatAddsNothingTwice)
{
    writeFile(legacy() + QStringLiteral("/notes.json"), R"([{"id":"A"}])");
    writeFile(data() + QStringLiteral("/notes.json"), R"([{"id":"C"}])");
    prepareDataDirectory();
    const QByteArray once = readFile(data() + QStringLiteral("/notes.json"));

    // D is new in the legacy folder, so it would show up in the container if the marker were
    // ignored.
    writeFile(legacy() + QStringLiteral("/notes.json"), R"([{"id":"A"},{"id":"D"}])");
    prepareDataDirectory(); // marker present: nothing happens
    EXPECT_EQ(readFile(data() + QStringLiteral("/notes.json")), once);

    // Without the marker the merge runs again over its own earlier result. The container has C and
    // A by then, so only D is added, which gives three notes and no second A.
    QFile::remove(marker()); // as after a failed marker write
    prepareDataDirectory();
    const auto merged = QJsonDocument::fromJson(readFile(data() + QStringLiteral("/notes.json"))).array();
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[2].toObject().value(QStringLiteral("id")), QStringLiteral("D"));
}

// The target's three elements stay first, even the one without an ID. From the source only B with
// k 1 is added: A is already there, the element without an ID is left out, the second B repeats
// the first, and 7 is not added again.
TEST(NoteArrayMerge, KeepsTargetObjectsAndAppendsNewSourceIDsOnce)
{
    const auto merged = mergeNoteArraysByID(R"([{"id":"A"},{"n":1},{"id":7}])",
                                            R"([{"id":"B","k":1},{"id":"A","k":2},{"n":2},{"id":"B","k":3},{"id":7}])");
    ASSERT_TRUE(merged);
    EXPECT_EQ(QJsonDocument::fromJson(*merged).array(),
              QJsonDocument::fromJson(R"([{"id":"A"},{"n":1},{"id":7},{"id":"B","k":1}])").array());
}

// Text that is not JSON gives a parse error; valid JSON of the wrong shape gives corruptFile. One
// element that is no object, like the 3, fails the whole merge and is not just skipped.
TEST(NoteArrayMerge, FailsOnBadJsonOrAWrongTopLevel)
{
    const struct {
        const char* target;
        const char* source;
        FileError::Code code;
    } cases[] = {
        {"[", "[]", FileError::Code::parse},
        {"[]", "nope", FileError::Code::parse},
        {"{}", "[]", FileError::Code::corruptFile},
        {"[]", R"({"id":"A"})", FileError::Code::corruptFile},
        {"[]", R"([{"id":"A"}, 3])", FileError::Code::corruptFile},
    };
    for (const auto& c : cases) {
        const auto merged = mergeNoteArraysByID(c.target, c.source);
        ASSERT_FALSE(merged) << c.target << " / " << c.source;
        EXPECT_EQ(merged.error().code, c.code) << c.target << " / " << c.source;
    }
}

// ---- coordinated access ---------------------------------------------------------------------------------------

TEST_F(DataDirectoryTest, CoordinatedWriteCreatesTheFolderAndReturnsTheWritersError)
{
    const QString file = data() + QStringLiteral("/deep/er/file.json");
    // Records the path handed to the writer, which must be the requested file itself.
    QString given;
    ASSERT_TRUE(writeCoordinated(file, [&](const QString& path) {
        given = path;
        return writeFileAtomically(path, "1");
    }));
    EXPECT_EQ(given, file);
    EXPECT_EQ(readCoordinatedData(file).value(), "1");
    // Both missing levels are created, and each must be private, not just the innermost one.
    EXPECT_EQ(modeOf(data() + QStringLiteral("/deep")), 0700u);
    EXPECT_EQ(modeOf(data() + QStringLiteral("/deep/er")), 0700u);

    // The writer's own error must come back with its code unchanged, so that callers can tell it
    // from a failure to get access.
    const auto failed = writeCoordinated(file, [](const QString& path) {
        return FileResult<>(std::unexpect, FileError::make(FileError::Code::corruptFile, path));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, FileError::Code::corruptFile);

    const auto missing = readCoordinatedData(data() + QStringLiteral("/nothing.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
}

TEST_F(DataDirectoryTest, ACoordinatedWriteWaitsWhileAnotherProcessHoldsTheLock)
{
    const QString notes = data() + QStringLiteral("/notes.json");
    writeFile(notes, "start");
    // The other process takes the exclusive lock and, before it lets go, leaves "helper" in the
    // file.
    HelperProcess helper({QStringLiteral("hold-lock"), notes, QStringLiteral("exclusive"), QStringLiteral("helper")});
    // The thread may start only after this line has arrived. Otherwise it could get the lock first
    // and nothing would have to wait.
    ASSERT_TRUE(helper.expectLine("locked"));

    // Set in the writer's thread and read in the test's, hence atomic.
    std::atomic<bool> writerRan{false};
    FileResult<> result;
    std::thread writer([&] {
        result = writeCoordinated(notes, [&](const QString& path) -> FileResult<> {
            writerRan = true;
            // Read inside the coordinated write, so the new text builds on what the other process
            // left and not on the earlier "start".
            const auto current = readWholeFile(path);
            if (!current)
                return fileFailure(current.error());
            return writeFileAtomically(path, *current + "+app");
        });
    });

    // Waits until someone is really blocked on the lock file. Without this, the check that the
    // writer has not run could pass merely because the thread had not got that far.
    const bool waiting =
        waitUntil([&] { return pinwharf::test::someoneWaitsForFlock(FileCoordinator::lockFilePath(notes)); }, 10000);
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(writerRan.load());
    helper.send("release");
    ASSERT_TRUE(helper.expectLine("released"));
    // The result is written by the thread without a lock of its own, so it may be read only after
    // the join.
    writer.join();

    ASSERT_TRUE(result);
    EXPECT_EQ(readFile(notes), "helper+app"); // ran after the other process's write, not before or during it
    EXPECT_TRUE(helper.finishedCleanly());
}

} // namespace
