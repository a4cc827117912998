/*
 * Wraps one HeldAudioPlayer and publishes which attachment it plays. The identifier is set by the
 * player's started report and cleared by stop, where the finished and failed reports also end.
 */
#include "ui/today/TodayAudioPlayer.h"

#include "capture/QtAudioPlayer.h"
#include "storage/DataDirectory.h"

#include <QtCore/QCoreApplication>

namespace pinwharf {

TodayAudioPlayer::TodayAudioPlayer(AudioPlayerFactory factory, QObject* parent)
    : QObject(parent), m_player(std::move(factory), HeldAudioPlayer::Disposal::promptly)
{
}

TodayAudioPlayer::~TodayAudioPlayer() = default;

TodayAudioPlayer& TodayAudioPlayer::shared()
{
    static TodayAudioPlayer* player = [] {
        auto* made = new TodayAudioPlayer(&makeAudioPlayer);
        // The application object deletes the player; the static holds only a pointer.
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
    // Stopping before the read leaves the player idle if the bytes are missing. Until started is
    // reported no identifier is set, so toggling the same attachment again restarts it.
    stop();
    const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
    if (bytes.isEmpty())
        return;
    HeldAudioPlayer::Reports reports;
    reports.started = [this, id = attachment.id] {
        m_playingAttachmentID = id;
        Q_EMIT playingAttachmentIDChanged();
    };
    reports.finished = [this](bool) { stop(); };
    reports.failed = [this] { stop(); };
    if (!m_player.makePlayer(std::move(reports)))
        return;
    m_player.play(bytes, attachment.contentType);
}

void TodayAudioPlayer::stop()
{
    m_player.stop();
    m_playingAttachmentID.reset();
    Q_EMIT playingAttachmentIDChanged();
}

} // namespace pinwharf
