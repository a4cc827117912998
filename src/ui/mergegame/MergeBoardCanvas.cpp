/*
 * Paints the merge game's board: empty slots first, then the cards from the lowest to the highest.
 * Each card is rendered flat into a cached sprite and then placed with the transform and opacity
 * of its pose, so most frames of an animation only move finished pixmaps. The model says what lies
 * where, while m_drawn holds the animated values of the moment; a card in motion takes its look
 * from there, and one at rest from its flags. Missing thumbnails are requested during painting,
 * and their arrival triggers a repaint.
 */
#include "ui/mergegame/MergeBoardCanvas.h"

#include "ui/design/Icons.h"
#include "ui/mergegame/MergeCardVisuals.h"
#include "ui/mergegame/MergeGameModel.h"
#include "ui/mergegame/MergeGameScreenshot.h"
#include "ui/images/NoteThumbnailProvider.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

/// A soft shadow from a few widening translucent outlines; a blur per card and frame would cost too much.
void paintMergeCardShadow(QPainter& painter, const QRectF& rect, const MergeCardLook& look)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const int layers = 4;
    QColor c = look.shadowColor;
    const double alpha = c.alphaF() / layers * 0.9;
    // Runs from the widest and faintest outline to the narrowest and strongest, and the overlaps
    // add up towards the card. A shadow radius of 10 gives spreads of 6, 4.5, 3 and 1.5, at a
    // quarter, a half, three quarters and all of alpha.
    for (int i = layers; i >= 1; --i) {
        const double spread = look.shadowRadius * i / layers * 0.6;
        c.setAlphaF(float(alpha * (1.0 - double(i - 1) / layers)));
        painter.setBrush(c);
        const QRectF r = rect.translated(look.shadowOffset).adjusted(-spread, -spread, spread, spread);
        painter.drawRoundedRect(r, 12 + spread, 12 + spread);
    }
    painter.restore();
}

// Leaves its brush and pen set on the painter, so callers wrap it in save and restore.
void paintMergeCircleBadge(QPainter& painter, const QRectF& rect, double strokeAlpha, double strokeWidth)
{
    painter.setBrush(MergePalette::mergeGoldGradient(rect));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(strokeAlpha)), strokeWidth));
    painter.drawEllipse(rect);
}

const QPixmap& mergeSymbol(const QString& name, int size, const QColor& color, qreal ratio)
{
    // Shared by all canvases and never emptied here; the key names everything that changes the
    // pixels. The returned reference should be used at once, since a later insertion can move the
    // stored pixmaps.
    static QHash<QString, QPixmap> symbols;
    const QString key = name + u'|' + QString::number(size) + u'|' + color.name(QColor::HexArgb) + u'|'
        + QString::number(ratio);
    auto found = symbols.find(key);
    if (found == symbols.end())
        found = symbols.insert(key, symbolPixmap(name, size, color, ratio));
    return found.value();
}

} // namespace

MergeBoardCanvas::MergeBoardCanvas(MergeGameModel& model, QWidget* table) : QWidget(table), m_model(model)
{
    // Mouse events pass through to the table beneath, which leaves this widget purely for drawing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&NoteThumbnailProvider::shared(), &NoteThumbnailProvider::thumbnailReady, this,
            [this](const QString& key) {
                // The provider is shared, so keys this canvas never asked for are ignored and
                // cause no repaint.
                if (m_requestedImages.contains(key))
                    update();
            });
}

QList<int> MergeBoardCanvas::drawingOrder() const
{
    QList<int> order;
    for (int i = 0; i < MergeGameModel::kSlotCount; ++i)
        order.append(i);
    // Slots are compared by slot height first and by card height on a tie. The stable sort leaves
    // full ties in slot order, so overlapping cards do not swap places between frames.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const int za = mergeSlotZIndex(m_model, a, m_drawn.dealProgress[size_t(a)]);
        const int zb = mergeSlotZIndex(m_model, b, m_drawn.dealProgress[size_t(b)]);
        if (za != zb)
            return za < zb;
        return mergeCardZIndex(m_model, a, m_drawn.dealProgress[size_t(a)])
            < mergeCardZIndex(m_model, b, m_drawn.dealProgress[size_t(b)]);
    });
    return order;
}

void MergeBoardCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBoard(painter);
}

void MergeBoardCanvas::paintBoard(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Empty slots lie under every card.
    std::array<std::optional<NoteRecord>, MergeGameModel::kSlotCount> notes;
    for (int i = 0; i < MergeGameModel::kSlotCount; ++i) {
        // Each note is looked up once and kept, so the empty-slot pass and the card pass cannot
        // disagree about a slot within one frame.
        notes[size_t(i)] = m_model.cardNote(m_model.boardIDs[size_t(i)]);
        if (!notes[size_t(i)])
            paintMergeEmptySlot(painter, m_geometry.slotRect(i));
    }
    for (int slot : drawingOrder())
        if (notes[size_t(slot)])
            paintCard(painter, slot, *notes[size_t(slot)]);
}

// Returns a null pixmap when the note has no image or its thumbnail has not arrived; the card is
// then painted without it.
QPixmap MergeBoardCanvas::cardImage(const NoteRecord& note)
{
    const std::optional<NoteAttachment> attachment = MergeGameModel::firstImageAttachment(note);
    if (!attachment)
        return {};
    const QString key = MergeGameScreenshot::cacheKey(*attachment);
    QPixmap cached = NoteThumbnailProvider::shared().cached(key);
    // A failed decode is not cached: ask once per table.
    if (cached.isNull() && !m_requestedImages.contains(key)) {
        // Recorded before the request, so the ready signal finds its key here even if it is
        // emitted during the call.
        m_requestedImages.insert(key);
        NoteThumbnailProvider::shared().request(*attachment, MergeGameScreenshot::kMaxPixelSize);
    }
    return cached;
}

void MergeBoardCanvas::paintCard(QPainter& painter, int slot, const NoteRecord& note)
{
    const MergeCardFlags flags = mergeCardFlags(m_model, note.id, slot);
    MergeCardLook look = mergeCardLook(flags);
    std::optional<MergeCardDrawnLook> moving;
    // An animated look counts only if it belongs to the note now in the slot; one left from
    // another card is ignored and the resting look applies.
    if (m_drawn.cardLooks && (*m_drawn.cardLooks)[size_t(slot)].id == note.id) {
        moving = (*m_drawn.cardLooks)[size_t(slot)];
        look.lift = moving->lift;
        // Quarter-point steps keep the sprites of a moving ring few.
        look.selectionWidth = std::round(moving->ring * 4) / 4;
    }
    // Must follow the block above, since the pose is computed from the animated lift when there is
    // one.
    const MergeCardPose pose = mergeCardPose(m_model, slot, m_geometry, m_drawn, look.lift);
    // Leaves before save(), so an invisible card costs no sprite and needs no restore.
    if (pose.opacity <= 0.001)
        return;
    const QRectF rect = m_geometry.slotRect(slot);
    const bool revealing = m_model.revealSlot == slot;
    const double pop = revealing ? std::clamp(m_drawn.revealPop, 0.0, 1.0) : 1.0;
    const double shine = revealing ? m_drawn.revealShine : 1.0;
    const double faceScale = mergeCardFaceScale(pop, mergeCardRestingScale(m_model, note.id, flags.selected, slot));
    // The sprite holds the face at its resting scale; a scale on its way there is the sprite scaled.
    const double drawnFaceScale = moving ? mergeCardFaceScale(pop, moving->restingScale) : faceScale;
    const QPointF c = rect.center();

    painter.save();
    // Combined with the transform already on the painter instead of replacing it, so an outer
    // scale or offset stays in force.
    painter.setTransform(pose.transform, true);
    painter.setOpacity(pose.opacity);
    // Painted before the sprite, so the burst lies beneath the card.
    if (revealing && mergeRevealActive(pop, shine))
        paintMergeBurst(painter, c, shine);
    // The card is drawn flat once per look and then placed with its transform: painting it under a
    // perspective every frame would cost far more.
    const double margin = cardSpriteMargin(rect.size());
    // A resting card has its badges baked into the sprite. For a moving one they are left out and
    // drawn further down with their animated shares, because baking each step would fill the
    // cache.
    const QPixmap sprite = cardSprite(note, rect.size(), flags, look, faceScale, !moving);
    // The preview button fades with the hover, over the sprite.
    const double previewButton = moving ? moving->previewButton : (flags.hovered ? 1.0 : 0.0);
    if (std::abs(drawnFaceScale - faceScale) > 1e-4) {
        painter.save();
        // With a sprite made at face scale 1 and a current scale of 0.98, the pixmap is drawn at
        // 0.98 about the card's centre. The preview button is painted under the same scale so that
        // it stays fixed to the face.
        const double s = drawnFaceScale / faceScale;
        painter.translate(c);
        painter.scale(s, s);
        painter.translate(-c);
        painter.drawPixmap(rect.topLeft() - QPointF(margin, margin), sprite);
        paintPreviewButton(painter, rect, previewButton);
        painter.restore();
    } else {
        // The sprite is larger than the card by the margin on each side; stepping back by that
        // margin puts its card area exactly on the slot.
        painter.drawPixmap(rect.topLeft() - QPointF(margin, margin), sprite);
        paintPreviewButton(painter, rect, previewButton);
    }
    if (moving)
        paintBadges(painter, rect, moving->mergeBadge, moving->orderBadge, moving->order);
    if (revealing && mergeShineSweepVisible(pop, shine)) {
        const double s = pose.revealScale;
        const QRectF face(c.x() - rect.width() * faceScale / 2, c.y() - rect.height() * faceScale / 2,
                          rect.width() * faceScale, rect.height() * faceScale);
        QPainterPath clip;
        clip.addRoundedRect(face, 12 * faceScale, 12 * faceScale);
        // The sweep is sized by the pose's reveal scale but clipped to the rounded face, so no
        // light spills past the corners. Intersecting keeps a clip that is already set.
        painter.setClipPath(clip, Qt::IntersectClip);
        paintMergeShineSweep(painter, QRectF(c.x() - rect.width() * s / 2, c.y() - rect.height() * s / 2,
                                             rect.width() * s, rect.height() * s), shine);
    }
    painter.restore();
}

// Used both to build a sprite and to place it, so the two must pass the same size. A 100 by 140
// card gets 28 + 16.8 = 44.8; the pop to 1.21 needs 0.105 × 140 = 14.7 of that at top and bottom.
double MergeBoardCanvas::cardSpriteMargin(QSizeF size)
{
    // Room for a face popping to 1.21 times its size, the shadow and the order badge.
    return 28 + 0.12 * std::max(size.width(), size.height());
}

QPixmap MergeBoardCanvas::cardSprite(const NoteRecord& note, QSizeF size, const MergeCardFlags& flags,
                                     const MergeCardLook& look, double faceScale, bool withBadges)
{
    const qreal ratio = devicePixelRatioF();
    const QPixmap image = cardImage(note);
    const QPixmap content = m_contents.content(m_model, note, size, ratio, image);
    const std::optional<int> order = mergeSelectionOrder(m_model, note.id);
    // Anything that alters the sprite's pixels must be in this key, or a stale sprite is shown.
    // Size and pixel ratio enter only through the content pixmap's cacheKey. An order of 0 stands
    // for a card outside the selection.
    const QString key = QString::number(content.cacheKey()) + u'|' + QString::number(faceScale, 'f', 4) + u'|'
        + QString::number(look.selectionWidth) + u'|' + QString::number(int(flags.selected)) + QString::number(int(flags.dropTarget))
        + QString::number(int(flags.hovered)) + u'|' + QString::number(order.value_or(0)) + u'|'
        + QString::number(mergeCardTintIndex(note)) + u'|' + QString::number(int(withBadges));
    auto found = m_sprites.constFind(key);
    if (found != m_sprites.cend())
        return found.value();

    const double margin = cardSpriteMargin(size);
    // Allocated in device pixels and then tagged with the ratio, so the painting below works in
    // logical units. At ratio 2, a 100 by 140 card with margin 44.8 gives 379 by 459 pixels.
    QPixmap sprite((QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) * ratio).toSize());
    sprite.setDevicePixelRatio(ratio);
    // A new pixmap has undefined pixels, so it is cleared before the translucent shadow is painted
    // on it.
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(QPointF(margin, margin), size);
    const QPointF c = rect.center();
    const QRectF face(c.x() - size.width() * faceScale / 2, c.y() - size.height() * faceScale / 2,
                      size.width() * faceScale, size.height() * faceScale);
    const double radius = 12 * faceScale;
    paintMergeCardShadow(painter, face, look);
    paintMergeGlassSurface(painter, face, radius, mergeCardTintIndex(note), look.selectionWidth);
    {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(face, radius, radius);
        painter.setClipPath(clip);
        // The content is drawn at the card's full size; only the clip around it follows faceScale.
        painter.drawPixmap(rect.topLeft(), content);
        painter.restore();
    }
    if (withBadges)
        paintBadges(painter, rect, flags.dropTarget ? 1 : 0, order ? 1 : 0, order.value_or(0));
    // Ended before the pixmap is copied into the cache, since copying one that is still being
    // painted on is not a cheap shared copy.
    painter.end();
    // The whole cache is dropped once it holds 49 sprites, and the cards in view are rendered
    // again when next painted. Sprites are returned by value, so one already handed out survives
    // this.
    if (m_sprites.size() > 48)
        m_sprites.clear();
    m_sprites.insert(key, sprite);
    return sprite;
}

void MergeBoardCanvas::paintPreviewButton(QPainter& painter, const QRectF& rect, double share) const
{
    if (share <= 0.001)
        return;
    painter.save();
    // Multiplied with the current opacity, so the button also fades along with its card.
    painter.setOpacity(painter.opacity() * std::min(share, 1.0));
    const QRectF button = mergePreviewButtonRect(rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.06f));
    painter.drawEllipse(button);
    const int iconSize = 13;
    painter.drawPixmap(QPointF(button.center().x() - iconSize / 2.0, button.center().y() - iconSize / 2.0),
                       mergeSymbol(QStringLiteral("eye"), iconSize, QColor::fromRgbF(0, 0, 0, 0.45f), devicePixelRatioF()));
    painter.restore();
}

// Takes fractional shares, so it serves both the animated badges and the baked ones, which pass 0
// or 1. An order of 0 draws no order badge.
void MergeBoardCanvas::paintBadges(QPainter& painter, const QRectF& rect, double mergeShare, double orderShare,
                                   int order) const
{
    const qreal ratio = devicePixelRatioF();
    const QPointF c = rect.center();
    // Each badge grows about its centre as it fades in: the merge badge from 0.72, the order badge from nothing.
    const auto grown = [&painter](QPointF centre, double from, double share) {
        // A share of 0.5 for the merge badge gives 0.72 + 0.28 × 0.5 = 0.86. A share above 1
        // enlarges the badge past its size while the opacity stays at 1.
        const double s = from + (1 - from) * share;
        // This save stays open when the lambda returns; each use below must end with a matching
        // restore().
        painter.save();
        painter.setOpacity(painter.opacity() * std::clamp(share, 0.0, 1.0));
        painter.translate(centre);
        painter.scale(s, s);
        painter.translate(-centre);
    };
    if (mergeShare > 0.001) {
        grown(c, 0.72, mergeShare);
        const QRectF badge(c.x() - 23, c.y() - 23, 46, 46);
        QColor glow = MergePalette::mergeGold;
        glow.setAlphaF(0.3f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(badge.translated(0, 5).adjusted(-6, -6, 6, 6));
        paintMergeCircleBadge(painter, badge, 0.7, 1.5);
        painter.drawPixmap(QPointF(c.x() - 11, c.y() - 11),
                           mergeSymbol(QStringLiteral("square.stack.3d.up.fill"), 22, MergePalette::mergeInk, ratio));
        painter.restore();
    }
    if (orderShare > 0.001 && order > 0) {
        // Sits 8 outside the card's top left corner, which the sprite margin of at least 28 has
        // room for.
        const QRectF badge(rect.left() - 8, rect.top() - 8, 22, 22);
        grown(badge.center(), 0.00001, orderShare);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.15f));
        painter.drawEllipse(badge.translated(0, 2).adjusted(-1, -1, 1, 1));
        paintMergeCircleBadge(painter, badge, 0.55, 0.8);
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Black);
        painter.setFont(font);
        painter.setPen(MergePalette::mergeInk);
        painter.drawText(badge, Qt::AlignCenter, QString::number(order));
        painter.restore();
    }
}

} // namespace pinwharf
