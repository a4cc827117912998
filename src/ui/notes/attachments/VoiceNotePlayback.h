#pragma once

#include "model/NoteAttachment.h"
#include "platform/AudioPlayer.h"
#include "platform/Clock.h"
#include "platform/Date.h"

#include <QtWidgets/QWidget>

#include <optional>

class QAbstractButton;
class QLabel;

namespace pinwharf {

class MemoryAudioPlayer;
class PlaybackProgressBar;

/// Whole minutes and seconds ("%02d:%02d"), the seconds rounded up or down first; 100 minutes give "100:00".
[[nodiscard]] QString formatPlaybackTime(double seconds, bool roundUp);

/// What the progress block of a voice row shows.
struct VoicePlaybackProgress {
    QString elapsedText;
    QString totalText;
    double fraction = 0;
};

/// The progress of `player`, with `knownDuration` (the note's) standing in until a playback reports one.
[[nodiscard]] VoicePlaybackProgress voicePlaybackProgress(const MemoryAudioPlayer& player,
                                                          std::optional<double> knownDuration);

/// The player row of one voice recording: play/stop, "语音随手记" with the recording date, a progress bar and
/// the elapsed and total times. Playback stops when the row goes.
class VoiceNotePlayback : public QWidget {
    Q_OBJECT
public:
    VoiceNotePlayback(const NoteAttachment& attachment, Date recordedAt, std::optional<double> duration,
                      AudioPlayerFactory makePlayer, Clock& clock, QWidget* parent = nullptr);
    ~VoiceNotePlayback() override;

    [[nodiscard]] MemoryAudioPlayer& audioPlayer() const { return *m_player; }
    [[nodiscard]] const NoteAttachment& attachment() const { return m_attachment; }
    /// The same recording with its bytes kept elsewhere (moved into its file): the next press reads them there,
    /// and what plays goes on playing.
    void setAttachment(const NoteAttachment& attachment) { m_attachment = attachment; }
    /// The play/stop button's action: the attachment's bytes (its stored file when it holds none) played or
    /// stopped.
    void togglePlayback();
    [[nodiscard]] QAbstractButton* playButton() const { return m_button; }
    [[nodiscard]] QWidget* progressBar() const;
    [[nodiscard]] QString elapsedText() const;
    [[nodiscard]] QString totalText() const;

private:
    void refresh();
    void scheduleTick();

    NoteAttachment m_attachment;
    std::optional<double> m_knownDuration;
    Clock& m_clock;
    MemoryAudioPlayer* m_player = nullptr;
    QAbstractButton* m_button = nullptr;
    PlaybackProgressBar* m_bar = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    TimerHandle m_tick;
};

} // namespace pinwharf
