#pragma once

#include "capture/HeldAudioPlayer.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <optional>

namespace pinwharf {

/// The playback state of one voice row over the audio player layer: idle, playing, or finished (with the
/// player's success flag). One player per playback; reports of a replaced player are ignored.
class MemoryAudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit MemoryAudioPlayer(AudioPlayerFactory makePlayer, QObject* parent = nullptr);
    ~MemoryAudioPlayer() override;

    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    /// The length the current or last playback reported; kept after it ends.
    [[nodiscard]] std::optional<double> duration() const { return m_duration; }
    [[nodiscard]] bool didFinishPlayback() const { return m_didFinishPlayback; }
    [[nodiscard]] bool hasPlayer() const { return m_player.hasPlayer(); }
    /// Seconds played by the current player; none without one.
    [[nodiscard]] std::optional<double> currentTime() const;

    /// Stops while playing; otherwise plays `bytes` (nothing for empty bytes).
    void togglePlayback(const QByteArray& bytes, const QString& contentType);
    /// Stops and forgets the current player; nothing without one.
    void stop();

Q_SIGNALS:
    void changed();

private:
    HeldAudioPlayer m_player;
    bool m_isPlaying = false;
    bool m_didFinishPlayback = false;
    std::optional<double> m_duration;
};

} // namespace pinwharf
