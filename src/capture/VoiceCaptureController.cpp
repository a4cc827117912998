/*
 * Records audio into a file and turns the finished file into a note. startRecording publishes the
 * running state only after the file exists and the recorder has started. stopRecording hands the
 * recorder, path and duration over to the saveRecording coroutine and leaves the members idle, so
 * saves and a new recording do not share them. Errors are the exception: a start, a running
 * recording and a save all report through the one error message.
 */
#include "capture/VoiceCaptureController.h"

#include "model/NoteRecord.h"
#include "model/Tags.h"
#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/Owned.h"
#include "platform/Timing.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>

namespace pinwharf {

namespace {

Q_LOGGING_CATEGORY(lcVoiceCapture, "voice-capture")

const QString kVoiceNoteTitle = QStringLiteral("语音记录");

QString voiceStartFailureMessage(const QString& reason)
{
    return L(QStringLiteral("无法开始录音：")) + reason;
}

QString voiceSaveFailureMessage()
{
    return L(QStringLiteral("暂时无法保存随手记，请稍后重试。"));
}

/// The system's words for a file failure, without the path.
QString voiceFileFailureReason(const FileError& error)
{
    return error.osError != 0 ? qt_error_string(error.osError) : error.detail;
}

void deleteRecorderLater(AudioRecorder* recorder)
{
    // Its own signals may be on the stack.
    if (recorder)
        recorder->deleteLater();
}

enum class RecorderEnd { stopped, failed, timedOut };

/// Stops `recorder` and waits for the end of its file, at most `timeout` seconds on `clock`.
QCoro::Task<RecorderEnd> stopAndAwaitEnd(AudioRecorder& recorder, Clock& clock, double timeout)
{
    auto done = std::make_shared<AsyncEvent>();
    auto end = std::make_shared<std::optional<RecorderEnd>>();
    // The first outcome wins: a deadline firing after `stopped` changes nothing. The state is
    // shared because the handlers hold copies of it.
    auto finish = [done, end](RecorderEnd value) {
        if (*end)
            return;
        *end = value;
        done->set();
    };
    const QMetaObject::Connection onStopped =
        QObject::connect(&recorder, &AudioRecorder::stopped, &recorder, [finish] { finish(RecorderEnd::stopped); });
    const QMetaObject::Connection onFailed = QObject::connect(
        &recorder, &AudioRecorder::failed, &recorder, [finish](const QString&) { finish(RecorderEnd::failed); });
    TimerHandle deadline = clock.schedule(timeout, &recorder, [finish] { finish(RecorderEnd::timedOut); });
    // Called after the connections are made, so an end signalled from within stop() is not missed.
    recorder.stop();
    co_await *done;
    deadline.cancel();
    QObject::disconnect(onStopped);
    QObject::disconnect(onFailed);
    co_return **end;
}

} // namespace

// The store and the clock are kept as references, so both must outlive their use here.
VoiceCaptureController::VoiceCaptureController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_store(environment.noteStore ? *environment.noteStore : NoteStore::shared())
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_makeRecorder(environment.makeRecorder ? std::move(environment.makeRecorder) : AudioRecorderFactory(makeAudioRecorder))
    , m_folder(environment.folder.isEmpty() ? privateCacheDirectory() : environment.folder)
    , m_recorder(nullptr, deleteRecorderLater)
{
}

VoiceCaptureController::VoiceCaptureController() : VoiceCaptureController(Environment{}) {}

VoiceCaptureController::~VoiceCaptureController() = default;

VoiceCaptureController& VoiceCaptureController::shared()
{
    // Kept for the life of the process, as a recording may still be saving at quit.
    static auto* controller = new VoiceCaptureController;
    return *controller;
}

double VoiceCaptureController::recordingDuration() const
{
    return m_startedAt ? m_clock.now() - *m_startedAt : 0.0;
}

QString VoiceCaptureController::attachmentFilename(Date stopDate)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return QStringLiteral("语音记录-")
        + chinese.toString(stopDate.toDateTime(), QStringLiteral("yyyy年MM月dd日-HHmmss")) + QStringLiteral(".m4a");
}

// Emits even when the message is unchanged. A successful start therefore signals twice: first with
// the error cleared and still idle, then as recording.
void VoiceCaptureController::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT stateChanged();
}

void VoiceCaptureController::failStart(const QString& reason)
{
    qCWarning(lcVoiceCapture) << "event=voice_start_failure";
    setErrorMessage(voiceStartFailureMessage(reason));
}

void VoiceCaptureController::startRecording()
{
    if (m_isRecording)
        return;
    setErrorMessage(std::nullopt);
    // Never the shared temporary folder: the folder is the user's own, checked without following links.
    if (const FileResult<> prepared = preparePrivateFolder(m_folder); !prepared) {
        failStart(voiceFileFailureReason(prepared.error()));
        return;
    }
    const QString path = m_folder + QStringLiteral("/Pinwharf-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    // Made 0600 first: the backend's file sink truncates an existing file and keeps its mode.
    if (const FileResult<> created = writeNewFileExclusively(path, {}); !created) {
        failStart(voiceFileFailureReason(created.error()));
        return;
    }
    // Moves the recorder under the deferred deleter, since it may be dropped from within its own
    // signal.
    RecorderPtr recorder(m_makeRecorder().release(), deleteRecorderLater);
    if (const std::expected<void, QString> started = recorder->record(path); !started) {
        // The file was created above, so a refused start must not leave it behind.
        QFile::remove(path);
        failStart(started.error());
        return;
    }
    AudioRecorder* raw = recorder.get();
    // Connected once record() has succeeded, so a failed start is reported through its return
    // value alone. The pointer lets recordingFailed tell this recorder from a later one.
    connect(raw, &AudioRecorder::failed, this, [this, raw](const QString& reason) { recordingFailed(raw, reason); });
    m_recorder = std::move(recorder);
    m_path = path;
    m_startedAt = m_clock.now();
    m_isRecording = true;
    Q_EMIT stateChanged();
}

void VoiceCaptureController::recordingFailed(AudioRecorder* recorder, const QString& reason)
{
    // A recorder that was stopped belongs to its save, which handles its failure.
    if (recorder != m_recorder.get())
        return;
    qCWarning(lcVoiceCapture) << "event=voice_recording_failure";
    m_recorder.reset();
    // Only the path is forgotten; the partial file stays on disk. The state is idle before
    // setErrorMessage signals it.
    m_path.clear();
    m_isRecording = false;
    m_startedAt.reset();
    setErrorMessage(voiceStartFailureMessage(reason));
}

void VoiceCaptureController::stopRecording()
{
    if (!m_recorder)
        return;
    RecorderPtr recorder = std::move(m_recorder);
    // From here a failure is the business of stopAndAwaitEnd.
    disconnect(recorder.get(), &AudioRecorder::failed, this, nullptr);
    const QString path = std::exchange(m_path, QString());
    m_isRecording = false;
    // Read before m_startedAt is cleared: a start at 100.0 and a stop at 112.5 give 12.5, while
    // afterwards the result would be 0.
    const double duration = recordingDuration();
    m_startedAt.reset();
    // A listener may start a new recording from this signal; what the save needs is already in
    // locals.
    Q_EMIT stateChanged();
    detach(saveRecording(std::move(recorder), path, duration, m_clock.now()));
}

QCoro::Task<void> VoiceCaptureController::saveRecording(RecorderPtr recorder, QString path, double duration,
                                                        Date stopDate)
{
    const Owned<VoiceCaptureController> self(this);
    QPointer<NoteStore> store(&m_store);
    QCoro::Task<RecorderEnd> ending = self.wait(stopAndAwaitEnd(*recorder, m_clock, stopTimeoutSeconds));
    const RecorderEnd end = co_await std::move(ending);
    // Must be read before the recorder is released. An empty answer means the requested path was
    // used.
    const QString actual = recorder->actualLocation();
    const QString location = actual.isEmpty() ? path : actual;
    recorder.reset();
    // The recorder wrote elsewhere, so the placeholder made by startRecording is removed, but only
    // while it is empty.
    if (location != path && QFileInfo(path).size() == 0)
        QFile::remove(path);

    // May run while a newer recording is going on; it sets the message and leaves the recording
    // state alone.
    const auto fail = [this](const char* event) {
        qCWarning(lcVoiceCapture).noquote() << QStringLiteral("event=%1").arg(QLatin1String(event));
        setErrorMessage(voiceSaveFailureMessage());
    };
    // Unlike a silent drop, the user learns that the recording was not saved; the file stays.
    if (end != RecorderEnd::stopped) {
        fail(end == RecorderEnd::failed ? "voice_stop_failure" : "voice_stop_timeout");
        co_return;
    }
    const FileResult<QByteArray> bytes = readWholeFile(location);
    if (!bytes) {
        fail("voice_file_unreadable");
        co_return;
    }

    NoteAttachment attachment;
    attachment.filename = attachmentFilename(stopDate);
    attachment.contentType = QStringLiteral("audio/mp4");
    attachment.data = *bytes;

    if (!store)
        co_return;
    if (!store->isDiskLoadCompleted()) {
        QCoro::Task<bool> loaded = waitForSignal(store.data(), &NoteStore::diskLoadApplied);
        co_await std::move(loaded);
        // Either object may have been destroyed during the wait, so both are checked before
        // further use. The recording then stays on disk without a message.
        if (!self || !store)
            co_return;
    }
    if (!store->canMutateNotes()) {
        fail("voice_save_refused");
        co_return;
    }
    NoteRecord note;
    note.title = kVoiceNoteTitle;
    note.richTextData = richTextData(AttributedText(kVoiceNoteTitle));
    note.attachments = {attachment};
    note.tags = normalizeTags(extractHashtags(kVoiceNoteTitle));
    note.sourceKind = MemorySourceKind::voice;
    note.personalInferenceScope = NotePersonalInferenceScope::userAuthored;
    note.audioDuration = duration;
    note.analysis.reset();
    note.collectionMemberships.reset();
    // Uses the time of insertion, which can be later than the stop time in the attachment's name
    // if the recorder or the first load took a while.
    note.markUpdated(m_clock.now());
    store->insertNote(note);

    QCoro::Task<bool> persisting = self.wait(store->waitForNotePersistence(note.id, self.token()));
    const bool persisted = co_await std::move(persisting);
    // The note is not taken back out of the store here; the audio file remains as a second copy.
    if (!persisted) {
        fail("voice_note_not_persisted");
        co_return;
    }
    // The note already holds the audio, so a file that cannot be removed is logged and not shown
    // to the user.
    if (!QFile::remove(location))
        qCInfo(lcVoiceCapture) << "event=voice_file_left";
}

} // namespace pinwharf
