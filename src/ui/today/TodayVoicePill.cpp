/*
 * Draws a small capsule with a play/stop button, a row of bars and an optional length text, and
 * lets the button drive a shared audio player. The pill keeps no playing flag of its own: a click
 * goes to the player, the player announces which attachment plays, and refresh() then compares
 * that id with the pill's own. Several pills can therefore share one player, and starting one
 * resets the look of the others. The player is held by reference and must outlive the pill.
 */
#include "ui/today/TodayVoicePill.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayTexts.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kVoicePillHeight = 34;
constexpr qreal kVoiceLeading = 4;
constexpr qreal kVoiceTrailing = 14;
constexpr qreal kVoiceSpacing = 10;
constexpr qreal kVoiceButton = 26;
constexpr qreal kVoiceBarWidth = 2.5;
constexpr qreal kVoiceBarGap = 2;

// N bars have N - 1 gaps between them: three bars would take 3 * 2.5 + 2 * 2 = 11.5.
qreal voiceWaveformWidth()
{
    return kTodayWaveformBars * kVoiceBarWidth + (kTodayWaveformBars - 1) * kVoiceBarGap;
}

QFont voiceLengthFont()
{
    QFont font = designFont(TextStyle::caption);
    return font;
}

class TodayVoicePlayButton final : public QAbstractButton {
public:
    explicit TodayVoicePlayButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(int(kVoiceButton), int(kVoiceButton));
        setCursor(Qt::PointingHandCursor);
    }
    bool playing = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColor::appAccent());
        p.drawEllipse(QRectF(rect()));
        const QPixmap glyph = symbolPixmap(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), 10,
                                           Qt::white, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - 10) / 2.0, (height() - 10) / 2.0), glyph);
    }
};

} // namespace

TodayVoicePill::TodayVoicePill(const NoteAttachment& attachment, std::optional<double> duration,
                               TodayAudioPlayer& player, QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_durationText(todayVoiceDurationText(duration)), m_player(player)
{
    m_button = new TodayVoicePlayButton(this);
    m_button->move(int(kVoiceLeading), int((kVoicePillHeight - kVoiceButton) / 2));
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_player.toggle(m_attachment); });
    connect(&m_player, &TodayAudioPlayer::playingAttachmentIDChanged, this, &TodayVoicePill::refresh);
    // The length text is set once in the initializer list, so the size can be fixed here for the
    // pill's whole life.
    setFixedSize(sizeHint());
    refresh();
}

bool TodayVoicePill::isPlaying() const
{
    return m_player.playingAttachmentID() == m_attachment.id;
}

QSize TodayVoicePill::sizeHint() const
{
    qreal width = kVoiceLeading + kVoiceButton + kVoiceSpacing + voiceWaveformWidth() + kVoiceTrailing;
    if (m_durationText)
        width += kVoiceSpacing + QFontMetricsF(voiceLengthFont()).horizontalAdvance(*m_durationText);
    // Rounded up, because a width cut to whole pixels could clip the end of the text.
    return {int(std::ceil(width)), int(kVoicePillHeight)};
}

void TodayVoicePill::refresh()
{
    const bool playing = isPlaying();
    // The cast holds because the constructor is the one place that sets m_button. The flag is a
    // plain field, so the button repaints only through the update() below.
    static_cast<TodayVoicePlayButton*>(m_button)->playing = playing;
    const QString label = L(playing ? QStringLiteral("停止播放") : QStringLiteral("播放录音"));
    m_button->setToolTip(plainTextToolTip(label));
    m_button->setAccessibleName(label);
    m_button->update();
    update();
}

void TodayVoicePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    // Inset by half of the 0.5 pen, so the outline stays inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const qreal radius = capsule.height() / 2;
    QColor fill = colorSchemeOf(this) == ColorScheme::dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(Qt::white);
    p.setBrush(withOpacity(fill, 0.9));
    p.setPen(QPen(withOpacity(colors.primary, 0.08), 0.5));
    p.drawRoundedRect(capsule, radius, radius);

    const bool playing = isPlaying();
    const std::array<int, kTodayWaveformBars> bars = todayWaveformBars(m_attachment.id);
    qreal x = kVoiceLeading + kVoiceButton + kVoiceSpacing;
    const qreal middle = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColor::appAccent(), playing ? 0.85 : 0.5));
    for (int bar : bars) {
        p.drawRoundedRect(QRectF(x, middle - bar / 2.0, kVoiceBarWidth, bar), kVoiceBarWidth / 2, kVoiceBarWidth / 2);
        x += kVoiceBarWidth + kVoiceBarGap;
    }
    if (m_durationText) {
        // The loop leaves x one bar gap past the last bar. Adding 10 - 2 = 8 puts the text exactly
        // 10 after that bar.
        x += kVoiceSpacing - kVoiceBarGap;
        const QFont font = voiceLengthFont();
        p.setFont(font);
        p.setPen(colors.tertiary);
        const QFontMetricsF fm(font);
        // drawText takes the baseline, not the top. With ascent 10 and descent 3 the baseline lies
        // 3.5 below the middle, which centres the line.
        p.drawText(QPointF(x, middle + (fm.ascent() - fm.descent()) / 2), *m_durationText);
    }
}

} // namespace pinwharf
