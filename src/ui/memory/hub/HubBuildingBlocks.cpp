/*
 * Draws the small parts the memory tab's sections are built from: headings, panels, capsule
 * buttons, agent tiles and memory rows. Shapes are painted by hand in the current scheme's
 * colours, while labels and icons that hold a fixed colour are recoloured when the palette
 * changes. The widgets carry out no action themselves: clicks, keys and menu entries leave as
 * signals for their owner. In a memory row, mouse, keyboard and menu all end in the same open
 * request, and an animated value drives the hover fill.
 */
#include "ui/memory/hub/HubBuildingBlocks.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/KeyboardButtonBehavior.h"
#include "ui/design/WrappedText.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QPalette>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace pinwharf {

// ---- Section header --------------------------------------------------------------------------------------

ContextSectionHeader::ContextSectionHeader(const QString& titleKey, std::optional<QString> subtitleKey,
                                           std::optional<QString> trailingKey, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_title = new QLabel(L(titleKey), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    markAsHeading(m_title);
    row->addWidget(m_title, 0, Qt::AlignBaseline);
    if (subtitleKey) {
        m_subtitle = new QLabel(L(*subtitleKey), this);
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setFont(designFont(TextStyle::caption));
        // Wrapped rather than cut: in some languages the subtitle runs longer than the main column.
        m_subtitle->setWordWrap(true);
        // Ignored keeps the text's preferred width out of the layout, so a long subtitle cannot
        // widen the header. A new policy has height-for-width off and replaces the one word wrap
        // set on the label, so it is turned on again for the wrapped lines to get their height.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        m_subtitle->setSizePolicy(policy);
        m_subtitle->setMinimumWidth(0);
        row->addWidget(m_subtitle, 1, Qt::AlignBaseline);
    }
    // With a subtitle, its stretch of 1 already takes the spare width; without one the spacer has
    // to push the button to the trailing end.
    row->addStretch(m_subtitle ? 0 : 1);
    row->addSpacing(8);
    if (trailingKey) {
        m_trailing = new QPushButton(L(*trailingKey), this);
        m_trailing->setFlat(true);
        m_trailing->setCursor(Qt::PointingHandCursor);
        m_trailing->setFont(designFont(TextStyle::caption, QFont::Medium));
        m_trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_trailing, &QPushButton::clicked, this, &ContextSectionHeader::trailingClicked);
        row->addWidget(m_trailing, 0, Qt::AlignBaseline);
    }
    applyColors();
}

// Writes the scheme's present colours into style sheets as fixed hex values, which do not follow
// the palette, so changeEvent runs it again. HexArgb keeps the alpha of translucent colours.
void ContextSectionHeader::applyColors()
{
    const SchemeColors& c = schemeColors(this);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c.primary.name(QColor::HexArgb)));
    if (m_subtitle)
        m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(c.tertiary.name(QColor::HexArgb)));
    if (m_trailing)
        m_trailing->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }")
                                      .arg(AppColor::appAccent().name(QColor::HexArgb)));
}

void ContextSectionHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

// ---- Panel -----------------------------------------------------------------------------------------------

ContextPanel::ContextPanel(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact)
{
    auto* outer = new QVBoxLayout(this);
    // Two extra pixels below for the shadow, which a widget cannot paint outside itself.
    if (compact)
        outer->setContentsMargins(16, 14, 16, 14 + 2);
    else
        outer->setContentsMargins(20, 18, 20, 18 + 2);
    // Callers fill this inner layout, which stays above the stretch added to the outer one. A
    // widget added to the outer layout would land below the stretch.
    m_layout = new QVBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    outer->addLayout(m_layout);
    // The content stands at the top of a taller panel by a stretch below it, not by aligning the layout: an
    // aligned layout keeps its preferred height, measured for another width than its wrapped text gets, and
    // loses lines. For the same reason the panel is never capped at its preferred height.
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, compact ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

// Redraws the look only when the pixel size, the scale or a colour differs from the last one, and
// otherwise copies the pixmap. The first paint draws it because the pixmap starts out empty. The
// colours are compared on each paint, so no palette handler is needed.
void ContextPanel::paintEvent(QPaintEvent*)
{
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    const SchemeColors& c = schemeColors(this);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The scheme flag belongs to the key because paintLook picks its opacities by it. A further
    // colour used there has to be added here too, or the old picture stays.
    const QList<QRgb> colors{QRgb(dark), c.textBackground.rgba(), c.primary.rgba()};
    if (m_look.size() != pixels || m_look.devicePixelRatio() != dpr || m_lookColors != colors) {
        m_look = QPixmap(pixels);
        // Has to be set before the painter opens, so that paintLook can draw in the widget's own
        // coordinates.
        m_look.setDevicePixelRatio(dpr);
        m_look.fill(Qt::transparent);
        m_lookColors = colors;
        QPainter look(&m_look);
        paintLook(look, dark, c);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_look);
}

void ContextPanel::paintLook(QPainter& p, bool dark, const SchemeColors& c) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // The bottom edge lies 2.5 px up: half a pixel as on the other sides, and the two kept for the
    // shadow. The lowest outline moves down by 3 × 0.7 = 2.1 px and so still ends inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    // A soft shadow: a few widening translucent outlines below the shape.
    for (int i = 1; i <= 3; ++i) {
        p.setPen(Qt::NoPen);
        // The alpha falls with each step: 255 × 0.05 / (i + 1) is cut to 6, 4 and 3 in the light
        // scheme, and the 0.22 of the dark one gives 28, 18 and 14.
        p.setBrush(QColor(0, 0, 0, int(255 * (dark ? 0.22 : 0.05) / (i + 1))));
        p.drawPath(roundedRectPath(shape.translated(0, i * 0.7), kCornerRadius));
    }
    p.setBrush(withOpacity(c.textBackground, dark ? 0.5 : 0.74));
    p.drawPath(roundedRectPath(shape, kCornerRadius));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(c.primary, dark ? 0.1 : 0.07), 0.5));
    p.drawPath(roundedRectPath(shape.adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius));
}

// ---- Action button ---------------------------------------------------------------------------------------

ContextActionButton::ContextActionButton(const QString& titleKey, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(L(titleKey));
    setFont(designFont(TextStyle::body, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Has to agree with paintEvent: 14 px of padding on each side, and 14 + 6 px for icon and gap when
// there is a symbol. A text of 80 px with an icon asks for 80 + 20 + 28 = 128 px. The height is at
// least 34 px and grows once the font is taller than 22 px.
QSize ContextActionButton::sizeHint() const
{
    const int icon = m_symbol.isEmpty() ? 0 : 14 + 6;
    return {fontMetrics().horizontalAdvance(text()) + icon + 28, std::max(34, fontMetrics().height() + 12)};
}

void ContextActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a press dims fill, outline, icon and text together.
    p.setOpacity(currentOpacity());
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(schemeColors(this).regularMaterial);
    p.drawPath(capsulePath(shape));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(AppColor::appAccent(), 0.22), 0.5));
    p.drawPath(capsulePath(shape.adjusted(0.25, 0.25, -0.25, -0.25)));
    QRectF content = QRectF(rect()).adjusted(14, 0, -14, 0);
    if (!m_symbol.isEmpty()) {
        const QPixmap icon = symbolPixmap(m_symbol, 14, AppColor::appAccent(), devicePixelRatioF());
        p.drawPixmap(QPointF(content.left(), (height() - 14) / 2.0), icon);
        content.setLeft(content.left() + 20);
    }
    p.setPen(AppColor::appAccent());
    p.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- Badge -----------------------------------------------------------------------------------------------

AgentBadge::AgentBadge(AgentIdentity identity, int size, QWidget* parent)
    : QWidget(parent), m_identity(std::move(identity)), m_size(size)
{
    setFixedSize(size, size);
    hideFromAccessibility(this);
}

// Scales with the width of the rectangle: at 20 px the corner radius is 6 px and the font size 9
// px. The font stays at 1 px or more, as Qt refuses a pixel size of zero. Save and restore leave
// the caller's painter as it was.
void AgentBadge::paint(QPainter& painter, const QRectF& rect, const AgentIdentity& identity, ColorScheme scheme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(identity.color(scheme));
    painter.drawPath(roundedRectPath(rect, 0.3 * rect.width()));
    QFont font = designFont(TextStyle::body, QFont::Bold);
    font.setPixelSize(std::max(1, int(std::lround(0.45 * rect.width()))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, identity.initial);
    painter.restore();
}

void AgentBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_identity, colorSchemeOf(this));
}

// ---- Memory row ------------------------------------------------------------------------------------------

MemoryRow::MemoryRow(const PersonalMemoryItem& memory, const QString& sourceText, const QString& sourceSymbol,
                     QWidget* parent, Clock* clock)
    : QWidget(parent), m_sourceSymbol(sourceSymbol), m_hover(new AnimatedValue(clock ? *clock : Clock::shared(), 0, this))
{
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainTextToolTip(L(QStringLiteral("查看依据"))));
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kHoverOverhang, 9, kHoverOverhang, 9);
    column->setSpacing(3);
    m_statement = new QLabel(this);
    m_statement->setTextFormat(Qt::PlainText);
    m_statement->setWordWrap(true);
    QFont statementFont = designFont(TextStyle::body);
    statementFont.setPixelSize(14);
    m_statement->setFont(statementFont);
    // The label's own text gets cut to three lines with fixed breaks, so the full statement is
    // kept as a property for resizeEvent to wrap afresh.
    m_statement->setProperty("fullText", memory.statement);
    m_statement->setText(memory.statement);
    column->addWidget(m_statement);
    auto* sourceRow = new QHBoxLayout();
    sourceRow->setSpacing(5);
    m_sourceIcon = new QLabel(this);
    hideFromAccessibility(m_sourceIcon);
    m_source = new QLabel(sourceText, this);
    m_source->setTextFormat(Qt::PlainText);
    m_source->setFont(designFont(TextStyle::caption));
    sourceRow->addWidget(m_sourceIcon);
    sourceRow->addWidget(m_source);
    sourceRow->addStretch(1);
    column->addLayout(sourceRow);
    setAccessibleName(memory.statement);
    // The keyboard raises the same signal and builds the same menu as the mouse. The menu deletes
    // itself on close; as a child of the row it would otherwise stay alive until the row goes, one
    // more for each opening.
    m_keyboard = new KeyboardButtonBehavior(
        *this, [this] { Q_EMIT openRequested(); },
        [this](const QPoint& at) {
            QMenu* menu = makeContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
    applyColors();
}

void MemoryRow::applyColors()
{
    const SchemeColors& c = schemeColors(this);
    // Colours through the palette: a style sheet per label makes every paint of the rows go through the style
    // sheet engine, too slow for the frames of the list motion.
    for (const auto& [label, color] : {std::pair{m_statement, c.primary}, std::pair{m_source, c.tertiary}}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    m_sourceIcon->setPixmap(symbolPixmap(m_sourceSymbol, 10, c.tertiary, devicePixelRatioF()));
}

void MemoryRow::paintEvent(QPaintEvent*)
{
    const bool ring = m_keyboard->showsFocusRing() && hasFocus();
    const double hover = hoverAmount();
    if (hover <= 0 && !ring)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(schemeColors(this).primary, 0.045 * hover));
        p.drawPath(roundedRectPath(QRectF(rect()), 8));
    }
    if (ring)
        paintKeyboardFocusRing(p, QRectF(rect()), 8);
}

void MemoryRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = m_statement->contentsRect().width();
    // Wraps from the stored statement, not from the label, whose text may have lost its end: a row
    // made wider again gets its words back. The layout has already placed the label when this
    // handler runs, so the width is the new one.
    m_statement->setText(
        wrappedTextLines(m_statement->property("fullText").toString(), m_statement->font(), width, 3).join(QLatin1Char('\n')));
}

// Clamped so that a motion running past its target cannot push the fill beyond its 0.045 opacity
// or below zero.
double MemoryRow::hoverAmount() const
{
    return std::clamp(m_hover->value(), 0.0, 1.0);
}

void MemoryRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    m_hover->setTarget(1, MotionPreset::hover(DesignEnvironment::reduceMotion()));
    QWidget::enterEvent(event);
}

void MemoryRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_hover->setTarget(0, MotionPreset::hover(DesignEnvironment::reduceMotion()));
    QWidget::leaveEvent(event);
}

// Opens on release, and only inside the row, so a press dragged off is dropped. The event still
// goes to the base class afterwards, so a receiver of openRequested must not delete the row on the
// spot.
void MemoryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT openRequested();
    QWidget::mouseReleaseEvent(event);
}

// Returns a menu that is not yet shown and belongs to the row; the caller sets it to delete itself
// and opens it. Icon colours are taken now, so a menu made for each opening follows the scheme.
QMenu* MemoryRow::makeContextMenu()
{
    auto* menu = new QMenu(this);
    const QColor iconColor = schemeColors(this).secondary;
    QAction* open = menu->addAction(symbolIcon(QStringLiteral("text.magnifyingglass"), iconColor), L(QStringLiteral("查看依据")));
    connect(open, &QAction::triggered, this, &MemoryRow::openRequested);
    menu->addSeparator();
    QAction* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), schemeColors(this).red), L(QStringLiteral("删除")));
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, &MemoryRow::deleteRequested);
    return menu;
}

void MemoryRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MemoryRow::changeEvent(QEvent* event)
{
    // Recolouring changes the labels' palettes and not the row's own, so it does not set off this
    // handler again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

} // namespace pinwharf
