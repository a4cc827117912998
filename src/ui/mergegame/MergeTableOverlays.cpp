/*
 * Paints and wires the pieces that float over the merge table: capsule buttons, the trash area for
 * drags, the bar that confirms a pair and the banner after a merge. Both bars share one capsule
 * base, and their buttons call straight into the model. Texts and targeted state are read from the
 * model when refresh() or followTargeted() is called; nothing here watches it, so the table has to
 * call them after a change. The trash area in turn reports its frame by signal, and withdraws it
 * when it is hidden or no longer present.
 */
#include "ui/mergegame/MergeTableOverlays.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/mergegame/MergeCardVisuals.h"
#include "ui/mergegame/MergeGameModel.h"
#include "ui/motion/AnimatedValue.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <utility>

namespace pinwharf {

namespace {

QColor mergeOverlayWhite(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

/// A soft shadow from widening translucent outlines of a rounded rect.
void paintMergeOverlayShadow(QPainter& painter, const QRectF& rect, double radius, QColor color, double blur,
                             QPointF offset)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const int layers = 5;
    // The opacity is shared among five outlines, widest first. With blur 10 and alpha 0.45 the
    // spread runs from 7 down to 1.4 and the alpha from about 0.029 up to 0.144, so the shadow
    // thickens towards the shape.
    const double alpha = color.alphaF() / layers;
    for (int i = layers; i >= 1; --i) {
        const double spread = blur * i / layers * 0.7;
        color.setAlphaF(float(alpha * (1.0 - double(i - 1) / layers) * 1.6));
        painter.setBrush(color);
        const QRectF r = rect.translated(offset).adjusted(-spread, -spread, spread, spread);
        painter.drawRoundedRect(r, radius + spread, radius + spread);
    }
    painter.restore();
}

QLabel* mergeOverlayLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps any markup in the text literal.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

/// Room for the shadows around a bar.
constexpr int kMergeBarMargin = 22;
/// Room for the trash area's shadow and its targeted scale.
constexpr int kMergeTrashMargin = 30;

} // namespace

// ---- Capsule button ---------------------------------------------------------------------------------------

MergeCapsuleButton::MergeCapsuleButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_foreground(Qt::white), m_foregroundDisabled(mergeOverlayWhite(0.4))
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFont(designFont(TextStyle::body));
}

// These levels show on a white capsule; the gold one has its own gradient and looks the same when
// disabled, apart from its ink.
void MergeCapsuleButton::setWhiteLevels(double enabledFill, double disabledFill)
{
    m_fillEnabled = enabledFill;
    m_fillDisabled = disabledFill;
    update();
}

void MergeCapsuleButton::setForeground(const QColor& enabled, const QColor& disabled)
{
    m_foreground = enabled;
    m_foregroundDisabled = disabled;
    update();
}

void MergeCapsuleButton::setPadding(QSizeF padding)
{
    // Padding feeds sizeHint(), so the layout has to ask again; a repaint alone would keep the old
    // size.
    m_padding = padding;
    updateGeometry();
}

void MergeCapsuleButton::setBoldText(QFont::Weight weight)
{
    QFont f = font();
    f.setWeight(weight);
    setFont(f);
    updateGeometry();
}

QSize MergeCapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The icon is 2 less than the line height and is followed by a gap of 6. For a gold button
    // with line height 16, text 60 and padding 18 x 9 this gives 36 + 20 + 60 + 16 = 132 wide and
    // 18 + 16 + 16 = 50 high.
    const int icon = m_symbol.isEmpty() ? 0 : metrics.height() - 2 + 6;
    const int shadow = m_fill == Fill::gold ? 8 : 0;
    return QSize(int(2 * m_padding.width()) + icon + metrics.horizontalAdvance(text()) + 2 * shadow,
                 int(2 * m_padding.height()) + metrics.height() + 2 * shadow);
}

void MergeCapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same 8 that sizeHint() adds on each side for a gold button's shadow; the two must stay
    // equal, or the capsule loses its padding or its room.
    const int shadow = m_fill == Fill::gold ? 8 : 0;
    const QRectF capsule = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    const double radius = capsule.height() / 2;
    const bool enabled = isEnabled();
    if (m_fill == Fill::gold) {
        QColor deep = MergePalette::mergeGoldDeep;
        deep.setAlphaF(0.45f);
        paintMergeOverlayShadow(painter, capsule, radius, deep, 10, QPointF(0, 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(MergePalette::mergeGoldGradient(capsule));
        painter.drawRoundedRect(capsule, radius, radius);
        // Moving the 0.6 wide line in by half its width keeps it inside the capsule's edge.
        painter.setPen(QPen(mergeOverlayWhite(0.5), 0.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(0.3, 0.3, -0.3, -0.3), radius - 0.3, radius - 0.3);
    } else if (m_fill == Fill::white) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mergeOverlayWhite(enabled ? m_fillEnabled : m_fillDisabled));
        painter.drawRoundedRect(capsule, radius, radius);
    }
    // The pressed tint goes over whatever fill was drawn, and also appears on a button whose fill
    // is neither gold nor white.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.12f));
        painter.drawRoundedRect(capsule, radius, radius);
    }
    const QColor ink = enabled ? m_foreground : m_foregroundDisabled;
    const QFontMetrics metrics(font());
    const int icon = m_symbol.isEmpty() ? 0 : metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const double contentWidth = icon + (icon ? 6 : 0) + textWidth;
    // Icon, gap and text are centred as one block, so the text sits right of the middle when there
    // is an icon.
    double x = capsule.center().x() - contentWidth / 2;
    if (icon) {
        painter.drawPixmap(QPointF(x, capsule.center().y() - icon / 2.0),
                           symbolPixmap(m_symbol, icon, ink, devicePixelRatioF()));
        x += icon + 6;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, capsule.top(), textWidth + 1, capsule.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- Trash area -------------------------------------------------------------------------------------------

MergeTrashArea::MergeTrashArea(const MergeGameModel& model, QWidget* table)
    : QWidget(table), m_model(model), m_targeted(new AnimatedValue(model.clock(), 0, this))
{
    // update() is overloaded; the empty argument list picks the one that repaints the whole
    // widget.
    connect(m_targeted, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // The mouse passes through to what lies below, so the area can't interrupt a drag. Hits are
    // left to whoever receives the reported frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(L(QStringLiteral("拖动这里删除")));
    hide();
}

void MergeTrashArea::setPresent(bool present)
{
    if (present == m_present)
        return;
    // Presence and visibility are separate conditions, and a frame goes out when both hold.
    // Turning present while still hidden therefore reports nothing yet; showEvent() makes up for
    // it.
    m_present = present;
    if (present)
        report();
    else
        Q_EMIT frameReported(std::nullopt);
}

void MergeTrashArea::followTargeted(const Motion& motion)
{
    const double target = m_model.isTrashTargeted ? 1.0 : 0.0;
    // Setting the same target again is skipped, so repeated calls during a drag don't disturb a
    // motion already under way.
    if (m_targeted->target() != target)
        m_targeted->setTarget(target, motion);
}

// paintEvent() uses the amount and its complement as opacities, so a motion that overshoots must
// not leave the range 0 to 1.
double MergeTrashArea::targetedAmount() const { return std::clamp(m_targeted->value(), 0.0, 1.0); }

// Sends the bar's frame in the parent's coordinates, as geometry() gives it. It runs on show, move
// and resize, so the receiver's copy follows the layout.
void MergeTrashArea::report()
{
    if (!isVisible() || !m_present)
        return;
    // The bar is the widget less the room left for its shadow.
    Q_EMIT frameReported(QRectF(geometry()).adjusted(kMergeTrashMargin, kMergeTrashMargin, -kMergeTrashMargin,
                                                     -kMergeTrashMargin));
}

void MergeTrashArea::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    report();
}

void MergeTrashArea::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The frame is withdrawn but m_present is kept, so showing the area again reports it without
    // another setPresent().
    Q_EMIT frameReported(std::nullopt);
}

void MergeTrashArea::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    report();
}

void MergeTrashArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    report();
}

void MergeTrashArea::paintEvent(QPaintEvent*)
{
    // Every part of the targeted look moves with the drag's motion, from idle (0) to targeted (1).
    const double a = targetedAmount();
    // At a = 0.5 the shadow's alpha, for example, is 0.18 + (0.36 - 0.18) * 0.5 = 0.27.
    const auto towards = [a](double idle, double targeted) { return idle + (targeted - idle) * a; };
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect()).adjusted(kMergeTrashMargin, kMergeTrashMargin, -kMergeTrashMargin,
                                              -kMergeTrashMargin);
    // The targeted scale is drawn only: the reported frame stays the unscaled one.
    const double scale = towards(1.0, 1.025);
    // Moving the centre to the origin and back makes the bar grow evenly: one 300 wide gains 3.75
    // on each side, which the margin of 30 takes in along with the shadow.
    painter.translate(bar.center());
    painter.scale(scale, scale);
    painter.translate(-bar.center());

    const QColor red(255, 59, 48);
    QColor shadow = red;
    shadow.setAlphaF(float(towards(0.18, 0.36)));
    paintMergeOverlayShadow(painter, bar, 14, shadow, towards(10, 18), QPointF(0, 5));
    QColor fill = red;
    fill.setAlphaF(float(towards(0.78, 0.92)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, 14, 14);
    painter.setPen(QPen(mergeOverlayWhite(towards(0.34, 0.62)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);

    const QRectF circle(bar.left() + 16, bar.center().y() - 21, 42, 42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mergeOverlayWhite(towards(0.16, 0.24)));
    painter.drawEllipse(circle);
    const int icon = 22;
    const QPointF iconAt(circle.center().x() - icon / 2.0, circle.center().y() - icon / 2.0);
    // The outline gives way to the filled symbol as the look moves.
    for (const auto& [symbol, share] : {std::pair{QStringLiteral("trash"), 1 - a}, std::pair{QStringLiteral("trash.fill"), a}}) {
        // At rest one of the two shares is 0, and its symbol isn't rendered at all. Halfway both
        // are drawn at half opacity.
        if (share <= 0.001)
            continue;
        painter.save();
        painter.setOpacity(painter.opacity() * share);
        painter.drawPixmap(iconAt, symbolPixmap(symbol, icon, Qt::white, devicePixelRatioF()));
        painter.restore();
    }

    const QFont headline = designFont(TextStyle::headline, QFont::DemiBold);
    const QFont caption = designFont(TextStyle::caption, QFont::Medium);
    const QFontMetricsF top(headline);
    const QFontMetricsF bottom(caption);
    // Both lines and the gap of 3 are centred as one block on the bar's middle.
    const double textHeight = top.height() + 3 + bottom.height();
    const double x = circle.right() + 12;
    const double y = bar.center().y() - textHeight / 2;
    // The text starts 16 + 42 + 12 = 70 from the bar's left and stops 16 before its right, so a
    // bar 300 wide leaves 214. Longer texts are cut with an ellipsis.
    const double width = bar.right() - 16 - x;
    painter.setFont(headline);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, y, width, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     top.elidedText(L(QStringLiteral("拖动这里删除")), Qt::ElideRight, width));
    painter.setFont(caption);
    painter.setPen(mergeOverlayWhite(0.82));
    painter.drawText(QRectF(x, y + top.height() + 3, width, bottom.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     bottom.elidedText(L(QStringLiteral("拖动到另外一张卡片上合并")), Qt::ElideRight, width));
}

// ---- Bars -------------------------------------------------------------------------------------------------

MergeCapsuleBar::MergeCapsuleBar(double fillOpacity, QWidget* parent) : QWidget(parent), m_fillOpacity(fillOpacity)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    // The outer 22 is room for the shadow, the rest is padding inside the capsule. paintEvent()
    // takes the same 22 off again to find the capsule.
    row->setContentsMargins(kMergeBarMargin + 20, kMergeBarMargin + 12, kMergeBarMargin + 20, kMergeBarMargin + 12);
    row->setSpacing(12);
    // The bar takes its size from its content, so a new message resizes it without further calls.
    // Its position is left to the table.
    row->setSizeConstraint(QLayout::SetFixedSize);
}

void MergeCapsuleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kMergeBarMargin, kMergeBarMargin, -kMergeBarMargin, -kMergeBarMargin);
    const double radius = capsule.height() / 2;
    // The shadow reaches 16 * 0.7 = 11.2 out and 6 further down, about 17 in all, and so stays
    // within the margin of 22.
    paintMergeOverlayShadow(painter, capsule, radius, QColor::fromRgbF(0, 0, 0, 0.4f), 16, QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(m_fillOpacity)));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(QPen(mergeOverlayWhite(0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

MergePairBar::MergePairBar(MergeGameModel& model, QWidget* table) : MergeCapsuleBar(0.55, table), m_model(model)
{
    // The base constructor has just installed a QHBoxLayout, so the cast holds; changing the
    // layout there would break it here.
    auto* row = static_cast<QHBoxLayout*>(layout());
    m_message = mergeOverlayLabel(QString(), designFont(TextStyle::body, QFont::Medium), mergeOverlayWhite(0.85), this);
    m_merge = new MergeCapsuleButton(L(QStringLiteral("合成这两张")), QStringLiteral("sparkles"), this);
    m_merge->setFill(MergeCapsuleButton::Fill::gold);
    m_merge->setPadding(QSizeF(18, 9));
    m_merge->setBoldText(QFont::Bold);
    m_merge->setForeground(MergePalette::mergeInk, MergePalette::mergeInk);
    m_cancel = new MergeCapsuleButton(L(QStringLiteral("取消")), QString(), this);
    m_cancel->setForeground(mergeOverlayWhite(0.6), mergeOverlayWhite(0.6));
    m_cancel->setPadding(QSizeF(2, 4));
    row->addWidget(m_message);
    row->addWidget(m_merge);
    row->addWidget(m_cancel);
    // Return confirms while the bar is up; the table turns the shortcut on and off with the bar.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), table);
    m_return->setContext(Qt::WindowShortcut);
    m_return->setEnabled(false);
    connect(m_return, &QShortcut::activated, this, [this] { m_model.confirmPairMerge(); });
    connect(m_merge, &QAbstractButton::clicked, this, [this] { m_model.confirmPairMerge(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model.clearSelection(); });
    hide();
}

QString MergePairBar::message() const
{
    return m_model.selectionSharesTag() ? L(QStringLiteral("同标签，天生一对")) : L(QStringLiteral("确定要融合这两张吗？"));
}

void MergePairBar::refresh()
{
    m_message->setText(message());
    // The text and the shortcut are brought in line with the model together. Showing or hiding the
    // bar is not done here, so refresh() belongs with every change of the selection.
    m_return->setEnabled(m_model.isPairBarShown());
}

MergedBanner::MergedBanner(MergeGameModel& model, QWidget* table) : MergeCapsuleBar(0.6, table), m_model(model)
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    auto* seal = new QLabel(this);
    const QFont callout = designFont(TextStyle::body);
    // The seal is as high as a line of the message, so the two match when the font changes.
    const int icon = QFontMetrics(callout).height();
    seal->setPixmap(symbolPixmap(QStringLiteral("checkmark.seal.fill"), icon, QColor::fromRgbF(1.0f, 0.85f, 0.5f),
                                 devicePixelRatioF()));
    m_message = mergeOverlayLabel(QString(), callout, mergeOverlayWhite(0.9), this);
    m_undo = new MergeCapsuleButton(L(QStringLiteral("撤销")), QString(), this);
    m_undo->setBoldText(QFont::Bold);
    const QColor teal = QColor::fromRgbF(0.4f, 0.9f, 0.85f);
    m_undo->setForeground(teal, teal);
    m_undo->setPadding(QSizeF(2, 4));
    row->addWidget(seal);
    row->addWidget(m_message);
    row->addWidget(m_undo);
    // The outcome isn't read here: a refusal shows up through undoRefused the next time refresh()
    // sets the message.
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_model.undoLastMerge(); });
    hide();
}

QString MergedBanner::message() const
{
    return m_model.undoRefused ? L(QStringLiteral("暂时无法撤销合成，请稍后再试。"))
                               : L(QStringLiteral("合成完毕，两张旧便签已并入新便签"));
}

void MergedBanner::refresh()
{
    // The label starts empty, so this has to run before the banner is first shown, and again after
    // an undo was refused.
    m_message->setText(message());
}

} // namespace pinwharf
