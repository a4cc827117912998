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
        connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            if (state == QMediaPlayer::PlayingState && m_phase == Phase::starting) {
                m_phase = Phase::playing;
                Q_EMIT started();
            }
        });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                end(true);
            else if (status == QMediaPlayer::InvalidMedia)
                end(false);
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString&) {
                    if (error != QMediaPlayer::NoError)
                        end(false);
                });
        connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            if (ms > 0 && !m_reportedDuration) {
                m_reportedDuration = true;
                Q_EMIT durationChanged(double(ms) / 1000.0);
            }
        });
    }

    ~QtAudioPlayer() override
    {
        m_phase = Phase::idle;
        m_player.stop();
    }

    void play(const QByteArray& bytes, const QString& contentType) override
    {
        m_buffer.close();
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_reportedDuration = false;
        m_phase = Phase::starting;
        // The content type names the container for the backend's type finder.
        const QString suffix = contentType.section(QLatin1Char('/'), 1).section(QLatin1Char(';'), 0, 0).trimmed();
        m_player.setSourceDevice(&m_buffer, QUrl(QStringLiteral("memory.") + (suffix.isEmpty() ? QStringLiteral("bin") : suffix)));
        m_player.play();
    }

    void stop() override
    {
        m_phase = Phase::idle;
        m_player.stop();
    }

    double position() const override { return double(m_player.position()) / 1000.0; }
    double duration() const override { return double(std::max<qint64>(0, m_player.duration())) / 1000.0; }

private:
    enum class Phase { idle, starting, playing };

    void end(bool success)
    {
        const Phase was = m_phase;
        m_phase = Phase::idle;
        if (was == Phase::playing)
            Q_EMIT finished(success);
        else if (was == Phase::starting)
            Q_EMIT failed();
    }

    // The buffer outlives the player that reads it.
    QBuffer m_buffer;
    QMediaPlayer m_player;
    QAudioOutput m_output;
    Phase m_phase = Phase::idle;
    bool m_reportedDuration = false;
};

} // namespace

std::unique_ptr<AudioPlayer> makeAudioPlayer()
{
    return std::make_unique<QtAudioPlayer>();
}

} // namespace pinwharf
