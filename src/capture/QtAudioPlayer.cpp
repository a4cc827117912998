/*
 * Plays a byte array through `QMediaPlayer` and reduces its many signals to one start, at most one
 * duration and one end. Status, state and position changes all lead to `begin`, whichever comes
 * first, and `m_begun` keeps the start from being reported twice. Once `m_ended` is set, by an
 * end, an error or `stop`, later queued signals are ignored. A failure is reported as `failed`
 * before the start and as `finished(false)` after it.
 */
#include "capture/QtAudioPlayer.h"

#include <QtCore/QBuffer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

namespace pinwharf {

namespace {

class QtAudioPlayer final : public AudioPlayer {
public:
    QtAudioPlayer()
    {
        m_player.setAudioOutput(&m_output);
        // Queued: no signal reaches the owner from inside `play`, and an owner may drop the player from a slot.
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) { onStatus(status); }, Qt::QueuedConnection);
        // The media may be buffered before the state turns to playing. Looking at the status again
        // on each state change catches that order, since no new status signal would follow.
        connect(&m_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState) { onStatus(m_player.mediaStatus()); }, Qt::QueuedConnection);
        connect(&m_player, &QMediaPlayer::positionChanged, this,
                [this](qint64 ms) {
                    // A position above zero proves that playback is running, even if no buffering
                    // status was seen.
                    if (ms > 0)
                        begin();
                },
                Qt::QueuedConnection);
        connect(&m_player, &QMediaPlayer::durationChanged, this,
                [this](qint64 ms) {
                    // Zero or less means the length is not known yet. The first positive value is
                    // reported, in seconds (1500 ms gives 1.5), and later corrections are dropped.
                    if (ms <= 0 || m_durationReported || m_ended)
                        return;
                    m_durationReported = true;
                    Q_EMIT durationChanged(double(ms) / 1000.0);
                },
                Qt::QueuedConnection);
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString&) {
                    if (error == QMediaPlayer::NoError || m_ended)
                        return;
                    // Set before the signal, so an invalid-media status for the same problem is
                    // not reported as a second end.
                    m_ended = true;
                    if (m_begun)
                        Q_EMIT finished(false);
                    else
                        Q_EMIT failed();
                },
                Qt::QueuedConnection);
    }

    ~QtAudioPlayer() override
    {
        m_ended = true;
        m_player.stop();
    }

    void play(const QByteArray& bytes, const QString& contentType) override
    {
        // `setData` does nothing on an open `QBuffer`, so the bytes must go in before `open`.
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        // The URL only names the kind of data for the backend's type finding.
        const QString extension = contentType.contains(QLatin1String("wav")) ? QStringLiteral("wav")
                                                                              : QStringLiteral("m4a");
        m_player.setSourceDevice(&m_buffer, QUrl(QStringLiteral("memory:voice.") + extension));
        m_player.play();
    }

    void stop() override
    {
        // Marks the end first, so a deliberate stop is not reported as finished.
        m_ended = true;
        m_player.stop();
    }

    double position() const override { return double(m_player.position()) / 1000.0; }
    // An unknown or negative duration is given as 0.
    double duration() const override { return double(std::max<qint64>(0, m_player.duration())) / 1000.0; }

private:
    void begin()
    {
        if (m_begun || m_ended)
            return;
        m_begun = true;
        Q_EMIT started();
    }

    void onStatus(QMediaPlayer::MediaStatus status)
    {
        if (m_ended)
            return;
        switch (status) {
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::BufferingMedia:
            // Buffered data alone does not mean playback; without this check a loaded but not yet
            // playing clip would count as started.
            if (m_player.playbackState() == QMediaPlayer::PlayingState)
                begin();
            break;
        case QMediaPlayer::EndOfMedia:
            // A very short clip can end before any other sign of playback. Calling `begin` here
            // keeps the order of started before finished.
            begin();
            m_ended = true;
            Q_EMIT finished(true);
            break;
        case QMediaPlayer::InvalidMedia:
            m_ended = true;
            if (m_begun)
                Q_EMIT finished(false);
            else
                Q_EMIT failed();
            break;
        default: break;
        }
    }

    // The buffer and output are declared before the player that uses them. Members are destroyed
    // in reverse order, so the player goes first.
    QBuffer m_buffer;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_begun = false;
    bool m_ended = false;
    bool m_durationReported = false;
};

} // namespace

std::unique_ptr<AudioPlayer> makeAudioPlayer() { return std::make_unique<QtAudioPlayer>(); }

} // namespace pinwharf
