/*
 * Turns the reports of one held audio player into playing, finished and duration values that a
 * view can read, and emits changed() after each update. A toggle while playing stops; otherwise it
 * builds a player with fresh callbacks, sets the flags and then starts the sound.
 */
#include "ui/notes/attachments/MemoryAudioPlayer.h"

namespace pinwharf {

MemoryAudioPlayer::MemoryAudioPlayer(AudioPlayerFactory makePlayer, QObject* parent)
    : QObject(parent), m_player(std::move(makePlayer), HeldAudioPlayer::Disposal::later)
{
}

MemoryAudioPlayer::~MemoryAudioPlayer() = default;

std::optional<double> MemoryAudioPlayer::currentTime() const
{
    return m_player.position();
}

void MemoryAudioPlayer::togglePlayback(const QByteArray& bytes, const QString& contentType)
{
    if (m_isPlaying) {
        stop();
        return;
    }
    if (bytes.isEmpty())
        return;
    HeldAudioPlayer::Reports reports;
    reports.durationChanged = [this](double seconds) {
        m_duration = seconds;
        Q_EMIT changed();
    };
    reports.failed = [this] {
        m_isPlaying = false;
        m_didFinishPlayback = false;
        Q_EMIT changed();
    };
    reports.finished = [this](bool success) {
        m_didFinishPlayback = success;
        m_isPlaying = false;
        Q_EMIT changed();
    };
    if (!m_player.makePlayer(std::move(reports))) {
        m_isPlaying = false;
        Q_EMIT changed();
        return;
    }
    m_didFinishPlayback = false;
    m_isPlaying = true;
    // The flags are set before play(), so a failure or an end reported from inside this call is
    // not overwritten afterwards.
    m_player.play(bytes, contentType);
    Q_EMIT changed();
}

void MemoryAudioPlayer::stop()
{
    if (!m_player.stop())
        return;
    m_didFinishPlayback = false;
    m_isPlaying = false;
    Q_EMIT changed();
}

} // namespace pinwharf
