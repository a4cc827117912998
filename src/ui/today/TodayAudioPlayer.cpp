#include "ui/today/TodayAudioPlayer.h"

#include "capture/QtAudioPlayer.h"
#include "storage/DataDirectory.h"

#include <QtCore/QCoreApplication>

namespace pinwharf {

TodayAudioPlayer::TodayAudioPlayer(AudioPlayerFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
}

TodayAudioPlayer::~TodayAudioPlayer() = default;

TodayAudioPlayer& TodayAudioPlayer::shared()
{
    static TodayAudioPlayer* player = [] {
        auto* made = new TodayAudioPlayer(&makeAudioPlayer);
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *player;
}

void TodayAudioPlayer::toggle(const NoteAttachment& attachment)
{
    if (m_playingAttachmentID == attachment.id) {
        stop();
        return;
    }
    stop();
    const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
    if (bytes.isEmpty() || !m_factory)
        return;
    std::unique_ptr<AudioPlayer> made = m_factory();
    if (!made)
        return;
    AudioPlayer* player = made.get();
    m_player = std::move(made);
    const quint64 generation = ++m_generation;
    const QUuid id = attachment.id;
    connect(player, &AudioPlayer::started, this, [this, generation, id] {
        if (m_generation != generation || !m_player)
            return;
        m_playingAttachmentID = id;
        Q_EMIT playingAttachmentIDChanged();
    });
    // The end is handled after the player's own signal has returned: stopping deletes the player.
    const auto endPlayback = [this, generation] {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (m_generation == generation && m_player)
                    stop();
            },
            Qt::QueuedConnection);
    };
    connect(player, &AudioPlayer::finished, this, endPlayback);
    connect(player, &AudioPlayer::failed, this, endPlayback);
    player->play(bytes, attachment.contentType);
}

void TodayAudioPlayer::stop()
{
    if (m_player) {
        m_player->stop();
        // Calls still queued from it carry an older generation and are ignored.
        ++m_generation;
        m_player.reset();
    }
    m_playingAttachmentID.reset();
    Q_EMIT playingAttachmentIDChanged();
}

} // namespace pinwharf
