/*
 * Paints one clipboard item as a card and turns mouse, menu and assistive input into callbacks.
 * The card itself paints the fill, the text or file preview and the footer; a child thumbnail
 * shows an image, and a mouse-transparent overlay adds border and selection badge. Hover and
 * selection setters ignore unchanged values, then refresh the action bar, hover scale and overlay
 * together. Copying, deleting, previewing and toggling go out through Actions, where an unset
 * callback is skipped. The clock drives the symbol swaps, the end of the copy confirmation and the
 * age text.
 */
#include "ui/station/ClipboardItemCard.h"

#include "capture/ClipboardItemDrag.h"
#include "platform/AppLanguage.h"
#include "ui/design/AtSpiLocalizedActionNames.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/RelativeTime.h"
#include "ui/design/ScaleEffect.h"
#include "ui/design/WrappedText.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/station/ClipboardImageThumbnail.h"
#include "ui/design/SymbolSwap.h"

#include <QtCore/QMimeData>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <utility>

namespace pinwharf {

// The first match wins, on the lower-cased type. A type such as "application/vnd.ms-excel" gives
// "tablecells"; a missing type becomes an empty string and ends at the plain "doc".
QString fileSymbolName(const ClipboardHistoryItem& item)
{
    const QString type = item.fileContentType.value_or(QString()).toLower();
    if (type.startsWith(u"audio/"))
        return QStringLiteral("waveform");
    if (type == u"application/pdf")
        return QStringLiteral("doc.richtext");
    if (type.contains(u"spreadsheet") || type.contains(u"excel"))
        return QStringLiteral("tablecells");
    if (type.startsWith(u"video/"))
        return QStringLiteral("film");
    if (type.contains(u"zip") || type.contains(u"archive"))
        return QStringLiteral("doc.zipper");
    return QStringLiteral("doc");
}

ClipboardKindLook clipboardKindLook(const ClipboardHistoryItem& item, const QWidget* widget)
{
    const SchemeColors& colors = schemeColors(widget);
    switch (item.kind) {
    case ClipboardPayloadKind::text:
        return {QStringLiteral("text.alignleft"), AppColor::appAccent(), L(QStringLiteral("文字"))};
    case ClipboardPayloadKind::image:
        return {QStringLiteral("photo"), colors.indigo, L(QStringLiteral("图片"))};
    case ClipboardPayloadKind::file:
        return {fileSymbolName(item), colors.orange, L(QStringLiteral("文件"))};
    }
    // Reached only by a kind value outside the enumerators above; the look is then empty.
    return {};
}

namespace {

/// The capsule behind the hover buttons.
class StationCardActionBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        WharfGlassControlBackground{}.paint(p, capsulePath(QRectF(rect())), this);
    }
};

/// The border and the selection badge, drawn above the card's picture.
class StationCardOverlay : public QWidget {
public:
    explicit StationCardOverlay(ClipboardItemCard* card) : QWidget(card), m_card(card)
    {
        // The overlay spans the whole card, so without this it would take the presses meant for
        // the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_card->paintOverlay(p);
    }

private:
    ClipboardItemCard* m_card;
};

/// The card for assistive technologies: selectable in selection mode, with a named copy action.
class StationCardAccessible : public QAccessibleWidget {
public:
    explicit StationCardAccessible(ClipboardItemCard* card) : QAccessibleWidget(card), m_card(card) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The selection bits are reported only in selection mode; otherwise the base state stands
        // unchanged.
        if (m_card->isSelecting()) {
            state.selectable = true;
            state.selected = m_card->isSelected();
        }
        return state;
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << stationCardCopyActionName();
    }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == stationCardCopyActionName())
            return L(QStringLiteral("把这一项复制到剪贴板"));
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override
    {
        if (name == stationCardCopyActionName())
            m_card->copyWithFeedback();
        else
            QAccessibleWidget::doAction(name);
    }

    // The localized text also serves as the action's identifier. The three overrides above go
    // through this one function, so the name they offer is the name they recognise.
    static QString stationCardCopyActionName() { return L(QStringLiteral("复制")); }

private:
    ClipboardItemCard* m_card;
};

QAccessibleInterface* stationCardAccessibleFactory(const QString&, QObject* object)
{
    // The factory is asked about objects of other classes too; null leaves those to Qt's other
    // factories.
    if (auto* card = qobject_cast<ClipboardItemCard*>(object))
        return new StationCardAccessible(card);
    return nullptr;
}

QFont stationCardFont(qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = designFont(TextStyle::body, weight);
    // Replaces the size of the design font with a fixed pixel size; a fraction is cut off.
    font.setPixelSize(int(pixels));
    return font;
}

} // namespace

ClipboardItemCard::ClipboardItemCard(ClipboardHistoryItem item, Actions actions, Clock& clock, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_actions(std::move(actions)), m_clock(clock)
{
    setFixedHeight(kHeight);
    setMinimumWidth(120);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    m_overlay = new StationCardOverlay(this);
    // Both swaps begin at 1, the settled value, at which updateCopyIcon sets the plain icon
    // instead of a blend.
    m_copySwap = std::make_unique<AnimatedValue>(clock, 1);
    m_badgeSwap = std::make_unique<AnimatedValue>(clock, 1);
    connect(m_copySwap.get(), &AnimatedValue::valueChanged, this, &ClipboardItemCard::updateCopyIcon);
    // The badge is painted by the overlay, so a swap step repaints that widget and not the card.
    connect(m_badgeSwap.get(), &AnimatedValue::valueChanged, m_overlay, qOverload<>(&QWidget::update));
    // The bar belongs to no layout of the card; updateOverlay sizes and places it by hand. Its own
    // row layout only arranges the two buttons.
    m_actionBar = new StationCardActionBar(this);
    auto* row = new QHBoxLayout(m_actionBar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto makeButton = [&](const QString& help, const QString& accessible) {
        auto* button = new QToolButton(m_actionBar);
        button->setAutoRaise(true);
        button->setFixedSize(26, 24);
        button->setIconSize(QSize(14, 14));
        button->setToolTip(plainTextToolTip(L(help)));
        button->setAccessibleName(L(accessible));
        row->addWidget(button);
        return button;
    };
    m_copyButton = makeButton(QStringLiteral("复制"), QStringLiteral("复制此项"));
    m_deleteButton = makeButton(QStringLiteral("删除"), QStringLiteral("删除此项"));
    connect(m_copyButton, &QToolButton::clicked, this, &ClipboardItemCard::copyWithFeedback);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    m_actionBar->adjustSize();
    m_actionBarFade = std::make_unique<FadeMotion>(m_actionBar, &hoverMotion);
    m_actionBar->hide();

    m_scaleEffect = new ScaleEffect(this);
    setGraphicsEffect(m_scaleEffect);
    m_hoverAnimation = new QVariantAnimation(this);
    // Each step stores the progress, so a reversed hover can start from where the last one stood.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toDouble();
        m_scaleEffect->setScale(currentScale());
    });
    // A static initialiser runs once per process, so the factory is installed with the first card
    // and not again for later ones. The comma expression only supplies a value to store.
    static const bool accessibleInstalled =
        (QAccessible::installFactory(&stationCardAccessibleFactory), serveLocalizedActionNames(), true);
    Q_UNUSED(accessibleInstalled);

    auto* copyAction = new QAction(L(QStringLiteral("复制")), this);
    connect(copyAction, &QAction::triggered, this, &ClipboardItemCard::copyWithFeedback);
    addAction(copyAction);

    // Must come last: it calls updateOverlay and updateCopyIcon, which use the overlay, the bar's
    // fade, the buttons and the copy swap created above.
    rebuildContent();
}

ClipboardItemCard::~ClipboardItemCard()
{
    // The fade's animation belongs to the action bar, which the widget tree deletes after this body.
    m_actionBarFade.reset();
    m_copySwap.reset();
    m_badgeSwap.reset();
}

// An equal item costs nothing. When one image replaces another, the thumbnail widget is kept and
// told to load the new item; text and file cards have no thumbnail and are rebuilt on each change.
void ClipboardItemCard::setItem(const ClipboardHistoryItem& item)
{
    if (item == m_item)
        return;
    const bool sameKind = item.kind == m_item.kind;
    m_item = item;
    if (sameKind && m_thumbnail)
        m_thumbnail->setItem(item);
    else
        rebuildContent();
    update();
}

void ClipboardItemCard::rebuildContent()
{
    delete m_thumbnail;
    m_thumbnail = nullptr;
    if (m_item.kind == ClipboardPayloadKind::image) {
        m_thumbnail = new ClipboardImageThumbnail(m_item, kThumbnailSide, this);
        // Puts the thumbnail at the bottom of the child stack, below the overlay's border and the
        // hover buttons.
        m_thumbnail->lower();
        placeThumbnail();
    }
    setToolTip(plainTextToolTip(L(m_item.kind == ClipboardPayloadKind::image
                                      ? QStringLiteral("双击查看大图，也可以拖到别的 App")
                                      : QStringLiteral("可以直接拖到别的 App"))));
    // Starts with the kind's label and adds the text or the file name when there is one, as in
    // "图片: a.png".
    QString name = clipboardKindLook(m_item, this).label;
    if (m_item.kind == ClipboardPayloadKind::text && m_item.text)
        name += QStringLiteral(": ") + *m_item.text;
    else if (m_item.fileName)
        name += QStringLiteral(": ") + *m_item.fileName;
    setAccessibleName(name);
    updateOverlay();
    updateCopyIcon();
}

// Centres the thumbnail over the area above the footer, where it may overhang: a side of 200 over
// an area of 160 by 100 would start at (-20, -50). The clip then cuts it to the visible part of
// the card.
void ClipboardItemCard::placeThumbnail()
{
    if (!m_thumbnail)
        return;
    const QRectF area(0, 0, width(), height() - kFooterHeight);
    const QPointF origin = area.center() - QPointF(kThumbnailSide / 2, kThumbnailSide / 2);
    m_thumbnail->move(origin.toPoint());
    QPainterPath card = roundedRectPath(QRectF(rect()), kCornerRadius);
    QPainterPath areaPath;
    areaPath.addRect(area);
    // The shape is built in card coordinates, while the thumbnail expects its own, so it is
    // shifted back by the thumbnail's position. Moving the thumbnail must therefore come first.
    m_thumbnail->setClipShape(card.intersected(areaPath).translated(-QPointF(m_thumbnail->pos())));
}

void ClipboardItemCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Overlay, thumbnail and action bar are placed by hand, so each has to follow a new size here.
    m_overlay->setGeometry(rect());
    placeThumbnail();
    updateOverlay();
}

// Selection mode hides the action bar and undoes the hover scale even with the pointer still on
// the card. m_hovering is left alone, so both return on leaving the mode if the pointer is still
// there.
void ClipboardItemCard::setSelecting(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    updateOverlay();
    animateHover();
    update();
    m_overlay->update();
    // The event names which state bits may have changed, not their new values; those are read
    // through StationCardAccessible::state.
    QAccessibleStateChangeEvent event(this, [] {
        QAccessible::State changed;
        changed.selectable = true;
        changed.selected = true;
        return changed;
    }());
    QAccessible::updateAccessibility(&event);
}

void ClipboardItemCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (m_selecting) {
        // Setting 0 without motion and then 1 with the press motion replays the swap from its
        // start. Outside selection mode no badge is painted, so the swap is left at rest.
        m_badgeSwap->setTarget(0, Motion::none());
        m_badgeSwap->setTarget(1, MotionPreset::press(DesignEnvironment::reduceMotion()));
    }
    m_overlay->update();
    QAccessibleStateChangeEvent event(this, [] {
        QAccessible::State changed;
        changed.selected = true;
        return changed;
    }());
    QAccessible::updateAccessibility(&event);
}

void ClipboardItemCard::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    updateOverlay();
    animateHover();
    m_overlay->update();
    // Emitted last and only for a real change, so listeners find the card's own hover state
    // already updated.
    Q_EMIT hoverChanged(hovering);
}

void ClipboardItemCard::updateOverlay()
{
    const bool showsBar = !m_selecting && m_hovering;
    // The stacking order matters: the overlay goes above the thumbnail, then a showing bar goes
    // above the overlay. Otherwise the border would be painted over the buttons.
    m_overlay->raise();
    m_actionBar->adjustSize();
    // Keeps 8 points to the right and top edges. The bar is 4 + 26 + 2 + 26 + 4 = 62 wide, so on a
    // 240 wide card it starts at 240 - 8 - 62 = 170.
    m_actionBar->move(width() - 8 - m_actionBar->width(), 8);
    m_actionBarFade->setShown(showsBar);
    if (showsBar)
        m_actionBar->raise();
}

// A running animation is judged by its end value and a stopped one by the current progress, so
// repeated calls do not restart a motion already heading the right way. If the pointer leaves at
// progress 0.4, the way back starts at 0.4 and the scale does not jump.
void ClipboardItemCard::animateHover()
{
    const double target = m_hovering && !m_selecting ? 1.0 : 0.0;
    if (m_hoverAnimation->state() == QAbstractAnimation::Running
            ? m_hoverAnimation->endValue().toDouble() == target
            : m_hoverProgress == target)
        return;
    restartAnimation(*m_hoverAnimation, m_hoverProgress, target, hoverMotion());
}

// Multiplies the entrance scale by the hover scale, so the two animations can overlap. If
// kHoverScale were 1.02, half the hover progress would give a factor of 1.01. Reduced motion drops
// only the hover factor here.
qreal ClipboardItemCard::currentScale() const
{
    const qreal entrance = kEntranceScale + (1 - kEntranceScale) * m_entrance;
    if (DesignEnvironment::reduceMotion())
        return entrance;
    return entrance * (1 + (kHoverScale - 1) * m_hoverProgress);
}

void ClipboardItemCard::playEntrance()
{
    // The animation is created on first use and then reused, so its handler is connected just
    // once. Calling again during a run stops it and starts over from 0.
    if (!m_entranceAnimation) {
        m_entranceAnimation = new QVariantAnimation(this);
        connect(m_entranceAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_entrance = value.toDouble();
            m_scaleEffect->setScale(currentScale());
            m_scaleEffect->setOpacity(m_entrance);
        });
    }
    const MotionCurve curve = listMotion();
    m_entranceAnimation->stop();
    m_entranceAnimation->setStartValue(0.0);
    m_entranceAnimation->setEndValue(1.0);
    m_entranceAnimation->setDuration(curve.durationMs);
    m_entranceAnimation->setEasingCurve(QEasingCurve::Type(curve.easing));
    m_entranceAnimation->start();
}

qreal ClipboardItemCard::actionBarOpacity() const { return m_actionBarFade->progress(); }

double ClipboardItemCard::copySymbolSwap() const
{
    return m_copySwap->value();
}

double ClipboardItemCard::badgeSymbolSwap() const
{
    return m_badgeSwap->value();
}

void ClipboardItemCard::updateCopyIcon()
{
    const SchemeColors& colors = schemeColors(this);
    const std::pair<QString, QColor> check{QStringLiteral("checkmark"), colors.green};
    const std::pair<QString, QColor> copy{QStringLiteral("doc.on.doc"), colors.primary};
    // m_didCopy names the symbol that is arriving; the other one is leaving. The same swap value
    // thus serves both directions, from copy to check mark and back.
    const auto& [now, nowColor] = m_didCopy ? check : copy;
    const auto& [before, beforeColor] = m_didCopy ? copy : check;
    const double swap = m_copySwap->value();
    // A settled swap gets a regular icon. In between, each step of the swap sets a newly blended
    // pixmap at the button's icon height and the screen's pixel ratio.
    if (swap >= 1)
        m_copyButton->setIcon(symbolIcon(now, nowColor));
    else
        m_copyButton->setIcon(QIcon(symbolSwapPixmap(before, beforeColor, now, nowColor, m_copyButton->iconSize().height(),
                                                     swap, devicePixelRatioF())));
    m_deleteButton->setIcon(symbolIcon(QStringLiteral("trash"), colors.secondary));
}

// Restarts the swap from 0; which way it reads depends on m_didCopy, so callers change that flag
// and then call updateCopyIcon.
void ClipboardItemCard::swapCopySymbol()
{
    m_copySwap->setTarget(0, Motion::none());
    m_copySwap->setTarget(1, MotionPreset::press(DesignEnvironment::reduceMotion()));
}

// Shared by the hover button, the context menu, the widget's action and the accessible action. A
// second copy while the check mark is showing calls onCopy again and extends the confirmation, but
// does not replay the swap.
void ClipboardItemCard::copyWithFeedback()
{
    if (m_actions.onCopy)
        m_actions.onCopy();
    if (!m_didCopy)
        swapCopySymbol();
    m_didCopy = true;
    updateCopyIcon();
    // Drops the pending reset, so an earlier copy cannot end the confirmation of this one too
    // soon.
    m_copyReset.cancel();
    m_copyReset = m_clock.schedule(kCopyConfirmationSeconds, this, [this] {
        swapCopySymbol();
        m_didCopy = false;
        updateCopyIcon();
    });
}

QMenu* ClipboardItemCard::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const SchemeColors& colors = schemeColors(this);
    menu->addAction(symbolIcon(QStringLiteral("doc.on.doc"), colors.primary), L(QStringLiteral("复制")), this,
                    &ClipboardItemCard::copyWithFeedback);
    // Only image cards offer the large view in the menu.
    if (m_item.kind == ClipboardPayloadKind::image) {
        menu->addAction(symbolIcon(QStringLiteral("arrow.up.left.and.arrow.down.right"), colors.primary),
                        L(QStringLiteral("查看大图")), this, [this] {
                            if (m_actions.onPreview)
                                m_actions.onPreview();
                        });
    }
    menu->addSeparator();
    menu->addAction(symbolIcon(QStringLiteral("trash"), colors.red), L(QStringLiteral("删除")), this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    return menu;
}

void ClipboardItemCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup returns at once, so the menu has to delete itself on closing; otherwise each opening
    // would leave one more child on the card.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ClipboardItemCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ClipboardItemCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ClipboardItemCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPosition = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void ClipboardItemCard::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs a left press that began on this card, dragging enabled and no selection mode.
    if (!m_pressed || !m_dragEnabled || m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements still count as a click. With a start distance of 10, a move of 6 across and
    // 5 down measures 11 and starts the drag.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which does not return until the drag ends, so a later release is not
    // taken for a click.
    m_pressed = false;
    std::unique_ptr<QMimeData> data = makeItemProvider(m_item);
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release from the unique pointer.
    drag->setMimeData(data.release());
    // The drag picture is a snapshot of the card, scaled to the card's width but at most 220: a
    // 400 wide card gives 220, a 180 wide one stays at 180.
    drag->setPixmap(grab().scaledToWidth(std::min(width(), 220), Qt::SmoothTransformation));
    drag->exec(Qt::CopyAction);
}

void ClipboardItemCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the flag is cleared. In selection mode no drag starts, so a press that wanders
    // before its release still toggles.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (click && m_selecting && m_actions.onToggleSelection)
        m_actions.onToggleSelection();
    QWidget::mouseReleaseEvent(event);
}

// The base handler is not called, because it would forward to mousePressEvent and set m_pressed
// again. A double click in selection mode therefore toggles once, on the first release. The item's
// kind is not tested, so onPreview can be called for text and file cards too.
void ClipboardItemCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_selecting && m_actions.onPreview)
        m_actions.onPreview();
}

QColor ClipboardItemCard::fillColor() const
{
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    return withOpacity(schemeColors(this).textBackground, dark ? 0.60 : 0.86);
}

QStringList ClipboardItemCard::previewTextLines() const
{
    QFont font = stationCardFont(14);
    // The 28 is the 14 point margin on both sides, and the width never falls below 1. At most five
    // lines come back; the font must match the one in paintTextPreview, or the breaks would not
    // fit.
    return wrappedTextLines(m_item.text.value_or(QString()), font, std::max(1, width() - 28), 5);
}

QString ClipboardItemCard::fileTitle() const
{
    return m_item.fileName ? *m_item.fileName : L(QStringLiteral("文件"));
}

// Only images show their name in the footer, since a file card already has it in the preview. The
// width is for the name alone, without the leading "· ", and a negative one counts as 0.
QString ClipboardItemCard::footerNameText(qreal width) const
{
    if (m_item.kind != ClipboardPayloadKind::image || !m_item.fileName)
        return {};
    const QFontMetricsF metrics(designFont(TextStyle::caption));
    return QStringLiteral("· ") + metrics.elidedText(*m_item.fileName, Qt::ElideMiddle, std::max<qreal>(0, width));
}

QString ClipboardItemCard::ageText() const
{
    // Worked out against the clock at each call, so the footer's age moves on only when the card
    // is repainted.
    return formatRelativeTime(m_item.createdAt, m_clock.now());
}

void ClipboardItemCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    const QRectF bounds(rect());
    const QPainterPath shape = roundedRectPath(bounds, kCornerRadius);
    p.fillPath(shape, fillColor());

    p.save();
    // Keeps the preview and footer inside the rounded corners.
    p.setClipPath(shape);
    const QRectF area(0, 0, bounds.width(), bounds.height() - kFooterHeight);
    const QRectF footer(0, area.bottom(), bounds.width(), kFooterHeight);
    // Nothing is painted here for an image, whose area is covered by the child thumbnail; it also
    // goes without the dividing line below.
    if (m_item.kind == ClipboardPayloadKind::text)
        paintTextPreview(p, area);
    else if (m_item.kind == ClipboardPayloadKind::file)
        paintFilePreview(p, area);
    if (m_item.kind != ClipboardPayloadKind::image)
        p.fillRect(QRectF(14, footer.top(), bounds.width() - 28, 1), withOpacity(colors.primary, 0.06));
    paintFooter(p, footer);
    p.restore();
}

void ClipboardItemCard::paintOverlay(QPainter& p) const
{
    const SchemeColors& colors = schemeColors(this);
    const QRectF bounds(rect());
    if (m_selected) {
        p.setPen(QPen(AppColor::appAccent(), 2));
        // A stroke straddles its path, so the 2 point pen is inset by 1 to stay within the widget,
        // and the radius shrinks by the same amount. The thin border below follows the same rule:
        // 0.75 wide, inset by 0.375.
        p.drawPath(roundedRectPath(bounds.adjusted(1, 1, -1, -1), kCornerRadius - 1));
    } else {
        p.setPen(QPen(withOpacity(colors.primary, m_hovering ? 0.14 : 0.07), 0.75));
        p.drawPath(roundedRectPath(bounds.adjusted(0.375, 0.375, -0.375, -0.375), kCornerRadius));
    }
    if (m_selecting)
        paintBadge(p);
}

void ClipboardItemCard::paintTextPreview(QPainter& p, const QRectF& area) const
{
    const QFont font = stationCardFont(14);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(schemeColors(this).primary);
    qreal y = area.top() + 14;
    for (const QString& line : previewTextLines()) {
        // drawText takes a baseline, so the ascent is added to the top of the line. Lines are one
        // font height plus 3 apart.
        p.drawText(QPointF(area.left() + 14, y + metrics.ascent()), line);
        y += metrics.height() + 3;
    }
}

void ClipboardItemCard::paintFilePreview(QPainter& p, const QRectF& area) const
{
    const SchemeColors& colors = schemeColors(this);
    const ClipboardKindLook look = clipboardKindLook(m_item, this);
    const QRectF inner = area.adjusted(14, 14, -14, -14);
    const QRectF tile(inner.left(), inner.center().y() - 24, 48, 48);
    p.fillPath(roundedRectPath(tile, 12), withOpacity(look.tint, 0.12));
    // Half of the 22 point symbol is 11, which centres it in the 48 point tile.
    p.drawPixmap(QPointF(tile.center().x() - 11, tile.center().y() - 11),
                 symbolPixmap(look.symbol, 22, look.tint, devicePixelRatioF()));

    const qreal textLeft = tile.right() + 12;
    const qreal textWidth = std::max<qreal>(1, inner.right() - textLeft);
    const QFont nameFont = designFont(TextStyle::subheadline, QFont::Medium);
    const QStringList nameLines = wrappedTextLines(fileTitle(), nameFont, textWidth, 2);
    const QFontMetricsF nameMetrics(nameFont);
    const QFont typeFont = designFont(TextStyle::caption);
    const QFontMetricsF typeMetrics(typeFont);
    qreal blockHeight = nameLines.size() * nameMetrics.height();
    if (m_item.fileContentType)
        blockHeight += 3 + typeMetrics.height();
    // Centres name and type as one block beside the tile. Two name lines of 16 and a type line of
    // 13 make 32 + 3 + 13 = 48, so the block starts 24 above the centre. The drawing below must
    // use the same heights and gap.
    qreal y = inner.center().y() - blockHeight / 2;
    p.setFont(nameFont);
    p.setPen(colors.primary);
    for (const QString& line : nameLines) {
        p.drawText(QPointF(textLeft, y + nameMetrics.ascent()), line);
        y += nameMetrics.height();
    }
    if (m_item.fileContentType) {
        y += 3;
        p.setFont(typeFont);
        p.setPen(colors.tertiary);
        p.drawText(QPointF(textLeft, y + typeMetrics.ascent()),
                   typeMetrics.elidedText(*m_item.fileContentType, Qt::ElideRight, textWidth));
    }
}

void ClipboardItemCard::paintFooter(QPainter& p, const QRectF& footer) const
{
    const SchemeColors& colors = schemeColors(this);
    const ClipboardKindLook look = clipboardKindLook(m_item, this);
    const QFont font = designFont(TextStyle::caption);
    const QFontMetricsF metrics(font);
    // Centres the text by its ascent and descent. With 11 and 3 the baseline lies 4 below the
    // centre, and the text reaches 7 above and 7 below it.
    const qreal baseline = footer.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    qreal x = footer.left() + 14;
    const qreal right = footer.right() - 14;

    p.drawPixmap(QPointF(x, footer.center().y() - 5), symbolPixmap(look.symbol, 10, look.tint, devicePixelRatioF()));
    x += 10 + 6;
    p.setFont(font);
    p.setPen(colors.secondary);
    p.drawText(QPointF(x, baseline), look.label);
    x += metrics.horizontalAdvance(look.label) + 6;

    const QString age = ageText();
    const qreal ageWidth = metrics.horizontalAdvance(age);
    // The name gets what is left between label and age, less a gap of 6 and the "· " prefix. On a
    // 240 wide card right is 226; with an age 40 wide, x at 70 and a prefix of 6, that leaves 226
    // - 40 - 6 - 70 - 6 = 104.
    const QString name = footerNameText(right - ageWidth - 6 - x - metrics.horizontalAdvance(QStringLiteral("· ")));
    if (!name.isEmpty())
        p.drawText(QPointF(x, baseline), name);
    p.setPen(colors.tertiary);
    p.drawText(QPointF(right - ageWidth, baseline), age);
}

void ClipboardItemCard::paintBadge(QPainter& p) const
{
    const SchemeColors& colors = schemeColors(this);
    // An 18 point square, 10 from the top and right edges: on a 240 wide card it starts at x =
    // 212.
    const QRectF frame(width() - 10 - 18, 10, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.textBackground);
    // The disc gives the badge a backing over the picture; it is inset by 2 so that it stays
    // within the symbol's outline.
    p.drawEllipse(frame.adjusted(2, 2, -2, -2));
    const std::pair<QString, QColor> selected{QStringLiteral("checkmark.circle.fill"), AppColor::appAccent()};
    const std::pair<QString, QColor> open{QStringLiteral("circle"), colors.secondary};
    // As with the copy icon, the flag gives the arriving symbol and the other one is blended out.
    const auto& [now, nowColor] = m_selected ? selected : open;
    const auto& [before, beforeColor] = m_selected ? open : selected;
    p.drawPixmap(frame.topLeft(), symbolSwapPixmap(before, beforeColor, now, nowColor, 18, m_badgeSwap->value(),
                                                   devicePixelRatioF()));
}

} // namespace pinwharf
