/*
 * Lays out and paints a clickable tile with icon, title, subtitle and trailing mark, all by hand
 * rather than with child widgets. setValue() is the entry point for content: it stores the value,
 * starts the text cross-fade and the spinner as needed, and asks for a new layout and repaint.
 * Hover, text fade and spin are running values that only trigger update(); paintEvent() reads
 * their current state each time. Measuring and painting share textWidthFor() and subtitleLines(),
 * so the height the tile asks for matches the lines it draws.
 */
#include "ui/today/review/TodayReviewToolTile.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr int kTileHorizontalPadding = 14;
constexpr int kTileVerticalPadding = 12;
constexpr int kTileIconBox = 34;
constexpr int kTileSpacing = 12;
constexpr int kTileAccessoryWidth = 14;
constexpr qreal kTileRadius = 14;

// The callout size of the design (between the subheadline and the body).
QFont tileTitleFont() { return designFont(TextStyle::subheadline, QFont::DemiBold); }
QFont tileSubtitleFont() { return designFont(TextStyle::caption); }

} // namespace

// The fade starts at 1, so the first value appears at once, with no old text behind it. Hover and
// fade run on the given clock, while the spinner is a plain Qt animation: one turn in 900 ms,
// looping until stopped, with no visible jump because 360 and 0 degrees look the same.
TodayReviewToolTile::TodayReviewToolTile(Clock& clock, QWidget* parent)
    : QAbstractButton(parent), m_hover(new AnimatedValue(clock, 0, this)), m_textFade(new AnimatedValue(clock, 1, this))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_textFade, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(900);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void TodayReviewToolTile::setValue(const TodayReviewTileValue& value)
{
    // The old texts must be saved before m_value is overwritten below. The fade is first set to 0
    // without motion, then sent to 1, so a change in mid-fade starts over with the latest texts as
    // the old ones. A change of tint, icon or accessory alone doesn't fade.
    if (m_hasValue && (value.title != m_value.title || value.subtitle != m_value.subtitle)) {
        // The texts cross-fade: the old ones go as the new ones come.
        m_previousTitle = m_value.title;
        m_previousSubtitle = m_value.subtitle;
        m_textFade->setTarget(0, Motion::none());
        m_textFade->setTarget(1, MotionPreset::standard(DesignEnvironment::reduceMotion()));
    }
    m_hasValue = true;
    m_value = value;
    setEnabled(value.isEnabled);
    setToolTip(value.helpText.isEmpty() ? QString() : plainTextToolTip(value.helpText));
    setAccessibleName(value.title);
    setAccessibleDescription(value.subtitle);
    if (value.trailing == TodayReviewTrailing::progress) {
        // A further progress value leaves the current turn running instead of starting it again
        // from 0 degrees.
        if (m_spin.state() != QAbstractAnimation::Running)
            m_spin.start();
    } else {
        m_spin.stop();
    }
    // A new subtitle may wrap to a different number of lines, which changes the height the tile
    // needs.
    updateGeometry();
    update();
}

qreal TodayReviewToolTile::tileOpacity() const
{
    return isEnabled() || m_value.trailing == TodayReviewTrailing::progress ? 1.0 : 0.8;
}

qreal TodayReviewToolTile::tintOpacity() const
{
    // Hover blends linearly between the two strengths: at 0.5 the tint is 0.0575. The clamp keeps
    // it between 0.035 and 0.08 whatever the animation yields. A disabled tile still tracks the
    // pointer, so it takes the hover tint as soon as it is enabled beneath it.
    return isEnabled() ? 0.035 + (0.08 - 0.035) * std::clamp(m_hover->value(), 0.0, 1.0) : 0.035;
}

void TodayReviewToolTile::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_hover->setTarget(hovering ? 1.0 : 0.0, MotionPreset::hover(DesignEnvironment::reduceMotion()));
}

void TodayReviewToolTile::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void TodayReviewToolTile::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void TodayReviewToolTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

// Clicks in the cut-off corners outside the rounded shape don't count.
bool TodayReviewToolTile::hitButton(const QPoint& pos) const
{
    return roundedRectPath(QRectF(rect()), kTileRadius).contains(pos);
}

// What is left for text after both paddings, the icon, the gaps and the accessory: 108 in all, so
// a width of 320 leaves 212 and 200 leaves 92. Below a width of 148 the floor of 40 applies.
int TodayReviewToolTile::textWidthFor(int width) const
{
    return std::max(40, width - 2 * kTileHorizontalPadding - kTileIconBox - kTileSpacing - 8 - kTileSpacing
                            - kTileAccessoryWidth);
}

double TodayReviewToolTile::textFade() const
{
    return m_textFade->value();
}

QStringList TodayReviewToolTile::subtitleLines(int textWidth) const
{
    return subtitleLines(m_value.subtitle, textWidth);
}

// Takes the subtitle as an argument because during a fade the old text is laid out too, when
// m_value already holds the new one.
QStringList TodayReviewToolTile::subtitleLines(const QString& subtitle, int textWidth)
{
    // At most two lines; the second is elided when the text goes on.
    const QFont font = tileSubtitleFont();
    QTextLayout layout(subtitle, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        if (lines.size() == 1) {
            // The second line takes all the remaining text, not just what the layout fitted on it,
            // so that elision can tell whether anything is cut off; text that fits comes back
            // unchanged.
            const QString rest = subtitle.mid(line.textStart());
            lines.push_back(QFontMetrics(font).elidedText(rest, Qt::ElideRight, textWidth));
            break;
        }
        lines.push_back(subtitle.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// One subtitle line is reserved even if there is none, and the icon box sets a floor, so the
// result is at least 2 * 12 + 34 = 58.
int TodayReviewToolTile::heightForWidth(int width) const
{
    const QFontMetrics title(tileTitleFont());
    const QFontMetrics subtitle(tileSubtitleFont());
    const int lines = std::max<int>(1, int(subtitleLines(textWidthFor(width)).size()));
    const int text = title.height() + 2 + lines * subtitle.height();
    return 2 * kTileVerticalPadding + std::max(kTileIconBox, text);
}

QSize TodayReviewToolTile::sizeHint() const
{
    const int width = 320;
    return {width, heightForWidth(width)};
}

QSize TodayReviewToolTile::minimumSizeHint() const
{
    return {200, heightForWidth(200)};
}

void TodayReviewToolTile::paintEvent(QPaintEvent*)
{
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    const SchemeColors& colors = schemeColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(tileOpacity());

    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = roundedRectPath(bounds, kTileRadius);
    p.fillPath(shape, withOpacity(colors.textBackground, dark ? 0.5 : 0.74));
    p.fillPath(shape, withOpacity(m_value.tint, tintOpacity()));
    // Stroked inside the edge.
    p.setPen(QPen(withOpacity(m_value.tint, 0.18), 0.75));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRectPath(bounds.adjusted(0.375, 0.375, -0.375, -0.375), kTileRadius - 0.375));

    // Icon.
    const QRectF icon(kTileHorizontalPadding, (height() - kTileIconBox) / 2.0, kTileIconBox, kTileIconBox);
    p.fillPath(roundedRectPath(icon, 10), withOpacity(m_value.tint, dark ? 0.2 : 0.13));
    const QPixmap symbol = symbolPixmap(m_value.systemImage, 15, m_value.tint, devicePixelRatioF());
    if (!symbol.isNull())
        p.drawPixmap(QPointF(icon.center().x() - 7.5, icon.center().y() - 7.5), symbol);

    // Texts.
    const int textLeft = int(icon.right()) + kTileSpacing;
    const int textWidth = textWidthFor(width());
    const QFont titleFont = tileTitleFont();
    const QFont subtitleFont = tileSubtitleFont();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Multiplies into the painter's opacity so the fade and the dimming combine: on a tile at 0.8
    // with the fade at 0.25, the new texts get 0.2 and the old ones 0.6. Each set is centred by
    // its own line count, and restore() gives the accessory its full opacity back.
    const auto drawTexts = [&](const QString& title, const QString& subtitle, double opacity) {
        if (opacity <= 0)
            return;
        p.save();
        p.setOpacity(p.opacity() * std::min(1.0, opacity));
        const QStringList lines = subtitleLines(subtitle, textWidth);
        const int textHeight =
            titleMetrics.height() + 2 + int(std::max<qsizetype>(1, lines.size())) * subtitleMetrics.height();
        int y = (height() - textHeight) / 2;
        p.setFont(titleFont);
        p.setPen(colors.primary);
        p.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
        y += titleMetrics.height() + 2;
        p.setFont(subtitleFont);
        p.setPen(colors.secondary);
        for (const QString& line : lines) {
            p.drawText(QRect(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += subtitleMetrics.height();
        }
        p.restore();
    };
    const double fade = std::clamp(m_textFade->value(), 0.0, 1.0);
    if (fade < 1)
        drawTexts(m_previousTitle, m_previousSubtitle, 1 - fade);
    drawTexts(m_value.title, m_value.subtitle, fade);

    // Accessory.
    const QRectF accessory(width() - kTileHorizontalPadding - kTileAccessoryWidth, (height() - kTileAccessoryWidth) / 2.0,
                           kTileAccessoryWidth, kTileAccessoryWidth);
    if (m_value.trailing == TodayReviewTrailing::progress) {
        p.save();
        // Moving the origin to the accessory's centre makes the arc turn about its own middle. Qt
        // counts arc angles in sixteenths of a degree, so this is a three-quarter circle.
        p.translate(accessory.center());
        p.rotate(m_spin.currentValue().toReal());
        p.setPen(QPen(colors.tertiary, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(-5.5, -5.5, 11, 11), 0, 270 * 16);
        p.restore();
    } else {
        QString name;
        switch (m_value.trailing) {
        case TodayReviewTrailing::chevron: name = QStringLiteral("chevron.right"); break;
        case TodayReviewTrailing::refresh: name = QStringLiteral("arrow.clockwise"); break;
        case TodayReviewTrailing::locked: name = QStringLiteral("lock"); break;
        // Not reached, since the branch above handles progress.
        case TodayReviewTrailing::progress: break;
        }
        const QPixmap mark = symbolPixmap(name, 11, colors.tertiary, devicePixelRatioF());
        if (!mark.isNull())
            p.drawPixmap(QPointF(accessory.center().x() - 5.5, accessory.center().y() - 5.5), mark);
    }
}

} // namespace pinwharf
