#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <functional>
#include <memory>

namespace pinwharf {

/// One recording into one file from the default audio source: AAC in an MPEG-4 audio file, 44,100 Hz, one
/// channel, high quality. A recorder serves one `record`; its end is asynchronous: after `stop` the file is
/// complete only once `stopped` was emitted. A failure after a good start comes as `failed`, during the
/// recording or while it stops; no `stopped` follows it.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts recording into `path`. A failure known at once (the format cannot be encoded here, the backend
    /// refused) is its reason, and nothing was started.
    [[nodiscard]] virtual std::expected<void, QString> record(const QString& path) = 0;
    /// Asks the recording to end; `stopped` or `failed` follows.
    virtual void stop() = 0;
    /// Where the file went, which may differ from the path asked for; empty until the backend said.
    [[nodiscard]] virtual QString actualLocation() const = 0;

Q_SIGNALS:
    /// How much has been recorded so far.
    void durationChanged(qint64 milliseconds);
    void stopped();
    void failed(const QString& reason);
};

using AudioRecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

/// The recorder over Qt Multimedia (GStreamer).
[[nodiscard]] std::unique_ptr<AudioRecorder> makeAudioRecorder();

} // namespace pinwharf
