#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace pinwharf {

/// Plays one byte array of encoded audio. A player serves one `play`; make a new one for the next sound.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts playing `bytes` (`contentType` is a hint such as "audio/mp4"); `started` or `failed` follows.
    virtual void play(const QByteArray& bytes, const QString& contentType) = 0;
    /// Ends playback at once; no signal follows.
    virtual void stop() = 0;
    /// Seconds played so far.
    [[nodiscard]] virtual double position() const = 0;
    /// Length in seconds; 0 while unknown.
    [[nodiscard]] virtual double duration() const = 0;

Q_SIGNALS:
    /// Sound has begun.
    void started();
    /// The length became known (the first positive value only).
    void durationChanged(double seconds);
    /// Playback ended: true at the end of the media, false for an error while playing.
    void finished(bool success);
    /// An error before playback began; nothing was played.
    void failed();
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

} // namespace pinwharf
