/*
 * Runs note exports and imports through the settings page's transfer object and checks the message
 * shown, the button states and the files left on disk. Most tests take the same path: write the
 * notes file, open the store, install the transfer on a fresh view, start a job and wait until it
 * is no longer busy. Only then are results read, because the work goes on after the starting call
 * returns. File dialogs are replaced by a scripted chooser, and the date in file names comes from
 * the fixture's clock and a fixed time zone. The last two tests check the file name and progress
 * text functions through tables, without a store.
 */
#include "notes/NoteArchiveExporter.h"
#include "notes/ZipContainer.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStoreFixture.h"
#include "ui/settings/DataTransferPage.h"
#include "ui/settings/SettingsDataTransfer.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pinwharf;
using Phase = NoteTransferProgress::Phase;
using ImportKind = SettingsFileChooser::ImportKind;

namespace {

// Tests write this key in the middle of a run to switch the language of the messages.
const QString kTransferLanguageKey = QStringLiteral("Pinwharf.appLanguage");

/// Answers the dialogs from scripted values and records what it was asked.
class FakeChooser final : public SettingsFileChooser {
public:
    // Three outcomes: an empty list is a cancelled dialog, a filled one holds the chosen paths,
    // and an unexpected value is the text of a dialog failure.
    std::expected<QStringList, QString> importResult = QStringList();
    // No value stands for a cancelled save dialog.
    std::optional<QString> destination;
    QList<ImportKind> importKinds;
    QStringList proposedNames;
    QStringList titles;
    /// Runs while the save dialog is "open" (the archive is written by then).
    std::function<void()> whileSaving;

    std::expected<QStringList, QString> chooseImportSources(QWidget*, ImportKind kind) override
    {
        importKinds.append(kind);
        return importResult;
    }
    std::optional<QString> chooseExportDestination(QWidget*, const QString& title, const QString& proposedName) override
    {
        titles.append(title);
        proposedNames.append(proposedName);
        // The hook runs before destination is returned, so it can still decide the answer.
        // ExportOntoTheTemporaryArchiveItselfKeepsIt relies on this: the archive's name is known
        // only once the dialog is open.
        if (whileSaving)
            whileSaving();
        return destination;
    }
};

/// The entry names of a written archive, after `unzip -t` accepted it (empty when it did not).
QStringList zipListing(const QString& path)
{
    // Needs the unzip program on the PATH. If it can't be started, waitForFinished() returns false
    // and the list is empty, just as for a broken archive.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return {};
    // The names come from the app's own zip reader, so a filled list means that both readers
    // accepted the file.
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return {};
    const auto entries = readStoredZipEntries(*bytes);
    if (!entries)
        return {};
    QStringList names = entries->keys();
    // The order is that of the names, not of the entries within the archive.
    names.sort();
    return names;
}

// Holds everything a transfer refers to: folders, chooser, view and page. The page is declared
// after the view it was built on, so it is destroyed first.
class DataTransferPageTest : public test::NoteStoreFixture {
protected:
    void SetUp() override
    {
        // Most expected texts below are Chinese, so the language is fixed before anything is
        // built.
        UserDefaults::standard().setValue(kTransferLanguageKey, QStringLiteral("zh-Hans"));
        ASSERT_TRUE(exportFolder.isValid() && chosenFolder.isValid());
    }

    /// The view, its transfer over the fixture's store and the page (shown in no sheet).
    SettingsDataTransfer& install(NoteStore& notes)
    {
        // The order counts: the transfer is installed on the view, and the page is built on a view
        // that already has its transfer. A second call makes a new set of all three, so a test has
        // to go on with the newly returned reference.
        view = std::make_unique<SettingsView>();
        SettingsDataTransfer::Environment env;
        env.noteStore = &notes;
        env.clock = &clock;
        env.chooser = &chooser;
        env.zone = QTimeZone("Asia/Shanghai");
        env.exportFolder = exportFolder.path();
        // The writer is handed over here; a test that wants a failing one sets it before
        // install().
        env.writeChunk = writer;
        SettingsDataTransfer& transfer = SettingsDataTransfer::install(*view, env);
        page = std::make_unique<DataTransferPage>(*view);
        return transfer;
    }

    // Gives up after the limit and returns false, so callers check the result instead of hanging
    // on a stuck job.
    bool waitForIdle(SettingsDataTransfer& transfer)
    {
        return test::waitUntil([&] { return !transfer.isBusy(); }, 20000);
    }

    // The export builds its archive in this folder before asking where to save it. An empty list
    // after a job means that the archive was removed again.
    [[nodiscard]] QStringList temporaryArchives() const
    {
        return QDir(exportFolder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Reads the state of the current view, so it follows install() to the new view and shows the
    // text of the moment.
    const std::optional<QString>& message() const { return view->viewState().dataTransferMessage; }

    QTemporaryDir exportFolder;
    QTemporaryDir chosenFolder;
    FakeChooser chooser;
    ExportChunkWriter writer;
    std::unique_ptr<SettingsView> view;
    std::unique_ptr<DataTransferPage> page;
};

TEST_F(DataTransferPageTest, ExportWritesTheChosenZipOnceAndCleansUp)
{
    // The later note is written first, so the export can't get the oldest-first order by merely
    // keeping the order of the file.
    writeNotesFile({makeNote(QStringLiteral("后写的"), 700000200), makeNote(QStringLiteral("先写的"), 700000100)});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    // 17:30 UTC is 01:30 on 5 March in Shanghai. A file name with the 4th would mean that the zone
    // was ignored.
    clock.setNow(Date::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(17, 30), QTimeZone::utc())));
    chooser.destination = chosenFolder.filePath(QStringLiteral("backup.zip"));
    bool sawDisabled = false;
    // The job is still running while the save dialog is open, so both buttons have to be disabled
    // at that moment and not only while the archive is written.
    chooser.whileSaving = [&] { sawDisabled = !page->exportButton()->isEnabled() && !page->importButton()->isEnabled(); };

    transfer.startNotesExport();
    // Checked before any waiting: the flag and the button's progress are set by the starting call
    // itself.
    EXPECT_TRUE(view->viewState().isPreparingNotesExport);
    EXPECT_TRUE(page->exportButton()->showsProgress());
    transfer.startNotesExport(); // a second click while it runs
    ASSERT_TRUE(waitForIdle(transfer));

    // One proposed name also shows that the second start was ignored; a second job would have
    // opened a second dialog.
    EXPECT_EQ(chooser.proposedNames, QStringList{QStringLiteral("文珞-随手记-2025-03-05.zip")}); // Shanghai's day
    EXPECT_EQ(chooser.titles, QStringList{QStringLiteral("导出随手记")});
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(message(), QStringLiteral("随手记已导出。"));
    EXPECT_EQ(page->messageLabel()->text(), QStringLiteral("随手记已导出。"));
    EXPECT_FALSE(page->messageLabel()->isHidden());
    EXPECT_FALSE(page->exportButton()->showsProgress());
    EXPECT_TRUE(page->exportButton()->isEnabled());
    const QStringList entries = zipListing(*chooser.destination);
    EXPECT_TRUE(entries.contains(QStringLiteral("随手记元数据.json"))) << entries.join(u' ').toStdString();
    // Oldest first: the earlier note is the first folder.
    const qsizetype first = entries.indexOf(QRegularExpression(QStringLiteral("随手记/[^/]*先写的.*")));
    // zipListing() sorts by name, so this compares folder names: the earlier note's folder must
    // also sort first.
    const qsizetype second = entries.indexOf(QRegularExpression(QStringLiteral("随手记/[^/]*后写的.*")));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, second);
    // Notes are private, so neither the group nor others may read the saved file.
    EXPECT_FALSE(QFileInfo(*chooser.destination).permissions().testAnyFlags(QFileDevice::ReadOther | QFileDevice::ReadGroup));
    EXPECT_TRUE(temporaryArchives().isEmpty());
}

TEST_F(DataTransferPageTest, CancelledSaveKeepsTheOldMessageAndRemovesTheArchive)
{
    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    // A message from an earlier job makes the difference visible between leaving the text alone
    // and clearing it.
    view->viewState().dataTransferMessage = QStringLiteral("上一次的结果");
    chooser.destination = std::nullopt;
    transfer.startNotesExport();
    ASSERT_TRUE(waitForIdle(transfer));
    // The dialog did open, so the unchanged message comes from the cancellation and not from an
    // export that stopped earlier.
    EXPECT_EQ(chooser.proposedNames.size(), 1);
    EXPECT_EQ(message(), QStringLiteral("上一次的结果"));
    EXPECT_TRUE(temporaryArchives().isEmpty());
}

TEST_F(DataTransferPageTest, SavingOverAFileReplacesItAndAFailedCopyLeavesItAlone)
{
    writeNotesFile({makeNote(QStringLiteral("一条"), 700000100)});
    NoteStore& notes = open();
    const QString target = chosenFolder.filePath(QStringLiteral("old.zip"));
    test::writeFile(target, QByteArrayLiteral("the user's older file"));
    chooser.destination = target;

    // The copy breaks half-way (a full disk).
    writer = [](QIODevice& to, const QByteArray& chunk) {
        // Half of the chunk does reach the device before the failure is returned. The old file can
        // keep its content only if the copy isn't written straight over it.
        to.write(chunk.left(chunk.size() / 2));
        return false;
    };
    SettingsDataTransfer& failing = install(notes);
    failing.startNotesExport();
    ASSERT_TRUE(waitForIdle(failing));
    ASSERT_TRUE(message().has_value());
    EXPECT_TRUE(message()->startsWith(QStringLiteral("导出失败："))) << message()->toStdString();
    EXPECT_EQ(*readWholeFile(target), QByteArrayLiteral("the user's older file"));
    // Hidden files are counted too, because a temporary file next to the target might have a name
    // with a leading dot.
    EXPECT_EQ(QDir(chosenFolder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no stray temp file
    EXPECT_TRUE(temporaryArchives().isEmpty());

    // An empty writer brings back ordinary writing. It takes effect through the new install(),
    // since the first transfer was set up with the failing one.
    writer = {};
    SettingsDataTransfer& working = install(notes);
    working.startNotesExport();
    ASSERT_TRUE(waitForIdle(working));
    EXPECT_EQ(message(), QStringLiteral("随手记已导出。"));
    // The target now holds a real archive in place of the older text, so an existing file is no
    // obstacle to a working export.
    EXPECT_TRUE(zipListing(target).contains(QStringLiteral("随手记元数据.json")));
}

TEST_F(DataTransferPageTest, ExportOntoTheTemporaryArchiveItselfKeepsIt)
{
    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    // The user picks the archive the export just wrote.
    chooser.whileSaving = [&] { chooser.destination = QDir(exportFolder.path()).filePath(temporaryArchives().value(0)); };
    transfer.startNotesExport();
    ASSERT_TRUE(waitForIdle(transfer));
    EXPECT_EQ(message(), QStringLiteral("随手记已导出。"));
    // Source and target are the same file here. The usual cleanup would delete the very file the
    // user chose to keep.
    EXPECT_EQ(temporaryArchives().size(), 1);
}

TEST_F(DataTransferPageTest, ImportMessagesFollowTheSummary)
{
    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    // Imports one file and returns the message. It also checks that the processing flag is set as
    // soon as the call returns and that no progress is left over at the end.
    const auto importFile = [&](const QString& name, const QByteArray& bytes) {
        const QString path = chosenFolder.filePath(name);
        test::writeFile(path, bytes);
        transfer.handleNotesImportSelection(QStringList{path});
        EXPECT_TRUE(view->viewState().isProcessingNotesImport);
        EXPECT_TRUE(waitForIdle(transfer));
        EXPECT_FALSE(view->viewState().notesImportProgress.has_value());
        return message().value_or(QString());
    };
    EXPECT_EQ(importFile(QStringLiteral("a.txt"), "第一条"), QStringLiteral("已导入 1 条随手记。"));
    // The file and its content are unchanged, so its one note counts as a duplicate and the store
    // still holds a single note.
    EXPECT_EQ(importFile(QStringLiteral("a.txt"), "第一条"), QStringLiteral("没有新增随手记，已跳过 1 条重复内容。"));
    EXPECT_EQ(notes.notes().size(), 1);

    // The numbers are imported, duplicates and missing attachments, in that order. Missing
    // attachments force the long sentence even when nothing was imported: {0, 2, 1} names all
    // three counts, while {0, 4, 0} only says that nothing is new. Without missing attachments the
    // duplicates are left out when there are none, as in {5, 0, 0}.
    const struct {
        NoteImportSummary summary;
        QString expected;
    } cases[] = {
        {{0, 0, 0}, QStringLiteral("没有新增随手记，已跳过 0 条重复内容。")},
        {{3, 0, 1}, QStringLiteral("已导入 3 条随手记，1 个附件缺失，跳过 0 条重复内容。")},
        {{0, 2, 1}, QStringLiteral("已导入 0 条随手记，1 个附件缺失，跳过 2 条重复内容。")},
        {{5, 0, 0}, QStringLiteral("已导入 5 条随手记。")},
        {{5, 2, 0}, QStringLiteral("已导入 5 条随手记，跳过 2 条重复内容。")},
        {{0, 4, 0}, QStringLiteral("没有新增随手记，已跳过 4 条重复内容。")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notesImportMessage(c.summary), c.expected);
    UserDefaults::standard().setValue(kTransferLanguageKey, QStringLiteral("en"));
    // Duplicates are 3 and missing attachments 2, so swapped fields would show. 1200 also needs
    // the English digit grouping.
    EXPECT_EQ(notesImportMessage({1200, 3, 2}), QStringLiteral("Notes imported: 1,200; attachments missing: 2; duplicates skipped: 3."));
}

TEST_F(DataTransferPageTest, ImportSummaryTable)
{
    // The summary table through real imports of an exported backup: duplicates and a missing attachment.
    NoteRecord withPicture = makeNote(QStringLiteral("带图"), 700000100);
    NoteAttachment picture;
    picture.filename = QStringLiteral("p.png");
    picture.contentType = QStringLiteral("image/png");
    picture.data = QByteArrayLiteral("png bytes");
    withPicture.attachments = {picture};
    const NoteRecord plain = makeNote(QStringLiteral("纯文字"), 700000200);

    // The backup is written directly, without the page or a store, so the store opened later is
    // empty and both notes are new to it.
    NoteArchiveExportRequest request;
    request.notes = {withPicture, plain};
    request.exportDate = clock.now();
    request.exportFolder = exportFolder.path();
    const auto archive = writeNoteArchive(request, {});
    ASSERT_TRUE(archive.has_value());
    // The same backup unpacked, its picture gone: one missing attachment.
    const QString unpacked = chosenFolder.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpacked);
    const auto entries = readStoredZipEntries(*readWholeFile(*archive));
    ASSERT_TRUE(entries.has_value());
    for (auto it = entries->constBegin(); it != entries->constEnd(); ++it) {
        const QString path = unpacked + QLatin1Char('/') + it.key();
        // Entry names contain folders, and the parent has to exist before the file can be written.
        QDir().mkpath(QFileInfo(path).path());
        test::writeFile(path, it.value());
    }
    // Only the note with the picture has something to lose here; removing a folder that doesn't
    // exist does no harm. The rest of the backup stays, so the import can still notice that a
    // picture is gone.
    for (const QString& folder : QDir(unpacked + QStringLiteral("/随手记")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(unpacked + QStringLiteral("/随手记/") + folder + QStringLiteral("/附件")).removeRecursively();

    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    const auto run = [&](const QString& path) {
        transfer.handleNotesImportSelection(QStringList{path});
        EXPECT_TRUE(waitForIdle(transfer));
        return message().value_or(QString());
    };
    // The runs build on each other. The incomplete copy brings in both notes, so the full archive
    // afterwards holds two duplicates; the note with the picture is skipped although its
    // attachment is present this time.
    EXPECT_EQ(run(unpacked), QStringLiteral("已导入 2 条随手记，1 个附件缺失，跳过 0 条重复内容。"));
    EXPECT_EQ(run(*archive), QStringLiteral("没有新增随手记，已跳过 2 条重复内容。"));

    const QString third = chosenFolder.filePath(QStringLiteral("third.txt"));
    test::writeFile(third, "第三条");
    // One selection with two sources gives one message with the counts added up: the text file
    // brings one new note and the archive two duplicates.
    transfer.handleNotesImportSelection(QStringList{third, *archive});
    ASSERT_TRUE(waitForIdle(transfer));
    EXPECT_EQ(message(), QStringLiteral("已导入 1 条随手记，跳过 2 条重复内容。"));

    UserDefaults::standard().setValue(kTransferLanguageKey, QStringLiteral("en"));
    EXPECT_EQ(run(*archive), QStringLiteral("No new notes; skipped 2 duplicates."));
}

TEST_F(DataTransferPageTest, ChooserOutcomes)
{
    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);

    // The menu's two items open the two kinds of dialog.
    const QList<QAction*> actions = page->importMenu()->actions();
    // A fatal check, since both actions are used by index.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("选择文件…"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("选择文件夹…"));

    view->viewState().dataTransferMessage = QStringLiteral("旧消息");
    chooser.importResult = QStringList();
    // An empty choice starts no job and leaves the older message in place.
    transfer.chooseImportSources(ImportKind::files);
    EXPECT_FALSE(view->viewState().isProcessingNotesImport);
    EXPECT_EQ(message(), QStringLiteral("旧消息"));

    chooser.importResult = std::unexpected(QStringLiteral("对话框坏了"));
    // A dialog failure is reported as a failed import, with the dialog's own text after the
    // prefix, and no job is started.
    transfer.chooseImportSources(ImportKind::files);
    EXPECT_FALSE(view->viewState().isProcessingNotesImport);
    EXPECT_EQ(message(), QStringLiteral("导入失败：对话框坏了"));

    const QString folder = chosenFolder.filePath(QStringLiteral("notes"));
    QDir().mkpath(folder);
    test::writeFile(folder + QStringLiteral("/one.md"), "# 一\n正文");
    test::writeFile(folder + QStringLiteral("/two.txt"), "二");
    chooser.importResult = QStringList{folder};
    // Goes through the menu item, so the test also covers that the second item asks for a folder.
    actions[1]->trigger();
    // Not being busy isn't enough here, because that also holds before the dialog has opened. The
    // wait therefore also needs the recorded folder request and a message other than the failure
    // left by the previous step.
    ASSERT_TRUE(test::waitUntil([&] { return !chooser.importKinds.isEmpty() && chooser.importKinds.last() == ImportKind::folder
                                                 && !transfer.isBusy() && message() != QStringLiteral("导入失败：对话框坏了"); },
                                20000));
    EXPECT_EQ(message(), QStringLiteral("已导入 2 条随手记。"));
    EXPECT_EQ(notes.notes().size(), 2);
}

TEST_F(DataTransferPageTest, RecoveryModeStoreFailsTheImport)
{
    // The data folder has to exist before the broken notes file can be put there, and the file has
    // to be there before the store is opened and reads it.
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    test::writeFile(notesPath(), "{ not json");
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    const QString file = chosenFolder.filePath(QStringLiteral("n.txt"));
    test::writeFile(file, "内容");
    transfer.handleNotesImportSelection(QStringList{file});
    ASSERT_TRUE(waitForIdle(transfer));
    // The detail is built with the same function the app offers, so this checks the kind of
    // failure and not its wording.
    EXPECT_EQ(message(), QStringLiteral("导入失败：") + noteImportFailureMessage(NoteImportError(NoteImportError::Kind::archiveRecoveryRequired)));
}

TEST_F(DataTransferPageTest, AnUndecodableJsonFileFailsWithASentenceInTheAppLanguage)
{
    writeNotesFile({});
    NoteStore& notes = open();
    SettingsDataTransfer& transfer = install(notes);
    const QString file = chosenFolder.filePath(QStringLiteral("backup.json"));
    test::writeFile(file, "{ not json");
    // The import runs once. The loop below changes only the language, so each text has to come
    // from the stored failure and not from a new import.
    transfer.handleNotesImportSelection(QStringList{file});
    ASSERT_TRUE(waitForIdle(transfer));
    EXPECT_TRUE(notes.notes().isEmpty());
    // The message shown follows a language switch.
    const struct {
        const char* language;
        QString message;
    } cases[] = {
        {"zh-Hans", QStringLiteral("导入失败：未能读取该文档，因为它的格式不正确。")},
        {"en", QStringLiteral("Import failed: The document couldn't be read because it isn't in the right format.")},
        {"ko", QStringLiteral("가져오기 실패: 형식이 올바르지 않아 이 문서를 읽을 수 없습니다.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        UserDefaults::standard().setValue(kTransferLanguageKey, QString::fromLatin1(c.language));
        EXPECT_EQ(message(), c.message);
        // The label is compared right after the switch, without running the event loop, so it has
        // to be updated by then.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("dataTransferMessage"))->text(), c.message);
    }
}

TEST(SuggestedExportFileName, Table)
{
    const QTimeZone shanghai("Asia/Shanghai");
    const Date at = Date::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(20, 0), QTimeZone::utc())); // the 5th in Shanghai
    // Slashes, colons and control characters become an underscore, and a run of them becomes just
    // one: in the fifth row "//" and the bell with the tab each turn into a single "_". A base
    // with nothing but such characters and blanks, or an empty one, gives way to the fixed name.
    const struct {
        QString base;
        QString expected;
    } cases[] = {
        {QStringLiteral("文珞-随手记"), QStringLiteral("文珞-随手记-2025-03-05")},
        {QStringLiteral(" / :\\ \n "), QStringLiteral("Kelvo-Export-2025-03-05")},
        {QString(), QStringLiteral("Kelvo-Export-2025-03-05")},
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c-2025-03-05")},
        {QStringLiteral("a//b\u0007\tc"), QStringLiteral("a_b_c-2025-03-05")},
        {QStringLiteral("文珞-Notes"), QStringLiteral("文珞-Notes-2025-03-05")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestedExportFileName(c.base, at, shanghai), c.expected) << c.base.toStdString();
    // The same moment is still 4 March in UTC, so the date depends on the zone passed in and not
    // on the machine's.
    EXPECT_EQ(suggestedExportFileName(QStringLiteral("x"), at, QTimeZone::utc()), QStringLiteral("x-2025-03-04"));
}

TEST(TransferProgressText, PhasesAndDirections)
{
    test::IsolatedHome home;
    // The bar is determinate only while processing with a total above zero: 3 of 12 is, 0 of 0
    // isn't, as there is no share to show. Reading and finalizing have no count, and their texts
    // differ between import and export.
    const struct {
        NoteTransferProgress progress;
        bool isExport;
        QString expected;
        bool determinate;
    } cases[] = {
        {{Phase::reading, 0, 0}, false, QStringLiteral("正在读取备份…"), false},
        {{Phase::reading, 0, 0}, true, QStringLiteral("正在整理随手记…"), false},
        {{Phase::processing, 3, 12}, false, QStringLiteral("正在导入 3/12"), true},
        {{Phase::processing, 3, 12}, true, QStringLiteral("正在导出 3/12"), true},
        {{Phase::processing, 0, 0}, true, QStringLiteral("正在导出 0/0"), false},
        {{Phase::finalizing, 0, 0}, false, QStringLiteral("正在保存随手记…"), false},
        {{Phase::finalizing, 0, 0}, true, QStringLiteral("正在生成 ZIP…"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferProgressText(c.progress, c.isExport), c.expected);
        EXPECT_EQ(isDeterminate(c.progress), c.determinate) << c.expected.toStdString();
        // Each row gets a new button, so no state carries over, and the widget has to agree with
        // the two functions checked above.
        TransferButton button(QStringLiteral("square.and.arrow.up"), QStringLiteral("导出随手记"), c.isExport);
        button.setProgress(c.progress);
        EXPECT_EQ(button.indicator()->isDeterminate(), c.determinate);
        EXPECT_EQ(button.label()->text(), c.expected);
    }
    UserDefaults::standard().setValue(kTransferLanguageKey, QStringLiteral("en"));
    // English digit grouping applies to both numbers.
    EXPECT_EQ(transferProgressText({Phase::processing, 1200, 3400}, false), QStringLiteral("Importing 1,200/3,400"));
}

} // namespace
