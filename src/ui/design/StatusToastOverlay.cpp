/*
 * Shows a center's current toast near the bottom of a host widget: the label sizes and paints the
 * capsule and takes its clicks, and the overlay places it and animates it in and out. Several
 * overlays can share one center; each hears of a change, and sync() settles once per toast id
 * whether this one shows it. Transitions draw snapshots, so a leaving label can be given up at
 * once while its picture fades. relayout() fits the overlay to the label and the running
 * transitions, and hides it when there are none.
 */
#include "ui/design/StatusToastOverlay.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kShadowBlur = 16;
constexpr qreal kShadowOffsetY = 6;
constexpr qreal kButtonMinHeight = 44;
constexpr qreal kEnterScale = 0.92;

QFont messageFont() { return designFont(TextStyle::subheadline, QFont::Medium); }

/// Breaks `text` into at most `maxLines` lines of `width`; the last kept line is elided when text remains.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines, qreal* widest)
{
    // `widest` returns the width of the broadest kept line, so that a short message gets a capsule
    // narrower than the limit.
    QStringList lines;
    *widest = 0;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF fm(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the text that remains, not just its own share, so
        // elidedText() can tell whether something is left over. With maxLines 2 this is the second
        // pass. simplified() turns line breaks in the rest into spaces, as it is drawn on one
        // line.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            const QString elided = fm.elidedText(rest, Qt::ElideRight, width);
            lines << elided;
            *widest = std::max(*widest, fm.horizontalAdvance(elided));
            break;
        }
        const QString part = text.mid(line.textStart(), line.textLength()).trimmed();
        lines << part;
        *widest = std::max(*widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// ---- StatusToastLabel --------------------------------------------------------------------------------

StatusToastLabel::StatusToastLabel(StatusToastCenter::Toast toast, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_toast(std::move(toast)), m_dismiss(std::move(dismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_toast.message);
    if (m_toast.undo) {
        m_undo = new QPushButton(L(QStringLiteral("撤销")), this);
        m_undo->setFlat(true);
        m_undo->setCursor(Qt::PointingHandCursor);
        m_undo->setFont(designFont(TextStyle::subheadline, QFont::DemiBold));
        m_undo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 2px;"
                                             " color: %1; }")
                                  .arg(AppColor::appAccent().name()));
        connect(m_undo, &QPushButton::clicked, this, [this] {
            // Dismiss first, so a toast that the undo itself shows stays on screen.
            auto undo = m_toast.undo;
            // Both callbacks are copied to locals first, because dismissing leads to sync(), which
            // gives this label up for deletion.
            auto dismiss = m_dismiss;
            if (dismiss)
                dismiss();
            if (undo)
                undo();
        });
    }
}

QMargins StatusToastLabel::shadowMargins()
{
    // Room for the blur on all sides, shifted down with the shadow: blur 16 and offset 6 give 10
    // at the top, 22 at the bottom and 16 left and right.
    const int blur = int(std::ceil(kShadowBlur));
    return QMargins(blur, blur - int(kShadowOffsetY), blur, blur + int(kShadowOffsetY));
}

qreal StatusToastLabel::capsuleMaxWidth(qreal room)
{
    // The lower bound wins in a narrow host: 20 px between the paddings remain even when `room` is
    // small or negative.
    return std::max<qreal>(2 * kHorizontalPadding + 20, std::min(kMaxWidth, room));
}

qreal StatusToastLabel::capsuleHeight(qreal textHeight, bool withUndo)
{
    // With an undo button the capsule is at least 44 px high, however short the text; taller text
    // wins. reservedArea() uses the same formula, so the reserved height matches the real one.
    return std::max(textHeight + 2 * kVerticalPadding, withUndo ? kButtonMinHeight : 0.0);
}

void StatusToastLabel::layoutFor(qreal maxCapsuleWidth)
{
    const qreal capsuleMax = capsuleMaxWidth(maxCapsuleWidth);
    qreal buttonWidth = 0;
    if (m_undo)
        buttonWidth = std::ceil(m_undo->sizeHint().width());
    // The button keeps its full width, and the text gives way to it and the gap.
    const qreal textMax = capsuleMax - 2 * kHorizontalPadding - (m_undo ? buttonWidth + kSpacing : 0);
    qreal widest = 0;
    const QFont font = messageFont();
    // Lines are wrapped at the greatest width allowed, then the capsule shrinks around the
    // broadest of them.
    m_lines = wrapLines(m_toast.message, font, std::max<qreal>(10, textMax), kMaxLines, &widest);
    const qreal textWidth = std::min(textMax, std::ceil(widest));
    const qreal lineHeight = QFontMetricsF(font).lineSpacing();
    const qreal textHeight = std::max<qsizetype>(1, m_lines.size()) * lineHeight;
    const qreal height = capsuleHeight(textHeight, m_undo != nullptr);
    const qreal width = 2 * kHorizontalPadding + textWidth + (m_undo ? kSpacing + buttonWidth : 0);
    // Has to be set before capsuleRect() is read below, as the text and button positions derive
    // from it. Rounding up keeps fractions of a pixel from cutting the text.
    m_capsuleSize = QSizeF(std::ceil(width), std::ceil(height));

    const QMargins m = shadowMargins();
    resize(int(m_capsuleSize.width()) + m.left() + m.right(), int(m_capsuleSize.height()) + m.top() + m.bottom());
    const QRectF capsule = capsuleRect();
    m_textRect = QRectF(capsule.left() + kHorizontalPadding, capsule.top() + (capsule.height() - textHeight) / 2,
                        textWidth, textHeight);
    if (m_undo)
        m_undo->setGeometry(int(m_textRect.right() + kSpacing), int(capsule.top()), int(buttonWidth),
                            int(std::max(kButtonMinHeight, capsule.height())));
    update();
}

QRectF StatusToastLabel::capsuleRect() const
{
    const QMargins m = shadowMargins();
    return QRectF(QPointF(m.left(), m.top()), m_capsuleSize);
}

void StatusToastLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRectPath(capsuleRect(), kCornerRadius);
    // Shadow, glass, hairline and text are painted in this order, each over the one before.
    paintSoftShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.12f), kShadowBlur, QPointF(0, kShadowOffsetY));
    WharfGlassControlBackground{GlassFallback::regularMaterial, false}.paint(p, shape, this);
    // A hairline keeps the capsule readable on backgrounds of the same lightness.
    p.setPen(QPen(schemeColors(this).quaternary, 0.5));
    p.drawPath(shape);

    p.setFont(messageFont());
    p.setPen(schemeColors(this).primary);
    const qreal lineHeight = QFontMetricsF(messageFont()).lineSpacing();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // The lines were broken in layoutFor(), so painting places stored strings and cannot wrap
        // them differently.
        const QRectF line(m_textRect.left(), m_textRect.top() + qreal(i) * lineHeight, m_textRect.width(), lineHeight);
        p.drawText(line, Qt::AlignCenter | Qt::TextSingleLine, m_lines[i]);
    }
}

void StatusToastLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The text rectangle is what reacts; a release on the shadow margin or the padding goes to the
    // base class. The callback is copied because calling it makes the overlay give this label up.
    if (event->button() == Qt::LeftButton && m_textRect.contains(event->position()) && m_dismiss) {
        auto dismiss = m_dismiss;
        dismiss();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- StatusToastOverlay ------------------------------------------------------------------------------

namespace {

/// Every overlay, in the order they were made (the main window's first).
QList<QPointer<StatusToastOverlay>>& overlays()
{
    // Entries are QPointers, so a destroyed overlay leaves a null behind, which hostFor() clears
    // out on its next call.
    static QList<QPointer<StatusToastOverlay>> all;
    return all;
}

} // namespace

StatusToastOverlay* StatusToastOverlay::hostFor(const StatusToastCenter& center)
{
    overlays().removeIf([](const QPointer<StatusToastOverlay>& o) { return o.isNull(); });
    QList<StatusToastOverlay*> candidates;
    for (const QPointer<StatusToastOverlay>& overlay : std::as_const(overlays()))
        if (&overlay->m_center == &center && overlay->m_host)
            candidates.append(overlay.data());
    if (candidates.isEmpty())
        return nullptr;
    // The window the user works in, or the window a sheet or dialog in front belongs to.
    for (QWidget* widget = QApplication::activeWindow(); widget; widget = widget->parentWidget()) {
        // Each step goes to the top-level window, then on to that window's parent. With a dialog
        // over the main window, the dialog matches no overlay, its parent leads to the main
        // window, and the overlay there is returned.
        widget = widget->window();
        for (StatusToastOverlay* overlay : std::as_const(candidates))
            if (overlay->m_host->window() == widget && widget->isVisible())
                return overlay;
    }
    // None of ours in front: the first window made.
    return candidates.first();
}

StatusToastOverlay* StatusToastOverlay::inWindow(const QWidget* window)
{
    // This lookup leaves the list as it is, so null entries are skipped here.
    for (const QPointer<StatusToastOverlay>& overlay : std::as_const(overlays()))
        if (overlay && overlay->m_host && overlay->m_host->window() == window)
            return overlay.data();
    return nullptr;
}

QRect StatusToastOverlay::reservedArea() const
{
    if (!m_host)
        return {};
    // Assumes the largest capsule, with full width, all lines and an undo button, whether or not a
    // toast is up, and answers in global coordinates. In a host 600 px high with a bottom padding
    // of 20, the area ends at 580.
    const int width = int(StatusToastLabel::capsuleMaxWidth(m_host->width() - 2 * kOuterHorizontalPadding));
    const qreal lines = StatusToastLabel::kMaxLines * QFontMetricsF(messageFont()).lineSpacing();
    const int height = int(std::ceil(StatusToastLabel::capsuleHeight(lines, true)));
    const int bottom = m_host->height() - int(std::round(m_bottomPadding));
    return QRect(m_host->mapToGlobal(QPoint((m_host->width() - width) / 2, bottom - height)), QSize(width, height));
}

StatusToastOverlay::StatusToastOverlay(StatusToastCenter& center, qreal bottomPadding, QWidget* host)
    : QWidget(host), m_center(center), m_bottomPadding(bottomPadding), m_host(host)
{
    // Registered before the first sync(), because hostFor() chooses among registered overlays and
    // has to find this one.
    overlays().append(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        onAnimationStep(v.toDouble());
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { finishTransitions(); });
    connect(&m_center, &StatusToastCenter::toastChanged, this, &StatusToastOverlay::sync);
    // A child gets no event when its parent is resized, so the overlay watches the host's events.
    if (host)
        host->installEventFilter(this);
    hide();
    // A toast already up in the center goes through the same decision as a new one.
    sync();
}

QRect StatusToastOverlay::restingGeometry(const StatusToastLabel* label) const
{
    if (!label || !m_host)
        return {};
    const QSize s = label->size();
    const QMargins m = StatusToastLabel::shadowMargins();
    // The capsule, not the label, ends at the bottom padding; the label's shadow margin hangs
    // below it. Host height 600, padding 20, margin 22 and label height 92 give a top of 580 + 22
    // - 92 = 510, so the capsule ends at 580 and the label at 602.
    const int capsuleBottom = m_host->height() - int(std::round(m_bottomPadding));
    const int x = (m_host->width() - s.width()) / 2;
    return QRect(x, capsuleBottom + m.bottom() - s.height(), s.width(), s.height());
}

QRect StatusToastOverlay::capsuleGeometryInHost() const
{
    if (!m_current)
        return {};
    const QRect g = restingGeometry(m_current);
    return QRectF(m_current->capsuleRect()).translated(g.topLeft()).toRect();
}

void StatusToastOverlay::sync()
{
    const auto& toast = m_center.toast();
    // Where a toast shows is decided once, when it arrives: in the window the user is in.
    if (const QUuid arrived = toast ? toast->id : QUuid(); arrived != m_decidedID) {
        // Later syncs for the same id keep this answer, so switching windows does not move a toast
        // that is up.
        m_decidedID = arrived;
        m_isHost = toast && hostFor(m_center) == this;
    }
    const bool shows = toast && m_isHost;
    const QUuid id = shows ? toast->id : QUuid();
    // Nothing changes when this toast is already up here, or when none is and none should be.
    if (id == m_currentID && (m_current || !shows))
        return;
    // Old transitions are ended first, or their pictures would start again together with the new
    // ones.
    finishTransitions();
    if (m_current) {
        // The picture has to be taken while the label still exists; from then on it alone stands
        // for the leaving toast.
        startTransition(m_current, false);
        m_current->deleteLater();
        m_current = nullptr;
    }
    m_currentID = id;
    if (shows) {
        // The label's callback holds the center through a QPointer, so a click after the center is
        // gone does nothing.
        QPointer<StatusToastCenter> center(&m_center);
        m_current = new StatusToastLabel(*toast, [center] {
            if (center)
                center->show(std::nullopt);
        }, this);
        // The label is sized first, because startTransition() reads its geometry and grabs its
        // picture.
        relayout();
        startTransition(m_current, true);
    }
    // Runs again now that the transitions are listed, so the overlay grows to cover their path, or
    // hides when nothing is left.
    relayout();
    if (!m_transitions.isEmpty()) {
        const MotionCurve curve = standardMotion();
        // One run from 0 to 1 drives the leaving and the entering picture together.
        m_animation->stop();
        m_animation->setDuration(curve.durationMs);
        m_animation->setEasingCurve(QEasingCurve::Type(curve.easing));
        m_animation->start();
    }
}

void StatusToastOverlay::startTransition(StatusToastLabel* label, bool entering)
{
    Transition t;
    t.geometryInHost = restingGeometry(label);
    t.snapshot = label->grab();
    t.entering = entering;
    t.label = label;
    // The live label stays hidden while its picture moves in; relayout() shows it once
    // finishTransitions() has emptied the list.
    if (entering)
        label->hide();
    m_transitions << t;
}

void StatusToastOverlay::onAnimationStep(qreal value)
{
    for (Transition& t : m_transitions)
        t.progress = value;
    update();
}

void StatusToastOverlay::finishTransitions()
{
    // Jumps to the end state, whether the animation ran out or a new toast cuts it short.
    m_animation->stop();
    m_transitions.clear();
    relayout();
    update();
}

void StatusToastOverlay::relayout()
{
    if (!m_host)
        return;
    const qreal maxWidth = m_host->width() - 2 * kOuterHorizontalPadding;
    if (m_current)
        m_current->layoutFor(maxWidth);
    QRect area;
    const QRect resting = restingGeometry(m_current);
    if (m_current)
        area = resting;
    for (const Transition& t : m_transitions) {
        area |= t.geometryInHost;
        // A picture travels between its resting place and the host's lower edge, so the whole
        // strip is covered; a smaller overlay would clip it on the way.
        area |= QRect(t.geometryInHost.left(), t.geometryInHost.top(), t.geometryInHost.width(),
                      m_host->height() - t.geometryInHost.top());
    }
    if (area.isEmpty()) {
        hide();
        return;
    }
    setGeometry(area);
    if (m_current) {
        // A wider leaving toast pushes the overlay's left edge out, so the label is shifted by the
        // difference to keep its place in the host.
        m_current->move(resting.topLeft() - area.topLeft());
        bool entering = false;
        for (const Transition& t : m_transitions)
            entering = entering || (t.entering && t.label == m_current);
        m_current->setVisible(!entering);
    }
    show();
    raise();
}

bool StatusToastOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The event is watched, not consumed: the base class returns false, so the host still handles
    // it.
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void StatusToastOverlay::paintEvent(QPaintEvent*)
{
    if (m_transitions.isEmpty() || !m_host)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Transition& t : m_transitions) {
        // Entering runs 0→1, leaving 1→0, on the same curve.
        const qreal shown = t.entering ? t.progress : 1.0 - t.progress;
        // pos() is the overlay's place in the host, so subtracting it turns host coordinates into
        // painter coordinates.
        const QRect g = t.geometryInHost.translated(-pos());
        const qreal travel = m_host->height() - t.geometryInHost.top();
        // Halfway in, with shown at 0.5, the picture has scale 0.92 + 0.08 × 0.5 = 0.96, opacity
        // 0.5 and half its travel still to go.
        const qreal scale = kEnterScale + (1.0 - kEnterScale) * shown;
        // The middle of the capsule's lower edge, without the shadow margin, stays fixed under the
        // scaling.
        const QPointF anchor(g.center().x(), g.bottom() - StatusToastLabel::shadowMargins().bottom());
        p.save();
        p.setOpacity(shown);
        // The transform given last acts on the picture first: it is scaled about the anchor, then
        // shifted down by an unscaled distance.
        p.translate(0, (1.0 - shown) * travel);
        p.translate(anchor);
        p.scale(scale, scale);
        p.translate(-anchor);
        p.drawPixmap(g.topLeft(), t.snapshot);
        p.restore();
    }
}

} // namespace pinwharf
