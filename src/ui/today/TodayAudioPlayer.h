#pragma once

#include "capture/HeldAudioPlayer.h"
#include "model/NoteAttachment.h"

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

/// The today page's one audio player: at most one voice attachment plays, and it says which.
class TodayAudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit TodayAudioPlayer(AudioPlayerFactory factory, QObject* parent = nullptr);
    ~TodayAudioPlayer() override;

    /// The process's player over Qt Multimedia, made on first use (GUI thread).
    [[nodiscard]] static TodayAudioPlayer& shared();

    /// The attachment whose sound is playing; set only once playback has begun.
    [[nodiscard]] std::optional<QUuid> playingAttachmentID() const { return m_playingAttachmentID; }
    /// Stops the attachment when it is the one playing; otherwise stops whatever plays and starts it. A
    /// recording that cannot be read or played leaves the player idle, silently.
    void toggle(const NoteAttachment& attachment);
    /// Stops and drops the player; always announces the cleared state.
    void stop();

Q_SIGNALS:
    void playingAttachmentIDChanged();

private:
    HeldAudioPlayer m_player;
    std::optional<QUuid> m_playingAttachmentID;
};

} // namespace pinwharf
