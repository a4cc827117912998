#pragma once

#include "capture/AudioRecorder.h"
#include "model/NoteAttachment.h"
#include "platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

class NoteStore;

/// Records spoken notes, one at a time: into a new file in the private folder, and on stop saves the
/// recording as a note titled "语音记录" whose only content is the audio. The file is deleted only once the
/// note store has written a notes file holding the note; every failure keeps it. GUI thread.
///
/// Stopping publishes the idle state at once; the save runs on: it awaits the recorder's end (at most
/// `stopTimeoutSeconds`), reads the file, awaits the note store's first load, inserts the note and awaits
/// its persistence. A new recording may start meanwhile: each save carries its own file and duration.
class VoiceCaptureController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `makeAudioRecorder`.
        AudioRecorderFactory makeRecorder;
        /// The private folder of the recordings; default `privateCacheDirectory()`.
        QString folder;
    };

    /// How long a stop may take to complete the file before the recording counts as failed.
    static constexpr double stopTimeoutSeconds = 10.0;

    VoiceCaptureController();
    explicit VoiceCaptureController(Environment environment, QObject* parent = nullptr);
    ~VoiceCaptureController() override;

    /// The one controller of the process, made on first use over the shared store and clock.
    [[nodiscard]] static VoiceCaptureController& shared();

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] std::optional<Date> startedAt() const { return m_startedAt; }
    /// The last failure; cleared only by the next start.
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    /// Seconds since `startedAt` on the clock; 0 without a start.
    [[nodiscard]] double recordingDuration() const;
    /// The file of the running recording; empty while idle.
    [[nodiscard]] const QString& recordingPath() const { return m_path; }

    /// Starts a recording unless one runs.
    void startRecording();
    /// Stops the running recording and saves it in the background; nothing while idle.
    void stopRecording();

    /// The voice attachment's file name for a recording stopped at `stopDate`: "语音记录-" + the local time in
    /// the Chinese pattern, whatever the app language. E.g. "语音记录-2026年03月05日-091502.m4a".
    [[nodiscard]] static QString attachmentFilename(Date stopDate);

Q_SIGNALS:
    /// `isRecording`, `startedAt` or `errorMessage` was assigned.
    void stateChanged();

private:
    using RecorderPtr = std::unique_ptr<AudioRecorder, void (*)(AudioRecorder*)>;

    void failStart(const QString& reason);
    void recordingFailed(AudioRecorder* recorder, const QString& reason);
    void setErrorMessage(std::optional<QString> message);
    QCoro::Task<void> saveRecording(RecorderPtr recorder, QString path, double duration, Date stopDate);

    NoteStore& m_store;
    Clock& m_clock;
    AudioRecorderFactory m_makeRecorder;
    QString m_folder;

    bool m_isRecording = false;
    std::optional<Date> m_startedAt;
    std::optional<QString> m_errorMessage;
    RecorderPtr m_recorder;
    QString m_path;
};

} // namespace pinwharf
