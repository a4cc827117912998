/*
 * Records the default audio input to a mono AAC file and turns the recorder's signals into either
 * a start result or one later ending. `record` returns a problem met while starting; after that,
 * an error emits `failed` and a normal end emits `stopped`. The flags `m_starting`, `m_started`
 * and `m_ended` decide which of these a signal belongs to. `makeAudioRecorder` prepares the
 * GStreamer environment before it constructs a recorder, and that order matters.
 */
#include "capture/AudioRecorder.h"

#include "platform/AppLanguage.h"

#include <QtCore/QUrl>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaFormat>
#include <QtMultimedia/QMediaRecorder>

#include <mutex>
#include <optional>

namespace pinwharf {

namespace {

/// Debian's GStreamer ships its only AAC encoder, avenc_aac, with rank none, so neither Qt nor encodebin
/// would pick it. Raised through GStreamer's own override before Qt Multimedia starts GStreamer.
void prepareAudioBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
        // A setting that already names the encoder is left alone, whatever rank it gives.
        // Otherwise the entry is appended to the list: "x:none" becomes
        // "x:none,avenc_aac:primary".
        if (ranks.contains("avenc_aac"))
            return;
        if (!ranks.isEmpty())
            ranks += ',';
        ranks += "avenc_aac:primary";
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    });
}

class QtAudioRecorder final : public AudioRecorder {
public:
    QtAudioRecorder()
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        connect(&m_recorder, &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString& reason) {
                    // An error raised from inside `record()` is kept for its return value, so the
                    // caller does not get the same failure as a signal too.
                    if (m_starting) {
                        m_startError = reason;
                        return;
                    }
                    if (!m_started || m_ended)
                        return;
                    // An error is usually followed by a change to the stopped state. Setting the
                    // flag here keeps that from also emitting `stopped`.
                    m_ended = true;
                    Q_EMIT failed(reason);
                });
        connect(&m_recorder, &QMediaRecorder::durationChanged, this, &AudioRecorder::durationChanged);
        connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    // Ignores a stop during starting, which `record` handles itself, and one that
                    // follows a failure.
                    if (state != QMediaRecorder::StoppedState || !m_started || m_starting || m_ended)
                        return;
                    m_ended = true;
                    Q_EMIT stopped();
                });
    }

    std::expected<void, QString> record(const QString& path) override
    {
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        // Checked before the recorder is touched, so without an AAC encoder no output file is
        // begun.
        if (!format.isSupported(QMediaFormat::Encode))
            return std::unexpected(L(QStringLiteral("这台电脑无法编码 AAC 音频")));
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(44'100);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::HighQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        m_starting = true;
        m_started = true;
        m_recorder.record();
        m_starting = false;
        // The recorder may refuse to start without raising an error. Its state is checked as well,
        // and its error text, possibly empty, becomes the reason.
        if (!m_startError && m_recorder.recorderState() != QMediaRecorder::RecordingState)
            m_startError = m_recorder.errorString();
        if (m_startError) {
            // After a failed start neither `failed` nor `stopped` will be emitted; the return
            // value is the only report.
            m_ended = true;
            return std::unexpected(m_startError->isEmpty() ? L(QStringLiteral("录音没有开始")) : *m_startError);
        }
        return {};
    }

    // Only asks for the end. The file should be taken as complete when `stopped` arrives, not when
    // this returns.
    void stop() override { m_recorder.stop(); }

    // Qt may settle on a location other than the requested path, so callers should read the file
    // from here.
    QString actualLocation() const override { return m_recorder.actualLocation().toLocalFile(); }

private:
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    bool m_starting = false;
    bool m_started = false;
    bool m_ended = false;
    std::optional<QString> m_startError;
};

} // namespace

std::unique_ptr<AudioRecorder> makeAudioRecorder()
{
    // Must run before the recorder's members are constructed, as they may start GStreamer, which
    // reads the variable when it initialises.
    prepareAudioBackend();
    return std::make_unique<QtAudioRecorder>();
}

} // namespace pinwharf
