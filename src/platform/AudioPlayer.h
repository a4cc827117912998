#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace pinwharf {

/// Plays one recording held in memory. `started` comes once sound has begun; after it exactly one `finished`
/// ends the playback (true at the end of the media, false for an error while playing), unless `stop` came
/// first. An error before playback began gives `failed` instead. Signals arrive on the thread that made it.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts playing `bytes` (an audio file's content, e.g. "audio/mp4", "audio/wav").
    virtual void play(const QByteArray& bytes, const QString& contentType) = 0;
    /// Stops at once; no signal follows.
    virtual void stop() = 0;
    /// Seconds played so far.
    [[nodiscard]] virtual double position() const = 0;
    /// Seconds in all; 0 until known.
    [[nodiscard]] virtual double duration() const = 0;

Q_SIGNALS:
    void started();
    /// The first positive duration.
    void durationChanged(double seconds);
    void finished(bool success);
    void failed();
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

} // namespace pinwharf
