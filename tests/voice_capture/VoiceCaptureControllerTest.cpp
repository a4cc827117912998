/*
 * Runs the voice capture controller against a real note store in a temporary home, with a fake
 * recorder and a clock moved by hand, and follows what becomes of the recording and its note.
 * Stopping makes the fake answer later from the event loop; the controller then adds a note, and
 * the store writes it only after the clock has moved on. The recording is removed once that write
 * succeeds and stays on disk when a save fails. Tests must therefore set the fake's behaviour
 * before starting, and both move the clock and drain pending work before checking results.
 */
#include "capture/VoiceCaptureController.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Owned.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

/// What the fake recorder does when stopped.
enum class StopBehaviour { writeRecording, fail, never, leaveUnreadable };

/// Records nothing: stopping writes the fixture recording into the file, a moment later as the backend does.
class FakeAudioRecorder final : public AudioRecorder {
public:
    // Both values are copied, so changing the fixture's fields later affects only recorders made
    // after that.
    FakeAudioRecorder(StopBehaviour behaviour, std::optional<QString> recordError)
        : m_behaviour(behaviour), m_recordError(std::move(recordError))
    {
    }

    std::expected<void, QString> record(const QString& path) override
    {
        if (m_recordError)
            return std::unexpected(*m_recordError);
        m_path = path;
        return {};
    }
    void stop() override
    {
        // Queued, so stopRecording() returns before any signal arrives. With this as the context
        // object, the call is dropped if the recorder is destroyed first.
        QMetaObject::invokeMethod(this, [this] {
            switch (m_behaviour) {
            case StopBehaviour::writeRecording:
                writeFile(m_path, readFile(fixturePath(QStringLiteral("voice/tone.m4a"))));
                Q_EMIT stopped();
                break;
            case StopBehaviour::fail:
                Q_EMIT failed(QStringLiteral("编码器出错"));
                break;
            case StopBehaviour::never:
                break;
            case StopBehaviour::leaveUnreadable:
                // A folder where the file should be: reading it fails for root too.
                QFile::remove(m_path);
                // The folder takes the recording's own path, so the path still exists for the
                // test's final check although it cannot be read as a file.
                QDir().mkpath(m_path);
                Q_EMIT stopped();
                break;
            }
        }, Qt::QueuedConnection);
    }
    QString actualLocation() const override { return m_path; }

    // Emits inside the call, unlike stop(), so a test can check the controller on the next line
    // without draining events.
    void reportError(const QString& reason) { Q_EMIT failed(reason); }

private:
    StopBehaviour m_behaviour;
    std::optional<QString> m_recordError;
    QString m_path;
};

class VoiceCaptureControllerTest : public ::testing::Test {
protected:
    VoiceCaptureControllerTest()
    {
        // The default locale and the shared clock are process-wide, so the destructor puts both
        // back for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        Clock::setShared(&clock);
        EXPECT_TRUE(makePrivateDirectories(dataFolder()));
    }
    ~VoiceCaptureControllerTest() override
    {
        // The controller goes before the store it holds a raw pointer to, and both go before the
        // shared clock is taken away.
        controller.reset();
        store.reset();
        Clock::setShared(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    [[nodiscard]] QString dataFolder() const { return home.path() + QStringLiteral("/data"); }
    // The fixture does not create this folder; starting a recording does, which lets a test put a
    // symlink in its place first.
    [[nodiscard]] QString recordingsFolder() const { return home.path() + QStringLiteral("/cache/pinwharf"); }

    /// The note store over `notesFile` ("[]": empty; other text puts it in recovery mode).
    void openStore(const QByteArray& notesFile = "[]",
                   NoteArchivePersistenceCoordinator::NotesFileWriter writer = {}, bool load = true)
    {
        writeFile(dataFolder() + QStringLiteral("/notes.json"), notesFile);
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = std::move(writer);
        env.startLoad = load;
        // This destroys any earlier store, so a test that calls openStore() again resets the old
        // controller first, as that still points to it.
        store = std::make_unique<NoteStore>(std::move(env));
        if (load) {
            // Waits until the load is both completed and no longer running, so that notes from
            // disk cannot turn up in the middle of a test.
            EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        }
        VoiceCaptureController::Environment voice;
        voice.noteStore = store.get();
        voice.clock = &clock;
        voice.folder = recordingsFolder();
        // Called when the controller needs a recorder, so stopBehaviour and recordError count as
        // they stand at that moment.
        voice.makeRecorder = [this]() -> std::unique_ptr<AudioRecorder> {
            auto recorder = std::make_unique<FakeAudioRecorder>(stopBehaviour, recordError);
            // The controller owns the recorder; this pointer is valid only as long as the
            // controller keeps it. The list also shows how many recorders were asked for.
            recorders.push_back(recorder.get());
            return recorder;
        };
        controller = std::make_unique<VoiceCaptureController>(std::move(voice));
    }

    void settle()
    {
        // Finishing one step can queue the next, for instance from the persistence queue back to
        // this thread, so one round is not enough. The clock stands still here, so nothing that
        // waits for time comes due.
        for (int i = 0; i < 4; ++i) {
            store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
            // Sent by hand because processEvents() does not handle deferred deletes when no event
            // loop is running.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void advance(double seconds)
    {
        clock.advance(seconds);
        settle();
    }

    /// Records `seconds` and stops; returns the recording's file.
    QString record(double seconds)
    {
        controller->startRecording();
        EXPECT_TRUE(controller->isRecording());
        const QString path = controller->recordingPath();
        // Moves the clock without draining, so the time passes while still recording. After the
        // stop no more time passes: on return the note can be in memory while its delayed write is
        // still to come.
        clock.advance(seconds);
        controller->stopRecording();
        settle();
        return path;
    }

    [[nodiscard]] QStringList recordingFiles() const
    {
        // Folders are listed too, so a leftover of either kind is seen. A recordings folder that
        // does not exist gives an empty list.
        return QDir(recordingsFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The one message expected for every failed save here: an unreadable file, a recorder error, a
    // stop that times out, a refused note or a failed write.
    [[nodiscard]] QString saveFailure() const { return QStringLiteral("暂时无法保存随手记，请稍后重试。"); }

    QTemporaryDir home;
    ManualClock clock{Date(800'000'000)};
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<VoiceCaptureController> controller;
    StopBehaviour stopBehaviour = StopBehaviour::writeRecording;
    std::optional<QString> recordError;
    std::vector<FakeAudioRecorder*> recorders;
};

TEST_F(VoiceCaptureControllerTest, ARecordingBecomesAVoiceNoteAndItsFileGoesOnceTheNoteIsOnDisk)
{
    // The attachment's date is the stop time in the Chinese pattern and the local zone, whatever the locale.
    for (const QLocale& locale : {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        openStore();
        // 09:13:57 plus the 65 s recorded below is 09:15:02, hence 091502 in the attachment's
        // name. That name uses local time, so the process has to run in a zone that agrees with
        // Shanghai.
        clock.setNow(Date::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 13, 57), QTimeZone("Asia/Shanghai"))));
        controller->startRecording();
        const QString path = controller->recordingPath();
        EXPECT_EQ(QFileInfo(path).dir().absolutePath(), recordingsFolder());
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(name.startsWith(u"Pinwharf-") && name.endsWith(u".m4a")) << name.toStdString();
        // The prefix "Pinwharf-" is 9 characters long, and a UUID without braces is 36.
        const QString uuid = name.mid(9, 36);
        EXPECT_EQ(uuid, uuid.toUpper());
        EXPECT_FALSE(QUuid::fromString(uuid).isNull());
        struct stat file {}, folder {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
        ASSERT_EQ(::stat(QFile::encodeName(recordingsFolder()).constData(), &folder), 0);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        // The controller created this folder itself, so the mode shows that it is closed to other
        // users from the start.
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(controller->startedAt(), clock.now());

        clock.advance(65);
        // The fake never reports progress, so the duration can only come from the clock.
        EXPECT_DOUBLE_EQ(controller->recordingDuration(), 65.0);
        controller->stopRecording();
        // Recording ends for the caller at once, although the recorder's stopped signal is still
        // queued.
        EXPECT_FALSE(controller->isRecording());
        EXPECT_FALSE(controller->startedAt());
        settle();

        ASSERT_EQ(store->notes().size(), 1);
        const NoteRecord note = store->notes().first();
        EXPECT_EQ(note.title, u"语音记录"_qs);
        EXPECT_EQ(store->plainText(note), u"语音记录"_qs);
        EXPECT_TRUE(note.tags.isEmpty());
        EXPECT_EQ(note.sourceKind, MemorySourceKind::voice);
        EXPECT_EQ(note.personalInferenceScope, NotePersonalInferenceScope::userAuthored);
        ASSERT_TRUE(note.audioDuration);
        EXPECT_DOUBLE_EQ(double(*note.audioDuration), 65.0);
        ASSERT_EQ(note.attachments.size(), 1);
        EXPECT_EQ(note.attachments[0].filename, u"语音记录-2026年03月05日-091502.m4a"_qs);
        EXPECT_EQ(note.attachments[0].contentType, u"audio/mp4"_qs);
        // The attachment holds the fixture's bytes, so the controller read the file only after the
        // recorder had finished writing it.
        EXPECT_EQ(note.attachments[0].data, readFile(fixturePath(QStringLiteral("voice/tone.m4a"))));
        EXPECT_FALSE(note.attachments[0].storagePath);
        // The write has not happened yet: the recording is the only copy on disk.
        EXPECT_TRUE(QFile::exists(path));

        // 0.2 s is enough for the store's delayed write to come due; its success is what lets the
        // recording go.
        advance(0.2);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(controller->errorMessage());
        EXPECT_TRUE(recordingFiles().isEmpty());

        // The second locale starts from nothing, and the controller again goes before its store.
        controller.reset();
        store.reset();
        QFile::remove(dataFolder() + QStringLiteral("/notes.json"));
    }
}

TEST_F(VoiceCaptureControllerTest, StopWhileIdleAndASecondStartChangeNothing)
{
    openStore();
    controller->stopRecording();
    settle();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(store->notes().isEmpty());

    controller->startRecording();
    const QString first = controller->recordingPath();
    const std::optional<Date> startedAt = controller->startedAt();
    clock.advance(3);
    controller->startRecording();
    // The second start has to be ignored altogether: no new recorder, no second file, and a start
    // time that the 3 s in between have not moved.
    EXPECT_EQ(recorders.size(), 1u);
    EXPECT_EQ(controller->recordingPath(), first);
    EXPECT_EQ(controller->startedAt(), startedAt);
    EXPECT_EQ(recordingFiles().size(), 1);
}

TEST_F(VoiceCaptureControllerTest, AFailedStartIsReportedAndTheNextStartClearsIt)
{
    openStore();
    // The fake refuses in record(), so the failure comes after a recorder was made and not while
    // the folder is prepared.
    recordError = QStringLiteral("没有可用的录音设备");
    controller->startRecording();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(controller->startedAt());
    EXPECT_EQ(controller->errorMessage(), u"无法开始录音：没有可用的录音设备"_qs);
    // A start that the recorder refuses leaves no empty file behind.
    EXPECT_TRUE(recordingFiles().isEmpty());

    recordError.reset();
    controller->startRecording();
    EXPECT_TRUE(controller->isRecording());
    EXPECT_FALSE(controller->errorMessage());
}

TEST_F(VoiceCaptureControllerTest, AFolderReplacedByASymlinkIsRefused)
{
    openStore();
    QTemporaryDir elsewhere;
    // Only the parent is created, because the link itself has to take the recordings folder's
    // name.
    QDir().mkpath(QFileInfo(recordingsFolder()).path());
    ASSERT_TRUE(QFile::link(elsewhere.path(), recordingsFolder()));
    controller->startRecording();
    EXPECT_FALSE(controller->isRecording());
    ASSERT_TRUE(controller->errorMessage());
    EXPECT_TRUE(controller->errorMessage()->startsWith(u"无法开始录音："_qs));
    // The prefix alone is not enough: a reason has to follow it.
    EXPECT_GT(controller->errorMessage()->size(), u"无法开始录音："_qs.size());
    // The refusal comes before a recorder is asked for, and nothing was written through the link
    // into its target.
    EXPECT_TRUE(recorders.empty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(VoiceCaptureControllerTest, AnErrorWhileRecordingEndsItAndKeepsTheFile)
{
    openStore();
    controller->startRecording();
    const QString path = controller->recordingPath();
    clock.advance(5);
    recorders.back()->reportError(QStringLiteral("设备已断开"));
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(controller->startedAt());
    EXPECT_EQ(controller->errorMessage(), u"无法开始录音：设备已断开"_qs);
    // The duration falls back to zero although the clock has moved 5 s since the start.
    EXPECT_EQ(controller->recordingDuration(), 0.0);
    settle();
    EXPECT_TRUE(QFile::exists(path));

    // Nothing is left to stop; the message stays.
    controller->stopRecording();
    advance(1);
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(controller->errorMessage(), u"无法开始录音：设备已断开"_qs);
}

TEST_F(VoiceCaptureControllerTest, RecoveryModeKeepsTheFileAndAddsNoNote)
{
    openStore("{ not json");
    ASSERT_FALSE(store->canMutateNotes());
    // The fake writes a good recording here, so the failure can only come from the store refusing
    // the note.
    const QString path = record(4);
    advance(1);
    EXPECT_EQ(controller->errorMessage(), saveFailure());
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(VoiceCaptureControllerTest, AFailedWriteKeepsTheNoteInMemoryAndTheFile)
{
    openStore("[]", [](const QString& path, const QByteArray&) -> FileResult<> {
        return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("disk full")));
    });
    const QString path = record(4);
    // The note is in memory as soon as the recording is read; the failing writer has its effect
    // only once the clock reaches the delayed write.
    EXPECT_EQ(store->notes().size(), 1);
    advance(0.2);
    EXPECT_EQ(controller->errorMessage(), saveFailure());
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(VoiceCaptureControllerTest, ARecordingThatDoesNotEndCleanlyIsReportedAndKept)
{
    // The first two behaviours fail as soon as the recorder answers; the last gives no answer and
    // has to run into the stop timeout.
    for (const StopBehaviour behaviour : {StopBehaviour::leaveUnreadable, StopBehaviour::fail, StopBehaviour::never}) {
        SCOPED_TRACE(int(behaviour));
        stopBehaviour = behaviour;
        openStore();
        const QString path = record(4);
        EXPECT_FALSE(controller->isRecording());
        // Short of the bound, a stop that never completes is still awaited.
        advance(VoiceCaptureController::stopTimeoutSeconds - 0.5);
        if (behaviour == StopBehaviour::never) {
            EXPECT_FALSE(controller->errorMessage());
        }
        // The clock has not moved between the stop and the two advances, so this lands 0.5 s past
        // the timeout.
        advance(1);
        EXPECT_EQ(controller->errorMessage(), saveFailure());
        EXPECT_TRUE(store->notes().isEmpty());
        // For leaveUnreadable the path is now a folder, which counts as existing too.
        EXPECT_TRUE(QFileInfo::exists(path));
        controller.reset();
        store.reset();
    }
}

TEST_F(VoiceCaptureControllerTest, TheSaveWaitsForTheNotesToBeLoaded)
{
    // With no load started, the store stays unloaded until startDiskLoad() below.
    openStore("[]", {}, false);
    const QString path = record(3);
    EXPECT_TRUE(store->notes().isEmpty());
    // An unloaded store means waiting and not failing, unlike recovery mode, where the save is
    // refused.
    EXPECT_FALSE(controller->errorMessage());
    store->startDiskLoad();
    EXPECT_TRUE(waitUntil([&] { return !store->notes().isEmpty(); }));
    advance(0.2);
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_FALSE(QFile::exists(path));
}

// The app may quit while the note of the last recording is still being written.
TEST_F(VoiceCaptureControllerTest, ASaveWaitingForTheWriteEndsWithTheController)
{
    openStore();
    // The count is taken first and only differences are compared, so other live tasks do not
    // matter.
    const int tasks = liveOwnedTasks();
    const QString path = record(4);
    ASSERT_EQ(store->notes().size(), 1);
    // The extra task is the save, which has added its note and now waits for the write.
    EXPECT_EQ(liveOwnedTasks(), tasks + 1);
    controller.reset();
    EXPECT_EQ(liveOwnedTasks(), tasks);
    // The note is written; nothing resumes to remove the recording.
    advance(0.2);
    // Keeping the file is the harmless outcome: the note may be stored as well, but no recording
    // is lost.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(VoiceCaptureControllerTest, ANewRecordingMayStartWhileTheLastOneIsSaving)
{
    openStore();
    const QString first = record(2);
    ASSERT_EQ(store->notes().size(), 1);
    // The first note is not on disk yet, so the next recording starts while that save is still
    // open.
    EXPECT_TRUE(QFile::exists(first));
    const QString second = record(7);
    EXPECT_NE(first, second);
    ASSERT_EQ(store->notes().size(), 2);
    advance(0.2);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    QList<double> durations;
    for (const NoteRecord& note : store->notes())
        durations.push_back(double(*note.audioDuration));
    // Sorted, so the check does not depend on the order in which the store lists notes.
    std::sort(durations.begin(), durations.end());
    EXPECT_EQ(durations, (QList<double>{2.0, 7.0}));
    EXPECT_FALSE(controller->errorMessage());
}

} // namespace
} // namespace pinwharf::test
