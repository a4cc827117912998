/*
 * Shows one voice recording as a row with a play/stop button, its date, a progress bar and two
 * time labels. A click only asks the player to toggle; the player's changed() signal then updates
 * the button, recomputes the texts and bar, and starts or ends a repeating tick. While playing,
 * each tick refreshes the row from the player's position and schedules the next. The progress
 * itself is worked out by a free function from the player's state and the duration known
 * beforehand, so the row keeps no position of its own.
 */
#include "ui/notes/attachments/VoiceNotePlayback.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "storage/DataDirectory.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/attachments/MemoryAudioPlayer.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

// Minutes are not split into hours: 3661 seconds give "61:01". For 61.2 seconds the result is
// "01:01" rounded down and "01:02" rounded up. The seconds must be finite, since they are
// converted to an integer.
QString formatPlaybackTime(double seconds, bool roundUp)
{
    const auto whole = qint64(roundUp ? std::ceil(seconds) : std::floor(seconds));
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

VoicePlaybackProgress voicePlaybackProgress(const MemoryAudioPlayer& player, std::optional<double> knownDuration)
{
    // The length reported by the player wins over the one known beforehand. Without a usable
    // length the row shows "00:00" and "--:--", and the early return keeps the division below from
    // a zero total.
    const double total = player.duration().value_or(knownDuration.value_or(0));
    if (!std::isfinite(total) || total <= 0)
        return {formatPlaybackTime(0, false), QStringLiteral("--:--"), 0};
    // A live player's position comes first. Once there is none, a successful end counts as the
    // full reported length, so the bar stays full; a stopped or never started playback counts as
    // 0.
    double current = 0;
    if (const std::optional<double> position = player.currentTime())
        current = *position;
    else if (player.didFinishPlayback())
        current = player.duration().value_or(0);
    // Clamped to 0…total, which keeps the fraction within 0…1. With a total of 12.4 and a position
    // of 5.9 this gives "00:05", "00:13" and about 0.48. At the very end elapsed equals the total
    // and is rounded up too, so both labels read "00:13" instead of "00:12" against "00:13".
    const double elapsed = std::min(total, std::max(0.0, current));
    return {formatPlaybackTime(elapsed, elapsed == total), formatPlaybackTime(total, true), elapsed / total};
}

namespace {

/// "play.circle.fill" / "stop.circle.fill": the glyph cut out of an accent disc, in a 44 × 44 hit area.
class VoicePlayStopButton : public QAbstractButton {
public:
    explicit VoicePlayStopButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }
    // Also sets the accessible name, which is why the row calls it once with false before anything
    // has played.
    void setPlaying(bool playing)
    {
        m_playing = playing;
        setAccessibleName(L(playing ? QStringLiteral("停止播放") : QStringLiteral("播放录音")));
        update();
    }
    [[nodiscard]] bool playing() const { return m_playing; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // About 32.7 points, centred in the 44 point button, which leaves roughly 5.7 points of
        // clickable margin around the disc.
        const double side = 38 * 0.86; // a symbol's disc fills most of its em box
        const QRectF disc(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? AppColor::appAccent().darker(115) : AppColor::appAccent());
        p.drawEllipse(disc);
        p.setBrush(Qt::white);
        const QPointF c = disc.center();
        if (m_playing) {
            const double half = side * 0.17;
            p.drawRoundedRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half), side * 0.04, side * 0.04);
        } else {
            // The base lies 0.38 h left of the centre and the tip 0.58 h right of it. That puts
            // the triangle's centre of mass within 0.06 h of the disc's centre, so it looks
            // centred although its bounding box is not.
            const double h = side * 0.36;
            const QPointF tip(c.x() + h * 0.58, c.y());
            const QPolygonF triangle{QPointF(c.x() - h * 0.38, c.y() - h / 2), QPointF(c.x() - h * 0.38, c.y() + h / 2), tip};
            p.drawPolygon(triangle);
        }
    }

private:
    bool m_playing = false;
};

} // namespace

/// A thin accent bar; its accessible description carries "elapsed / total".
class PlaybackProgressBar : public QWidget {
public:
    explicit PlaybackProgressBar(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(L(QStringLiteral("播放进度")));
    }
    void setFraction(double fraction)
    {
        // The row sets this on every refresh, so an unchanged value is dropped here to spare a
        // repaint.
        if (fraction == m_fraction)
            return;
        m_fraction = fraction;
        update();
    }
    [[nodiscard]] double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One point off the top and bottom leaves a track 4 points high, with ends of radius 2.
        const QRectF track = QRectF(rect()).adjusted(0, 1, 0, -1);
        const double radius = track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(schemeColors(this).quaternary);
        p.drawRoundedRect(track, radius, radius);
        if (m_fraction > 0) {
            QRectF filled = track;
            // Never narrower than it is high, so the rounded ends keep their shape: at 300 points
            // wide, a fraction of 0.005 would be 1.5 points and is drawn as 4.
            filled.setWidth(std::max(track.height(), track.width() * m_fraction));
            if (isRightToLeft())
                filled.moveRight(track.right());
            p.setBrush(AppColor::appAccent());
            p.drawRoundedRect(filled, radius, radius);
        }
    }

private:
    double m_fraction = 0;
};

VoiceNotePlayback::VoiceNotePlayback(const NoteAttachment& attachment, Date recordedAt, std::optional<double> duration,
                                     AudioPlayerFactory makePlayer, Clock& clock, QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_knownDuration(duration), m_clock(clock)
{
    setObjectName(QStringLiteral("voiceRecordingRow"));
    m_player = new MemoryAudioPlayer(std::move(makePlayer), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* button = new VoicePlayStopButton(this);
    button->setObjectName(QStringLiteral("voicePlayButton"));
    button->setPlaying(false);
    m_button = button;
    layout->addWidget(button, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = new QLabel(L(QStringLiteral("语音随手记")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    auto* date = new QLabel(formatLongDateTime(recordedAt), this);
    date->setObjectName(QStringLiteral("voiceRecordedAt"));
    date->setTextFormat(Qt::PlainText);
    date->setFont(designFont(TextStyle::caption));
    date->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(date);

    column->addSpacing(4);
    m_bar = new PlaybackProgressBar(this);
    m_bar->setObjectName(QStringLiteral("voiceProgress"));
    column->addWidget(m_bar);
    auto* times = new QHBoxLayout;
    times->setSpacing(0);
    // Digits of equal width keep the labels from shifting as the time runs; the size still follows
    // the caption style.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(designFont(TextStyle::caption).pixelSize());
    m_elapsed = new QLabel(this);
    m_elapsed->setObjectName(QStringLiteral("voiceElapsed"));
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("voiceTotal"));
    for (QLabel* label : {m_elapsed, m_total}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(digits);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setAccessibleName(QString()); // the bar's value says it
    }
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_total);
    column->addLayout(times);
    layout->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Room for a readable bar where the list places the row at its size hint.
    setMinimumWidth(360);

    connect(button, &QAbstractButton::clicked, this, &VoiceNotePlayback::togglePlayback);
    // The button follows the player's state, not the click, so it also returns to "play" when a
    // playback ends or fails by itself.
    connect(m_player, &MemoryAudioPlayer::changed, this, [this] {
        static_cast<VoicePlayStopButton*>(m_button)->setPlaying(m_player->isPlaying());
        refresh();
        scheduleTick();
    });
    // Fills the labels before the first playback, with the total taken from the known duration if
    // there is one.
    refresh();
}

VoiceNotePlayback::~VoiceNotePlayback()
{
    m_tick.cancel();
    // Stopping may emit changed(), which still runs the handler connected above. The button, bar
    // and labels it touches exist at this point, because child objects are deleted only
    // afterwards, by the base class destructor.
    m_player->stop();
}

QWidget* VoiceNotePlayback::progressBar() const { return m_bar; }
QString VoiceNotePlayback::elapsedText() const { return m_elapsed->text(); }
QString VoiceNotePlayback::totalText() const { return m_total->text(); }

void VoiceNotePlayback::togglePlayback()
{
    // The bytes are read only when playback is about to start, since a toggle while playing stops
    // without looking at them. If the read yields nothing, the player ignores the call and the row
    // stays as it is.
    const QByteArray bytes = m_player->isPlaying() ? QByteArray() : readAttachmentBytes(m_attachment.data, m_attachment.storagePath);
    m_player->togglePlayback(bytes, m_attachment.contentType);
}

void VoiceNotePlayback::refresh()
{
    const VoicePlaybackProgress progress = voicePlaybackProgress(*m_player, m_knownDuration);
    m_bar->setFraction(progress.fraction);
    m_bar->setAccessibleDescription(progress.elapsedText + QStringLiteral(" / ") + progress.totalText);
    m_elapsed->setText(progress.elapsedText);
    m_total->setText(progress.totalText);
}

void VoiceNotePlayback::scheduleTick()
{
    // The block follows playback ten times a second, and only while playing.
    if (!m_player->isPlaying()) {
        // Drops a tick still pending when playback ends; the handler of changed() has already
        // refreshed the row for the final state.
        m_tick.cancel();
        return;
    }
    // changed() also arrives during playback, for example with the duration. Without this test
    // each one would start another chain of ticks beside the running one.
    if (m_tick.isActive())
        return;
    m_tick = m_clock.schedule(0.1, this, [this] {
        // The tick that has just fired is cleared first, so that scheduleTick() finds none active
        // and can set the next. Refreshing before that call shows the position once more even if
        // playback has ended meanwhile.
        m_tick = {};
        refresh();
        scheduleTick();
    });
}

} // namespace pinwharf
