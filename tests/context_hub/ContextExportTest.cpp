/*
 * Checks the context export from the request to the bytes on disk. The first group runs a hub on a
 * virtual clock: a request waits a quarter second, the build then runs on another thread, and the
 * outcome comes back as a signal the fixture records. These tests cover merged requests, shutdown,
 * unreadable notes, outdated builds, file permissions, failed writes and skipping a build whose
 * inputs are unchanged. The second group calls the build and the input digest directly, comparing
 * the output with a golden file and checking which inputs change the digest.
 */
#include "context_hub/ContextTestSupport.h"
#include "memory/ContextCandidates.h"

#include "memory/ContextCandidates.h"
#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/Owned.h"
#include "relationships/Topics.h"
#include "storage/ReviewSnapshot.h"
#include "storage/RichTextSupport.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pinwharf::test {
namespace {

// The two lists are the record the tests work from: the virtual time at which a run began, and
// whether a finished run wrote the file. They are not cleared when a second hub is opened, so
// counts go on across hubs.
class ContextExport_ : public ContextHubTest {
protected:
    ContextHub& openCountingHub(std::function<void()> buildStarting = {})
    {
        // The hub exports only notes read from the notes file: a store that has loaded nothing reads an empty one.
        if (!noteStore->isDiskLoadCompleted() && !noteStore->isDiskLoadRunning())
            loadNotesFile("[]");
        // The hook passed on here runs when a build begins. Tests use it to count builds or to
        // hold one open.
        ContextHub& h = openHub(std::move(buildStarting));
        QObject::connect(&h, &ContextHub::exportRunStarted, [this] { started.append(clock.monotonic()); });
        QObject::connect(&h, &ContextHub::exportRunFinished, [this](bool written) { finished.append(written); });
        return h;
    }
    [[nodiscard]] QString exportPath() const { return dataFolder() + u"/context-export.v1.json"_qs; }
    /// A new note store, loaded from a notes file holding `bytes`.
    void loadNotesFile(const QByteArray& bytes)
    {
        // The notes file has to exist before the store is made: the store loads by itself, and the
        // wait below does nothing but watch for the end of that load.
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        writeFile(dataFolder() + u"/notes.json"_qs, bytes);
        NoteStore::Environment notes;
        notes.clock = &clock;
        notes.dataFolder = dataFolder();
        // Does nothing, because the folder has already been made above.
        notes.prepareDataDirectory = [] {};
        noteStore = std::make_unique<NoteStore>(std::move(notes));
        ASSERT_TRUE(waitUntil([&] { return noteStore->isDiskLoadCompleted() && !noteStore->isDiskLoadRunning(); }));
    }
    // The count is the total since the fixture began, not the number of new runs. Advancing the
    // clock starts a run, but the build ends in real time on its own thread, so this has to poll.
    void waitForRuns(qsizetype count)
    {
        EXPECT_TRUE(waitUntil([&] { return finished.size() >= count; }, 5000)) << "runs " << finished.size();
    }

    QList<double> started;
    QList<bool> finished;
};

TEST_F(ContextExport_, ABurstOfRequestsGivesOneRunAQuarterSecondAfterTheFirst)
{
    ContextHub& hub = openCountingHub();
    const double first = clock.monotonic();
    // The ten requests take the clock to 0.10 after the first. The last comes at 0.09, so a delay
    // restarted by every request would end at 0.34 instead of 0.25.
    for (int i = 0; i < 10; ++i) {
        hub.scheduleExport();
        clock.advance(0.01);
    }
    EXPECT_TRUE(started.isEmpty());
    // Brings the clock to 0.26, just past the due time of the first request.
    clock.advance(0.16);
    ASSERT_EQ(started.size(), 1);
    EXPECT_NEAR(started[0] - first, 0.25, 1e-6);
    waitForRuns(1);
    // Gives a wrongly queued second run ample time to appear before the counts are checked again.
    clock.advance(1);
    settle();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_FALSE(hub.isExportRunning());
    EXPECT_TRUE(QFile::exists(exportPath()));
}

TEST_F(ContextExport_, AnExportWaitingOutItsDelayEndsWithTheHub)
{
    openCountingHub().scheduleExport();
    // Both counts are taken while the export waits, so each must be exactly one lower once the hub
    // is gone.
    const int timers = clock.pendingCount();
    const int tasks = liveOwnedTasks();
    ASSERT_GE(timers, 1);
    hub.reset();
    EXPECT_EQ(liveOwnedTasks(), tasks - 1);
    EXPECT_EQ(clock.pendingCount(), timers - 1) << "the export's sleep is left on the clock";
    // Passes the time at which the export would have run, to show that nothing fires after the
    // hub's end.
    clock.advance(1);
    settle();
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(ContextExport_, AnExportBeingBuiltEndsWithTheHub)
{
    // The build thread signals through one semaphore that it has started and then blocks on the
    // other, so the test can act at a known point inside the build.
    QSemaphore entered;
    QSemaphore proceed;
    ContextHub& h = openCountingHub([&] {
        entered.release();
        proceed.acquire();
    });
    // Taken before the request, so an equal count after the reset means the export left no task
    // behind.
    const int tasks = liveOwnedTasks();
    h.scheduleExport();
    clock.advance(0.25);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    EXPECT_GT(liveOwnedTasks(), tasks);
    // The build ends as the hub goes: its answer would come on a later turn of the event loop, which the
    // quitting app never gives.
    proceed.release();
    hub.reset();
    EXPECT_EQ(liveOwnedTasks(), tasks);
    // Lets pending events run, so a late answer from the build would show up as a finished run.
    settle();
    EXPECT_TRUE(started.size() == 1 && finished.isEmpty());
}

TEST_F(ContextExport_, WaitsWhileTheNotesFileIsUnreadableAndRunsOnceItIsRead)
{
    loadNotesFile("not json");
    ASSERT_EQ(noteStore->dataHealthState(), DataHealthState::archiveCorrupted);
    // Stands for the result of an earlier run; as long as the notes cannot be read it must stay
    // untouched.
    writeFile(exportPath(), "last run");
    ContextHub& hub = openCountingHub();
    for (int i = 0; i < 3; ++i) {
        hub.scheduleExport();
        // A full second is four times the export delay, so a run that did not wait for the notes
        // would have started.
        clock.advance(1);
        settle();
    }
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(readFile(exportPath()), "last run");

    writeFile(dataFolder() + u"/notes.json"_qs, "[]");
    noteStore->reloadIfNotesFileChanged();
    ASSERT_TRUE(waitUntil([&] { return noteStore->hasTrustedNotes(); }));
    // No further request is made after the repair. The export starts once the notes have been
    // read, after its usual delay.
    clock.advance(0.25);
    waitForRuns(1);
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_NE(readFile(exportPath()), "last run");
}

TEST_F(ContextExport_, ARequestDuringTheBuildDropsItsDataAndCausesOneMoreRun)
{
    QSemaphore entered;
    QSemaphore proceed;
    ContextHub& hub = openCountingHub([&] {
        entered.release();
        proceed.acquire();
    });
    hub.scheduleExport();
    clock.advance(0.25);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Arrives while the build is held, so the data being built is already outdated when the build
    // goes on.
    hub.scheduleExport();
    // Two permits: one frees the held build, the other lets the build of the second run pass
    // without stopping.
    proceed.release(2);
    waitForRuns(1);
    // A dropped run still reports its end, with false because no file was written.
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_FALSE(QFile::exists(exportPath())) << "the outdated data is not written";
    EXPECT_EQ(QDir(QFileInfo(exportPath()).path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList()) << "nor left behind half-made";

    clock.advance(0.25);
    waitForRuns(2);
    EXPECT_EQ(finished, (QList<bool>{false, true}));
    EXPECT_TRUE(QFile::exists(exportPath()));
    // The request made during the build must cause one further run, not a series of them.
    clock.advance(1);
    settle();
    EXPECT_EQ(started.size(), 2);
}

TEST_F(ContextExport_, TheFileIsPrivateAndDatedAtItsGeneration)
{
    ContextHub& hub = openCountingHub();
    clock.advance(0.4); // a fraction of a second in generatedAt
    hub.scheduleExport();
    clock.advance(0.25);
    waitForRuns(1);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(exportPath()).constData(), &info), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, so the mode must
    // be exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto document = parseJson(readFile(exportPath()));
    ASSERT_TRUE(document.has_value());
    const auto generatedAt = Date::parseISO8601(document->toObject().value(u"generatedAt").toString());
    ASSERT_TRUE(generatedAt);
    // The file's modification time in whole seconds equals the generatedAt value read back from
    // the document. The 0.4 added to the clock shows that the fraction does not set the two apart.
    EXPECT_EQ(double(info.st_mtim.tv_sec), generatedAt->unixSeconds());
    EXPECT_EQ(document->toObject().value(u"projects").toArray(), QJsonArray()) << "written without collections";
}

TEST_F(ContextExport_, AnUnwritableFolderLogsEachRunAndKeepsTheOldFile)
{
    ContextHub& hub = openCountingHub();
    // The old file has to be in place before the folder loses its write permission.
    QDir().mkpath(dataFolder());
    writeFile(exportPath(), "old");
    ::chmod(QFile::encodeName(dataFolder()).constData(), 0500);
    bool immutable = false;
    // Access still granted after mode 0500 means the process ignores modes, as root does, so the
    // folder needs the stronger flag.
    if (::access(QFile::encodeName(dataFolder()).constData(), W_OK) == 0) {
        // Root writes through modes; an immutable folder stops it too.
        immutable = QProcess::execute(u"chattr"_qs, {u"+i"_qs, dataFolder()}) == 0;
        if (!immutable) {
            ::chmod(QFile::encodeName(dataFolder()).constData(), 0700);
            GTEST_SKIP() << "no way to make a folder unwritable here";
        }
    }
    MemoryLogCapture log("ContextHub");
    // The second run shows that a failure neither stops later exports nor silences their log line.
    for (int run = 1; run <= 2; ++run) {
        hub.scheduleExport();
        clock.advance(0.25);
        waitForRuns(run);
    }
    // The flag must go before the mode is restored, since an immutable folder refuses a change of
    // mode. Without both steps the folder could not be emptied afterwards.
    if (immutable)
        QProcess::execute(u"chattr"_qs, {u"-i"_qs, dataFolder()});
    ::chmod(QFile::encodeName(dataFolder()).constData(), 0700);

    EXPECT_EQ(finished, (QList<bool>{false, false}));
    EXPECT_EQ(log.lines(), QStringList(2, u"event=context_export_failure error=permissionDenied"_qs));
    EXPECT_EQ(readFile(exportPath()), "old");
}

TEST_F(ContextExport_, ANoteSavedThroughTheStoreIsExported)
{
    // Passes the store's export requests on to the hub. The store is built first, so the target
    // cannot be handed to it directly.
    struct Forward final : ContextExportScheduler {
        std::function<void()> request;
        void scheduleExport() override { request(); }
    };
    auto forward = std::make_shared<Forward>();
    // Looks at the hub when a request arrives, not when the function is made. Requests that come
    // before the hub exists are dropped.
    forward->request = [this] {
        if (hub)
            hub->scheduleExport();
    };
    NoteStore::Environment notes;
    notes.clock = &clock;
    notes.dataFolder = dataFolder();
    notes.prepareDataDirectory = [this] { ASSERT_TRUE(makePrivateDirectories(dataFolder())); };
    notes.neighbours.contextExport = forward;
    noteStore = std::make_unique<NoteStore>(std::move(notes));
    openCountingHub();
    ASSERT_TRUE(waitUntil([&] { return noteStore->isDiskLoadCompleted(); }));
    // The store's own writes after the load ask again; on a loaded machine one may land inside a run and outdate
    // it, so the clock is driven until a run has written the file.
    const auto driveUntilWritten = [&](qsizetype after) {
        // Each poll moves the clock by 0.01, so the delay of 0.25 takes about 25 polls. A run that
        // ended with false was outdated, and the loop goes on until a later one has written the
        // file.
        return waitUntil([&] {
            clock.advance(0.01);
            // Running an empty job on the store's own queue gives its writes a turn between the
            // clock steps.
            noteStore->localPersistenceQueue().sync([] {});
            return finished.size() > after && finished.last();
        });
    };
    ASSERT_TRUE(driveUntilWritten(0)) << "a run after the load";
    // A run still under way would finish after the count below is taken and could be mistaken for
    // the one caused by the new note.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.01);
        return !hub->isExportRunning();
    }));

    const qsizetype runsBefore = finished.size();
    const std::optional<QUuid> id = noteStore->createNote(u"晨跑"_qs, u"五公里"_qs);
    ASSERT_TRUE(id);
    EXPECT_TRUE(driveUntilWritten(runsBefore)) << "a run after the save";
    // Looks for the ID and the body in the raw file, so the saved note itself must have reached
    // the export, not just some run.
    EXPECT_TRUE(readFile(exportPath()).contains(uuidString(*id).toUtf8()));
    EXPECT_TRUE(readFile(exportPath()).contains(u"五公里"_qs.toUtf8()));
}

TEST_F(ContextExport_, AFileMadeFromTheSameInputsIsNotBuiltAgainUntilTheyOrTheFileChange)
{
    // The mark lives in a user attribute; without them (an older tmpfs) every run builds, as it should.
    if (::lsetxattr(QFile::encodeName(dataFolder()).constData(), "user.pinwharf.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the data folder's file system keeps no user attributes";
    openWith({confirmedMemory(u"喜欢晨跑"_qs, u"每周三次"_qs, 1)});
    NoteRelationship r;
    r.firstNoteID = numberedID(1);
    r.secondNoteID = numberedID(2);
    r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
    r.topic = u"跑步"_qs;
    r.strength = 0.5;
    archive.relationships = {r};
    int builds = 0;
    const auto openCounted = [&] { return &openCountingHub([&builds] { ++builds; }); };
    // Returns whether the run wrote the file. False alone could also mean a failed write, so the
    // checks pair it with the number of builds.
    const auto runOnce = [&](ContextHub& h) {
        const qsizetype before = finished.size();
        // Three seconds change generatedAt, so a needless rewrite would show in the content and
        // the date of the file.
        clock.advance(3); // a later generatedAt
        h.scheduleExport();
        clock.advance(0.25);
        waitForRuns(before + 1);
        return finished.last();
    };
    // The inode number tells a replaced file from an untouched one even if content and time are
    // the same.
    const auto fileState = [&] {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(exportPath()).constData(), &info), 0);
        return std::pair(readFile(exportPath()), std::pair(info.st_ino, info.st_mtim.tv_sec));
    };

    ASSERT_TRUE(runOnce(*openCounted()));
    ASSERT_EQ(builds, 1);
    // Holds the state after the latest real write. It is renewed in the loop below, and the
    // changes that rewrite the file use its content.
    auto written = fileState();
    // As after a restart: a new hub over the same stores.
    EXPECT_FALSE(runOnce(*openCounted()));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(fileState(), written) << "the file stays as it was written, its date included";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes build on each other, as nothing is undone between them. The last two put back
    // identical bytes, yet must cause a build. A user attribute survives a rewrite in place, so
    // its presence alone does not prove the file untouched.
    const QList<Change> changes{
        {"a relationship changed", [&] { archive.relationships.first().strength = 0.9; }},
        {"a stored handoff added", [&] { storedHandoffs.insert(u"topic:跑步"_qs, ProjectHandoff{u"五公里"_qs, {}, {}, Date(9), {}}); }},
        {"a memory denied", [&] {
             store->reviewMemory(store->profile().memoryItems.first().id, PersonalMemoryReviewStatus::denied);
         }},
        {"the file rewritten in place by someone else", [&] { writeFile(exportPath(), written.first); }},
        {"the file replaced by someone else", [&] {
             // Removing the file first makes the next write create a new one, and an attribute
             // kept on the old file goes with it.
             QFile::remove(exportPath());
             writeFile(exportPath(), written.first);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const int before = builds;
        change.apply();
        // Uses the hub that is already open, which must notice the change without being created
        // anew.
        EXPECT_TRUE(runOnce(*hub));
        EXPECT_EQ(builds, before + 1);
        written = fileState();
        // A new hub has no memory of the last run, so what it knows about the file must come from
        // disk.
        EXPECT_FALSE(runOnce(*openCounted())) << "and made from these inputs, it stays again";
        EXPECT_EQ(builds, before + 1);
        EXPECT_EQ(fileState(), written);
    }
}

/// A small fixture with every export rule in sight; compared byte for byte with the golden file.
ContextHub::ExportInputs goldenInputs()
{
    // The same key names the collection of note b, the scope of the project memory and the stored
    // handoff. All three have to agree for them to meet in one project.
    const QString topic = topicKey(u"跑步"_qs);
    NoteRecord a = personalNote(1);
    a.title = u"跑步计划"_qs;
    // The fractions of a second here and in generatedAt bring the rounding of dates into the
    // golden file.
    a.createdAt = Date(794300000.5);
    a.syncUpdatedAt = Date(794390000.75);
    a.richTextData = richTextData(AttributedText(u"周末跑五公里"_qs));
    a.tags = {u"运动"_qs};
    a.collectionMemberships = QMap<QString, QString>{{u"manual-collection:8B1C0F2E-0000-4000-8000-000000000000"_qs, u"手动"_qs}};
    NoteRecord b = personalNote(2);
    b.title = u"初稿"_qs;
    b.createdAt = Date(794300100);
    b.syncUpdatedAt = Date(794390000);
    // Later than the sync date by 500 seconds, so the two dates of note b cannot be confused in
    // the output.
    b.preservedUpdatedAt = Date(794390500);
    b.richTextData = richTextData(AttributedText(u"写完初稿"_qs));
    b.collectionMemberships = QMap<QString, QString>{{topic, u"跑步"_qs}};
    // Dated earlier than the stored handoff for the same topic, but that one has no text and so
    // should not displace it.
    b.projectHandoff = ProjectHandoff{u"初稿"_qs, QString(), u"改稿"_qs, Date(794390001), std::nullopt};
    NoteRecord c = personalNote(3);
    c.title = u"手动合集"_qs;
    c.createdAt = Date(794300200);
    c.syncUpdatedAt = Date(794300200);
    // Puts note c into the manual collection of note a, which then has two members.
    c.collectionMemberships = a.collectionMemberships;
    NoteRecord tutorial = personalNote(4);
    tutorial.isTutorialDemo = true;
    tutorial.createdAt = Date(1);
    tutorial.syncUpdatedAt = Date(1);

    NoteRelationshipArchive archive;
    // Notes a and b share a topic in their profiles, which makes them a topic collection.
    for (const NoteRecord& n : {a, b})
        archive.profiles.append(NoteRelationshipProfile{n.id, QString(64, u'0'), u"摘要"_qs, {u"跑步"_qs}, Date(5)});
    NoteRelationship r;
    r.firstNoteID = a.id;
    r.secondNoteID = b.id;
    r.id = NoteRelationship::makeID(a.id, b.id);
    r.topic = u"跑步"_qs;
    r.strength = 0.5;
    r.judgment = u"同一计划"_qs;
    r.explanation = u"都在写跑步"_qs;
    r.updatedAt = Date(794390002.9);
    archive.relationships = {r};

    PersonalMemoryItem denied = confirmedMemory(u"不爱跑步"_qs, u"一次吐槽"_qs, 1);
    denied.id = numberedID(100);
    // confirmedMemory gives a confirmed item, so review status, lifecycle and the confirmation
    // flag are all reset to make a consistent denied one.
    denied.reviewStatus = PersonalMemoryReviewStatus::denied;
    denied.lifecycle = PersonalMemoryLifecycle::candidate;
    denied.isUserConfirmed = false;
    denied.sourceNoteIDs = {a.id};
    PersonalMemoryItem project = confirmedMemory(u"项目节奏"_qs, u"每周一次长跑"_qs, 2);
    project.id = numberedID(101);
    project.scope = PersonalMemoryScope::project;
    project.scopeIdentifier = topic;
    PersonalMemoryItem citing = confirmedMemory(u"在写初稿"_qs, QString(), 3);
    citing.id = numberedID(102);
    citing.sourceNoteIDs = {b.id};

    // For note a the snapshot's rich text equals the current data; for note b it differs. The
    // fixture thus holds one matching and one outdated snapshot.
    return ContextHub::ExportInputs{
        .notes = {a, b, c, tutorial},
        .memoryItems = {denied, project, citing},
        .archive = archive,
        .reviewRichTextDataByNoteID = {{a.id, a.richTextData}, {b.id, QByteArray("stale")}},
        .reviewPlainTextByNoteID = {{a.id, u"周末跑五公里（快照）"_qs}, {b.id, u"旧的快照"_qs}},
        .storedHandoffs = {{topic, ProjectHandoff{QString(), QString(), QString(), Date(794399999), std::nullopt}}},
        .generatedAt = Date(794391330.999),
    };
}

TEST(ContextExportData, MatchesTheGoldenFile)
{
    const QByteArray data = ContextHub::buildExportData(goldenInputs());
    const QString golden = fixturePath(u"context/context-export.golden.json"_qs);
    // With this variable set, the golden file is overwritten and the comparison below then passes
    // whatever the output is. Read the difference in the file before keeping it.
    if (qEnvironmentVariableIsSet("PINWHARF_WRITE_GOLDEN"))
        writeFile(golden, data + '\n');
    EXPECT_EQ(data + '\n', readFile(golden));

    ContextHub::ExportInputs empty = goldenInputs();
    // Without profiles there are no projects, although the notes still carry their collection
    // memberships. The key stays, with an empty array.
    empty.archive.profiles.clear();
    const auto document = parseJson(ContextHub::buildExportData(empty));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->toObject().value(u"projects"), QJsonValue(QJsonArray()));
}

TEST(ContextExportData, TheInputsDigestFollowsEveryInputButNotTheTimeOrTheSnapshots)
{
    const ContextHub::ExportInputs base = goldenInputs();
    const QByteArray digest = ContextHub::exportInputsDigest(base);
    // The time and both snapshot tables may change without a new export, so the digest has to
    // ignore them.
    ContextHub::ExportInputs same = base;
    same.generatedAt = Date(1);
    same.reviewPlainTextByNoteID.clear();
    same.reviewRichTextDataByNoteID.clear();
    EXPECT_EQ(ContextHub::exportInputsDigest(same), digest);

    // Even the date of the tutorial note and the mere order of the notes count. The digest goes by
    // the inputs as given, not by what ends up in the results.
    const QList<std::pair<const char*, std::function<void(ContextHub::ExportInputs&)>>> changes{
        {"a note's body", [](auto& in) { in.notes[0].richTextData = richTextData(AttributedText(u"周末跑十公里"_qs)); }},
        {"a tutorial note's date", [](auto& in) { in.notes[3].syncUpdatedAt = Date(2); }},
        {"the notes' order", [](auto& in) { in.notes.swapItemsAt(0, 1); }},
        {"a memory's review", [](auto& in) { in.memoryItems[0].reviewStatus = PersonalMemoryReviewStatus::confirmed; }},
        {"a relationship's strength", [](auto& in) { in.archive.relationships[0].strength = 0.6; }},
        {"a profile's topics", [](auto& in) { in.archive.profiles[0].topics = {u"长跑"_qs}; }},
        {"a released source", [](auto& in) { in.archive.archivedSourceDeletionDates.insert(numberedID(9), Date(3)); }},
        {"a topic preview", [](auto& in) { in.archive.topicPreviews.insert(u"跑步"_qs, NoteTopicPreview{u"s"_qs, u"预览"_qs, Date(4)}); }},
        {"the processed milestone", [](auto& in) { in.archive.processedMilestone = 7; }},
        {"a stored handoff's text", [](auto& in) { in.storedHandoffs.begin()->nextStep = u"改稿"_qs; }},
    };
    for (const auto& [what, change] : changes) {
        // Starts from a new copy of the base for every entry, so one change cannot hide behind
        // another.
        ContextHub::ExportInputs changed = base;
        change(changed);
        EXPECT_NE(ContextHub::exportInputsDigest(changed), digest) << what;
    }
    // The export's own format counts too: a release that changes it writes the file anew.
    const QList<std::pair<const char*, std::function<void(ContextHub::ExportFormat&)>>> formats{
        {"the schema", [](auto& f) { f.schemaVersion = u"kelvo.context.v2"_qs; }},
        {"the retrieval policy", [](auto& f) { f.policyVersion.rawValue = u"kelvo.context.retrieval.v2"_qs; }},
        {"the snippet length", [](auto& f) { f.snippetLength += 40; }},
    };
    for (const auto& [what, change] : formats) {
        // The format is passed in, so a change of schema, policy or snippet length can be tried
        // without altering the constants in use.
        ContextHub::ExportFormat format = ContextHub::ExportFormat::current();
        change(format);
        EXPECT_NE(ContextHub::exportInputsDigest(base, format), digest) << what;
    }
    // So does the app language: the words that stand for a body that cannot be read are written in it.
    const IsolatedHome home;
    // The first digest was taken before this switch, under the language then in force. The check
    // holds as long as that was not English.
    AppLanguage::save(u"en"_qs);
    EXPECT_NE(ContextHub::exportInputsDigest(base), digest);
    AppLanguage::save(u"zh-Hans"_qs);
}

// Results are written in batches and slices on several threads: the file keeps the candidates' order.
TEST(ContextExportData, ManyResultsKeepTheirOrder)
{
    ContextHub::ExportInputs inputs = goldenInputs();
    // The copies differ from the first note in ID and title. Random IDs scatter them through the
    // order by item ID, so the order in which they are appended does not help.
    for (int i = 0; i < 5000; ++i) {
        NoteRecord note = inputs.notes.first();
        note.id = QUuid::createUuid();
        note.title = QString::number(i);
        inputs.notes.append(note);
    }
    const auto document = parseJson(ContextHub::buildExportData(inputs));
    ASSERT_TRUE(document.has_value());
    QHash<QUuid, ReviewedBody> texts;
    // Builds the expected order from the same inputs by calling the candidate function directly,
    // so the comparison isolates what writing the file does to the order.
    const QList<ContextResult> expected =
        makeCandidateResults(inputs.notes, inputs.memoryItems, inputs.archive.relationships, true, [&](const NoteRecord& note) {
            return reviewedBody(note, inputs.reviewRichTextDataByNoteID, inputs.reviewPlainTextByNoteID, &texts).text;
        });
    const QJsonArray results = document->toObject().value(u"results").toArray();
    // Must stop the test on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(results.size(), expected.size());
    for (qsizetype i = 0; i < results.size(); ++i)
        ASSERT_EQ(results.at(i).toObject().value(u"itemID").toString(), expected.at(i).itemID) << i;
}

} // namespace
} // namespace pinwharf::test
