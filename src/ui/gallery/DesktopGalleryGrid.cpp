/*
 * Lays out, paints and handles the mouse for a scrolling two-column grid of cards grouped into day
 * sections. New sections, a resize or a font or palette change drop the cached layout, which is
 * rebuilt at once to set the scroll range and then serves painting, hit testing and scrolling.
 * Cards refer to their items by section and item index, so a layout holds only for the sections it
 * was built from. Card rectangles are in content coordinates, while the drag point and the trash
 * zone are in viewport coordinates, and the scroll bar's value converts between them. A press,
 * move and release end as either a selection or a drag, reported through the `onSelect` and
 * `onDelete` callbacks.
 */
#include "ui/gallery/DesktopGalleryGrid.h"

#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "ui/deleted/StripTitleLine.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappedText.h"
#include "ui/images/NoteThumbnailProvider.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kGalleryCardRadius = 10;
constexpr qreal kGalleryNotePadding = 12;
constexpr qreal kGalleryCardRowSpacing = 8;
constexpr qreal kGalleryDragPreviewWidth = 92;

/// Lines `text` takes at `width`, at most `maxLines`, from glyph advances without shaping: a line break starts
/// a new line, and a line full to the width wraps at the character that overflows.
int galleryEstimatedLines(const QString& text, const QFontMetricsF& metrics, qreal width, int maxLines)
{
    // Empty text takes no lines at all, so an untitled note card reserves no title row.
    if (text.isEmpty())
        return 0;
    int lines = 1;
    qreal advance = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            ++lines;
            advance = 0;
        } else {
            const qreal w = metrics.horizontalAdvance(c);
            if (advance + w > width && advance > 0) {
                ++lines;
                advance = 0;
            }
            advance += w;
        }
        // Stops as soon as the limit is passed, so a long text is not measured to its end.
        if (lines > maxLines)
            return maxLines;
    }
    return lines;
}

// Rounded up so that rows advance by whole units, 17.2 becoming 18. Measuring in cardHeight and
// drawing in paintCard both go through here, which keeps their row heights equal.
qreal galleryLineHeight(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return std::ceil(QFontMetricsF(designFont(style, weight)).lineSpacing());
}

} // namespace

// A null provider falls back to the shared one. The grid only keeps the pointer and never deletes
// it, so a provider passed in has to outlive the grid's use of it.
DesktopGalleryGrid::DesktopGalleryGrid(QWidget* parent, NoteThumbnailProvider* provider)
    : QAbstractScrollArea(parent), m_provider(provider ? provider : &NoteThumbnailProvider::shared())
{
    setObjectName(QStringLiteral("galleryGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(20);
    connect(m_provider, &NoteThumbnailProvider::thumbnailReady, this, [this](const QString& key) {
        // Repaint only when a visible card waits for this picture.
        const QRectF visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
        for (const Card& card : layout().cards) {
            if (!card.rect.intersects(visible))
                continue;
            const DesktopGalleryItem& item = itemOf(card);
            // The key is built from the image id and the current pixel size, just as paintCard
            // builds it; if the two differed, a finished picture would not trigger its repaint.
            if (item.image && NoteThumbnailProvider::key(item.image->id, thumbnailPixels()) == key) {
                viewport()->update();
                return;
            }
        }
    });
}

qreal DesktopGalleryGrid::columnWidth(qreal width)
{
    // Two columns share what is left after both insets and the gap: a width of 400 gives (400 - 32
    // - 12) / 2 = 178. The floor of 1 keeps very narrow viewports from producing zero or negative
    // card widths.
    return std::max((width - 2 * kInset - kSpacing) * 0.5, 1.0);
}

QRectF DesktopGalleryGrid::trashZone(QSizeF size)
{
    // In a viewport of 400 by 600 the zone starts at y 516, is 368 wide and ends at 584, leaving
    // 16 below it. In a viewport lower than 84 it starts at the top edge.
    return QRectF(kInset, std::max(size.height() - 84, 0.0), std::max(size.width() - 2 * kInset, 1.0), 68);
}

// Replaces all items and forgets the cached previews, since a note may keep its id while its text
// changes. The selection is left alone; the caller sets it afterwards, so that scrolling looks the
// card up among the new sections.
void DesktopGalleryGrid::setSections(QList<DesktopGallerySection> sections)
{
    m_sections = std::move(sections);
    m_previews.clear();
    // A drag of an item that went away ends.
    invalidateLayout();
}

void DesktopGalleryGrid::setSelection(std::optional<DesktopGalleryItemID> selection)
{
    // Setting the same selection again must not scroll, or a routine refresh would pull the user
    // back to the selected card.
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    // Before the first show the viewport may not have its final size, so an early selection is
    // stored without scrolling.
    if (m_selection && m_shown)
        scrollToCard(*m_selection);
    viewport()->update();
}

// Computes the preview once per note id and keeps it until setSections, so laying out again on a
// resize does not fetch the text again. Laying out note cards already fills this cache, so
// `previewText` has to be assigned before the first setSections; without it the body counts as
// empty.
QString DesktopGalleryGrid::cardPreview(const DesktopGalleryItem& item) const
{
    auto found = m_previews.constFind(item.note().id);
    if (found != m_previews.cend())
        return *found;
    const QString body = previewText ? previewText(item.note()) : QString();
    const QString preview = firstCharacters(stripTitleLine(body, item.title), kPreviewCharacters);
    m_previews.insert(item.note().id, preview);
    return preview;
}

// Predicts the height paintCard will need. Both must use the same fonts, paddings, line limits and
// 18-unit filename indent, otherwise text is cut off or blank space remains.
qreal DesktopGalleryGrid::cardHeight(const DesktopGalleryItem& item, qreal width) const
{
    // A picture area 1.12 times as high as wide, then one title line: at width 178 that is
    // round(199.36) = 199, plus 8, plus the line height.
    if (item.image)
        return std::round(width * 1.12) + kGalleryCardRowSpacing + galleryLineHeight(TextStyle::subheadline, QFont::Medium);
    const qreal inner = std::max(width - 2 * kGalleryNotePadding, 1.0);
    const QFontMetricsF headline(designFont(TextStyle::headline, QFont::DemiBold));
    // With a two-line title at 20 per line and a four-line preview at 17, the sum is 12 + 40 + 8 +
    // 68 + 12 = 140. The same title alone gives 64 and is raised to the minimum of 74.
    qreal h = kGalleryNotePadding + galleryEstimatedLines(item.title, headline, inner, 2) * galleryLineHeight(TextStyle::headline, QFont::DemiBold);
    const QString preview = cardPreview(item);
    if (!preview.isEmpty()) {
        const QFontMetricsF callout(designFont(TextStyle::subheadline));
        h += kGalleryCardRowSpacing + galleryEstimatedLines(preview, callout, inner, 4) * galleryLineHeight(TextStyle::subheadline);
    } else if (!item.note().attachments.isEmpty()) {
        const QFontMetricsF caption(designFont(TextStyle::caption));
        const int lines = galleryEstimatedLines(item.note().attachments.first().filename, caption, inner - 18, 2);
        // At least one row is reserved even for an empty filename, because the paperclip is drawn
        // there regardless.
        h += kGalleryCardRowSpacing + std::max(1, lines) * galleryLineHeight(TextStyle::caption);
    }
    h += kGalleryNotePadding;
    return std::max(std::ceil(h), kNoteCardMinHeight);
}

// Returns the cached layout or builds it from the sections and the viewport width. The reference
// points into `m_layout`, so it must not be held across anything that calls invalidateLayout.
const DesktopGalleryGrid::Layout& DesktopGalleryGrid::layout() const
{
    if (m_layout)
        return *m_layout;
    Layout l;
    const qreal width = viewport()->width();
    l.columnWidth = columnWidth(width);
    const qreal titleHeight = galleryLineHeight(TextStyle::headline, QFont::DemiBold);
    qreal y = kInset;
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        if (s > 0)
            y += kSectionSpacing;
        l.titles.append(QRectF(kInset, y, std::max(width - 2 * kInset, 1.0), titleHeight));
        y += titleHeight + kRowSpacing;
        // Each column keeps its own bottom edge, so cards of unequal height stack without aligning
        // into rows. With both starting at 48 and first cards 100 and 80 high, the third card goes
        // left at 148 + 14 = 162 and the fourth goes right at 128 + 14 = 142.
        qreal columnBottom[2] = {y, y};
        const QList<DesktopGalleryItem>& items = m_sections[s].items;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Columns alternate strictly by index rather than by which is shorter, so an item's
            // column does not depend on the heights of other cards.
            const int column = int(i % 2);
            qreal& top = columnBottom[column];
            if (i >= 2)
                top += kCardSpacing;
            const qreal h = cardHeight(items[i], l.columnWidth);
            l.cards.append(Card{s, i, QRectF(kInset + column * (l.columnWidth + kSpacing), top, l.columnWidth, h)});
            top += h;
        }
        // An empty section gives back the gap added under its title; otherwise the next section
        // starts below the taller column.
        y = items.isEmpty() ? y - kRowSpacing : std::max(columnBottom[0], columnBottom[1]);
    }
    l.height = m_sections.isEmpty() ? 0 : y + kInset;
    m_layout = std::move(l);
    return *m_layout;
}

// Drops the layout and immediately builds a new one through updateScrollRange. Call it whenever
// the sections, the viewport width or the fonts change, because stale cards could index items that
// no longer exist.
void DesktopGalleryGrid::invalidateLayout()
{
    m_layout.reset();
    updateScrollRange();
    viewport()->update();
}

void DesktopGalleryGrid::updateScrollRange()
{
    const int content = int(std::ceil(layout().height));
    verticalScrollBar()->setPageStep(viewport()->height());
    // Setting the range also clamps the current scroll value when the content shrinks. It can show
    // or hide the scroll bar too, which changes the viewport width and comes back through
    // resizeEvent to lay out once more.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

QRect DesktopGalleryGrid::cardRect(const DesktopGalleryItemID& id) const
{
    for (const Card& card : layout().cards)
        if (itemOf(card).id == id)
            return card.rect.translated(0, -verticalScrollBar()->value()).toAlignedRect();
    return {};
}

void DesktopGalleryGrid::scrollToCard(const DesktopGalleryItemID& id)
{
    for (const Card& card : layout().cards) {
        if (itemOf(card).id != id)
            continue;
        QScrollBar* bar = verticalScrollBar();
        const int top = int(std::floor(card.rect.top()));
        const int bottom = int(std::ceil(card.rect.bottom()));
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(std::min(top, bottom - viewport()->height()));
        return;
    }
}

// Returns an index into `layout().cards`, not into a section, so it means something only for the
// layout it was taken from. Points in gaps, on titles or in margins give nothing.
std::optional<qsizetype> DesktopGalleryGrid::cardAt(QPoint viewportPoint) const
{
    const QPointF content(viewportPoint.x(), viewportPoint.y() + verticalScrollBar()->value());
    const QList<Card>& cards = layout().cards;
    for (qsizetype i = 0; i < cards.size(); ++i)
        if (cards[i].rect.contains(content))
            return i;
    return std::nullopt;
}

bool DesktopGalleryGrid::isOverTrashZone() const
{
    // Both the drag point and the zone are in viewport coordinates, so scrolling does not enter
    // into the test.
    return m_drag && trashZone(QSizeF(viewport()->size())).contains(m_drag->point);
}

QString DesktopGalleryGrid::trashZoneTitle() const
{
    return isOverTrashZone() ? L(QStringLiteral("松手删除")) : L(QStringLiteral("拖到这里删除"));
}

int DesktopGalleryGrid::thumbnailPixels() const
{
    // The size in device pixels, rounded up: 220 points at a ratio of 1.25 make 275. It is part of
    // the thumbnail key, so moving to a screen with another ratio asks for other pictures.
    return std::max(1, int(std::ceil(kThumbnailPoints * devicePixelRatioF())));
}

void DesktopGalleryGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Column width follows the viewport width, and text wrapping and picture height follow the
    // column, so every card has to be measured again.
    invalidateLayout();
}

void DesktopGalleryGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    m_shown = true;
}

void DesktopGalleryGrid::scrollContentsBy(int, int)
{
    // Cards are painted, not child widgets, so scrolling needs only a repaint with the new offset;
    // the layout stays valid.
    viewport()->update();
}

void DesktopGalleryGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        invalidateLayout();
    QAbstractScrollArea::changeEvent(event);
}

// Only remembers what was pressed; whether it becomes a click or a drag is settled by the move and
// release handlers. A press outside the cards stores no card, and the later moves and release then
// do nothing.
void DesktopGalleryGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_pressedCard = cardAt(event->position().toPoint());
    m_pressPoint = event->position().toPoint();
    m_drag.reset();
}

void DesktopGalleryGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedCard || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (!m_drag) {
        const QPoint moved = at - m_pressPoint;
        // A move of (4, 5) is about 6.4 long and still counts as a click, while (5, 5) is about
        // 7.07 and starts a drag. Once started, moving back near the press point does not turn it
        // into a click again.
        if (std::hypot(moved.x(), moved.y()) < kDragDistance)
            return;
        // The drag holds a copy of the item, so its preview can still be drawn if the sections are
        // replaced meanwhile.
        m_drag = Drag{itemOf(layout().cards[*m_pressedCard]), QPointF(at)};
    }
    m_drag->point = QPointF(at);
    viewport()->update();
}

void DesktopGalleryGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    // The pressed card is cleared before any callback runs, so a handler that changes the grid
    // finds no gesture in progress.
    const std::optional<qsizetype> pressed = std::exchange(m_pressedCard, std::nullopt);
    if (m_drag) {
        m_drag->point = event->position();
        const bool over = isOverTrashZone();
        // The id is copied and the drag ended before `onDelete`, because resetting destroys the
        // item and the callback may replace the sections.
        const QUuid noteID = m_drag->item.note().id;
        m_drag.reset();
        viewport()->update();
        if (over && onDelete)
            onDelete(noteID);
        return;
    }
    // The layout may have been rebuilt since the press, so the index is checked against the
    // present card count.
    if (pressed && *pressed < layout().cards.size() && onSelect)
        onSelect(itemOf(layout().cards[*pressed]).id);
}

void DesktopGalleryGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const SchemeColors& colors = schemeColors(this);
    const Layout& l = layout();
    const qreal offset = verticalScrollBar()->value();
    const QRectF visible(0, offset, viewport()->width(), viewport()->height());
    // From here on, titles and cards are drawn at their content coordinates; `visible` is in the
    // same coordinates and filters out those off screen.
    painter.translate(0, -offset);

    const QFont headline = designFont(TextStyle::headline, QFont::DemiBold);
    painter.setFont(headline);
    painter.setPen(colors.primary);
    for (qsizetype s = 0; s < l.titles.size(); ++s) {
        if (!l.titles[s].intersects(visible))
            continue;
        const Date day = m_sections[s].id;
        painter.drawText(l.titles[s], Qt::AlignLeft | Qt::AlignVCenter,
                         dayTitle ? dayTitle(day) : GalleryFeed::dayTitle(day, Clock::shared().now(), ZonedCalendar::current()));
    }
    for (const Card& card : l.cards) {
        if (!card.rect.intersects(visible))
            continue;
        const DesktopGalleryItem& item = itemOf(card);
        // paintCard changes the font, pen and brush, and the dragged card is dimmed, so the
        // painter state is saved and restored around each card.
        painter.save();
        if (m_drag && m_drag->item.id == item.id)
            painter.setOpacity(0.4);
        paintCard(painter, item, card.rect, m_selection == item.id);
        painter.restore();
    }
    // Takes back the scroll translation, because the trash zone and the drag preview are placed in
    // viewport coordinates. They come last so that they lie above the cards.
    painter.translate(0, offset);
    if (m_drag) {
        paintTrashZone(painter);
        paintDragPreview(painter);
    }
}

// Draws one card into any rectangle, for the grid as well as for the drag preview. It expects the
// height that cardHeight gave for the same item and width.
void DesktopGalleryGrid::paintCard(QPainter& painter, const DesktopGalleryItem& item, const QRectF& rect,
                                   bool selected) const
{
    const SchemeColors& colors = schemeColors(this);
    const QColor accent = AppColor::appAccent();
    const qreal width = rect.width();
    if (item.image) {
        const QRectF picture(rect.left(), rect.top(), width, std::round(width * 1.12));
        const QPainterPath shape = roundedRectPath(picture, kGalleryCardRadius);
        painter.fillPath(shape, withOpacity(colors.primary, 0.035));
        const int pixels = thumbnailPixels();
        const QPixmap thumbnail = m_provider->cached(NoteThumbnailProvider::key(item.image->id, pixels));
        // A missing thumbnail is requested from within painting and a symbol stands in for it; the
        // provider's thumbnailReady signal later repaints the viewport. The symbol is 28 at a card
        // width of 178 and 20 at the drag preview's 92.
        if (thumbnail.isNull()) {
            const_cast<NoteThumbnailProvider*>(m_provider)->request(*item.image, pixels);
            const int side = int(std::clamp(width * 0.22, 8.0, 28.0));
            painter.drawPixmap(QRectF(picture.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)).toRect(),
                               symbolPixmap(QStringLiteral("photo"), side, colors.tertiary, devicePixelRatioF()));
        } else {
            painter.save();
            painter.setClipPath(shape);
            // The whole picture is fitted inside the area and centred, not cropped: a 440 by 220
            // thumbnail in an area of 178 by 199 is drawn 178 by 89. The size is first divided by
            // the pixmap's device pixel ratio.
            const QSizeF fitted = QSizeF(thumbnail.size() / thumbnail.devicePixelRatio())
                                      .scaled(picture.size(), Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                               thumbnail, QRectF(thumbnail.rect()));
            painter.restore();
        }
        if (selected) {
            painter.setPen(QPen(accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The 1.5-wide pen straddles its path, so an inset of 0.75 keeps the outline within
            // the picture; the corner radius shrinks by the same amount to stay concentric.
            painter.drawPath(roundedRectPath(picture.adjusted(0.75, 0.75, -0.75, -0.75), kGalleryCardRadius - 0.75));
        }
        const QFont font = designFont(TextStyle::subheadline, QFont::Medium);
        painter.setFont(font);
        painter.setPen(colors.primary);
        const QRectF titleRect(rect.left(), picture.bottom() + kGalleryCardRowSpacing, width,
                               galleryLineHeight(TextStyle::subheadline, QFont::Medium));
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         elidedTextLine(QString(item.title).replace(u'\n', u' '), font, width));
        return;
    }

    const QPainterPath shape = roundedRectPath(rect, kGalleryCardRadius);
    painter.fillPath(shape, selected ? withOpacity(accent, 0.1) : withOpacity(colors.primary, 0.04));
    const qreal inner = std::max(width - 2 * kGalleryNotePadding, 1.0);
    qreal y = rect.top() + kGalleryNotePadding;
    const qreal x = rect.left() + kGalleryNotePadding;
    const qreal bottom = rect.bottom() - kGalleryNotePadding + 1;
    // Draws lines downward from the shared `y` and leaves it below the last one, so the next block
    // continues there. The card height came from an estimate and real wrapping may give more
    // lines, so lines that would run past the bottom padding are dropped; the small allowance
    // absorbs rounding.
    auto drawLines = [&](const QStringList& lines, const QFont& font, const QColor& color, qreal left, qreal lineWidth,
                         qreal lineHeight) {
        painter.setFont(font);
        painter.setPen(color);
        for (const QString& line : lines) {
            if (y + lineHeight > bottom + 0.5)
                break;
            painter.drawText(QRectF(left, y, lineWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    };
    const QFont headline = designFont(TextStyle::headline, QFont::DemiBold);
    drawLines(wrappedTextLines(item.title, headline, inner, 2), headline, colors.primary, x, inner,
              galleryLineHeight(TextStyle::headline, QFont::DemiBold));
    const QString preview = cardPreview(item);
    if (!preview.isEmpty()) {
        y += kGalleryCardRowSpacing;
        const QFont callout = designFont(TextStyle::subheadline);
        drawLines(wrappedTextLines(preview, callout, inner, 4), callout, colors.secondary, x, inner,
                  galleryLineHeight(TextStyle::subheadline));
    } else if (!item.note().attachments.isEmpty()) {
        y += kGalleryCardRowSpacing;
        const QFont caption = designFont(TextStyle::caption);
        const qreal lineHeight = galleryLineHeight(TextStyle::caption);
        const int side = 12;
        painter.drawPixmap(QRectF(x, y + (lineHeight - side) / 2, side, side).toRect(),
                           symbolPixmap(QStringLiteral("paperclip"), side, colors.secondary, devicePixelRatioF()));
        // The text starts 18 in, past the 12-wide paperclip and a gap of 6, and its width is
        // reduced by the same 18.
        drawLines(wrappedTextLines(item.note().attachments.first().filename, caption, inner - 18, 2), caption,
                  colors.secondary, x + 18, inner - 18, lineHeight);
    }
    if (selected) {
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRectPath(rect.adjusted(0.75, 0.75, -0.75, -0.75), kGalleryCardRadius - 0.75));
    }
}

void DesktopGalleryGrid::paintTrashZone(QPainter& painter) const
{
    const SchemeColors& colors = schemeColors(this);
    const QRectF zone = trashZone(QSizeF(viewport()->size()));
    const bool over = isOverTrashZone();
    const QPainterPath shape = roundedRectPath(zone, 12);
    paintSoftShadow(painter, shape, QColor(0, 0, 0, int(255 * 0.11)), 8, QPointF(0, 4));
    painter.fillPath(shape, colors.textBackground);
    // The translucent red goes over a background fill rather than straight onto the cards, and
    // becomes stronger while a release would delete.
    painter.fillPath(shape, withOpacity(colors.red, over ? 0.17 : 0.08));
    painter.setPen(QPen(withOpacity(colors.red, over ? 0.8 : 0.4), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRectPath(zone.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));

    const QFont title = designFont(TextStyle::subheadline, QFont::DemiBold);
    const QFont caption = designFont(TextStyle::caption);
    const QString first = trashZoneTitle();
    const QString second = L(QStringLiteral("将整条随手记移到最近删除"));
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF captionMetrics(caption);
    const qreal symbol = 22;
    const qreal textWidth = std::max(titleMetrics.horizontalAdvance(first), captionMetrics.horizontalAdvance(second));
    // With 150 of text the row is 22 + 11 + 150 = 183 wide and centred as a unit. A longer row is
    // capped to leave 8 on each side, and the text is then elided.
    const qreal rowWidth = std::min(symbol + 11 + textWidth, zone.width() - 16);
    const qreal textHeight = titleMetrics.height() + 3 + captionMetrics.height();
    const qreal left = zone.center().x() - rowWidth / 2;
    const qreal top = zone.center().y() - textHeight / 2;
    painter.drawPixmap(QRectF(left, zone.center().y() - symbol / 2, symbol, symbol).toRect(),
                       symbolPixmap(QStringLiteral("trash"), int(symbol), colors.red, devicePixelRatioF()));
    const qreal textLeft = left + symbol + 11;
    const qreal textRoom = std::max(zone.right() - 8 - textLeft, 1.0);
    painter.setPen(colors.red);
    painter.setFont(title);
    painter.drawText(QRectF(textLeft, top, textRoom, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(first, Qt::ElideRight, textRoom));
    painter.setFont(caption);
    painter.setPen(colors.secondary);
    painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 3, textRoom, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(second, Qt::ElideRight, textRoom));
}

// Draws a small card above the pointer, tilted by 3 degrees. The frame is centred on the
// translated origin, so the rotation turns it about its own middle. Needs an active drag.
void DesktopGalleryGrid::paintDragPreview(QPainter& painter) const
{
    const SchemeColors& colors = schemeColors(this);
    const qreal height = cardHeight(m_drag->item, kGalleryDragPreviewWidth);
    const QSizeF size(kGalleryDragPreviewWidth + 10, height + 10);
    painter.save();
    painter.translate(m_drag->point.x(), m_drag->point.y() - 38);
    painter.rotate(-3);
    const QRectF frame(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    const QPainterPath shape = roundedRectPath(frame, 12);
    paintSoftShadow(painter, shape, QColor(0, 0, 0, int(255 * 0.18)), 8, QPointF(0, 4));
    painter.fillPath(shape, colors.textBackground);
    // The clip is set after the shadow, which lies outside the shape and would be cut away
    // otherwise.
    painter.setClipPath(shape);
    paintCard(painter, m_drag->item, QRectF(frame.left() + 5, frame.top() + 5, kGalleryDragPreviewWidth, height), false);
    painter.restore();
}

} // namespace pinwharf
