#include "ui/notes/attachments/MemoryAudioPlayer.h"

namespace pinwharf {

void MemoryAudioPlayer::LaterDeleter::operator()(AudioPlayer* player) const
{
    // A player may be the sender of the signal being handled.
    player->disconnect();
    player->deleteLater();
}

MemoryAudioPlayer::MemoryAudioPlayer(AudioPlayerFactory makePlayer, QObject* parent)
    : QObject(parent), m_makePlayer(std::move(makePlayer))
{
}

MemoryAudioPlayer::~MemoryAudioPlayer()
{
    if (m_player)
        m_player->stop();
}

std::optional<double> MemoryAudioPlayer::currentTime() const
{
    if (!m_player)
        return std::nullopt;
    return m_player->position();
}

void MemoryAudioPlayer::dropPlayer()
{
    m_player.reset();
}

void MemoryAudioPlayer::togglePlayback(const QByteArray& bytes, const QString& contentType)
{
    if (m_isPlaying) {
        stop();
        return;
    }
    if (bytes.isEmpty())
        return;
    std::unique_ptr<AudioPlayer> made = m_makePlayer ? m_makePlayer() : nullptr;
    if (!made) {
        dropPlayer();
        m_isPlaying = false;
        Q_EMIT changed();
        return;
    }
    AudioPlayer* player = made.get();
    m_player.reset(made.release());
    // Reports are taken only from the player this object still holds.
    connect(player, &AudioPlayer::durationChanged, this, [this, player](double seconds) {
        if (m_player.get() != player)
            return;
        m_duration = seconds;
        Q_EMIT changed();
    });
    connect(player, &AudioPlayer::failed, this, [this, player] {
        if (m_player.get() != player)
            return;
        dropPlayer();
        m_isPlaying = false;
        m_didFinishPlayback = false;
        Q_EMIT changed();
    });
    connect(player, &AudioPlayer::finished, this, [this, player](bool success) {
        if (m_player.get() != player)
            return;
        dropPlayer();
        m_didFinishPlayback = success;
        m_isPlaying = false;
        Q_EMIT changed();
    });
    m_didFinishPlayback = false;
    m_isPlaying = true;
    player->play(bytes, contentType);
    Q_EMIT changed();
}

void MemoryAudioPlayer::stop()
{
    if (!m_player)
        return;
    m_player->stop();
    dropPlayer();
    m_didFinishPlayback = false;
    m_isPlaying = false;
    Q_EMIT changed();
}

} // namespace pinwharf
