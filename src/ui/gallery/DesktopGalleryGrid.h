#pragma once

#include "ui/gallery/GalleryFeed.h"

#include <QtWidgets/QAbstractScrollArea>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteThumbnailProvider;

/// The gallery's day-sectioned two-column grid of image and note cards. It lays out and paints its cards
/// itself (no widget per card), paints only the visible ones, and deletes a note when its card is dragged
/// onto the trash zone at the bottom.
class DesktopGalleryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qreal kInset = 16;
    static constexpr qreal kSpacing = 12;
    static constexpr qreal kSectionSpacing = 24;
    static constexpr qreal kRowSpacing = 12;
    static constexpr qreal kCardSpacing = 14;
    static constexpr qreal kThumbnailPoints = 220;
    static constexpr qreal kNoteCardMinHeight = 74;
    static constexpr int kDragDistance = 7;
    static constexpr int kPreviewCharacters = 200;

    /// One card placed in content coordinates.
    struct Card {
        qsizetype section = 0;
        qsizetype index = 0;
        QRectF rect;
    };
    struct Layout {
        qreal columnWidth = 1;
        QList<QRectF> titles; // one per section
        QList<Card> cards;
        qreal height = 0;
    };

    explicit DesktopGalleryGrid(QWidget* parent = nullptr, NoteThumbnailProvider* provider = nullptr);

    /// max((width − 2·inset − spacing) / 2, 1).
    [[nodiscard]] static qreal columnWidth(qreal width);
    /// x inset, y max(height − 84, 0), width max(width − 2·inset, 1), height 68.
    [[nodiscard]] static QRectF trashZone(QSizeF size);

    /// Gives the plain body text of a note.
    std::function<QString(const NoteRecord&)> previewText;
    /// The title of a day section; default `GalleryFeed::dayTitle` against the shared clock.
    std::function<QString(Date day)> dayTitle;
    std::function<void(const DesktopGalleryItemID&)> onSelect;
    std::function<void(const QUuid& noteID)> onDelete;

    void setSections(QList<DesktopGallerySection> sections);
    /// A new selection scrolls its card into view with the least movement (not a cleared one, nor the first).
    void setSelection(std::optional<DesktopGalleryItemID> selection);
    [[nodiscard]] const std::optional<DesktopGalleryItemID>& selection() const { return m_selection; }

    [[nodiscard]] const Layout& layout() const;
    /// The card of `id` in viewport coordinates; empty when it is not laid out.
    [[nodiscard]] QRect cardRect(const DesktopGalleryItemID& id) const;
    [[nodiscard]] const QList<DesktopGallerySection>& sections() const { return m_sections; }
    [[nodiscard]] bool isDragging() const { return m_drag.has_value(); }
    [[nodiscard]] bool isOverTrashZone() const;
    /// The zone's title as drawn now ("拖到这里删除" / "松手删除").
    [[nodiscard]] QString trashZoneTitle() const;
    /// The preview text of a note card: the body without its title line, cut to 200 characters.
    [[nodiscard]] QString cardPreview(const DesktopGalleryItem& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Drag {
        DesktopGalleryItem item;
        QPointF point; // viewport coordinates
    };
    [[nodiscard]] const DesktopGalleryItem& itemOf(const Card& card) const { return m_sections[card.section].items[card.index]; }
    [[nodiscard]] qreal cardHeight(const DesktopGalleryItem& item, qreal width) const;
    [[nodiscard]] std::optional<qsizetype> cardAt(QPoint viewportPoint) const;
    void invalidateLayout();
    void updateScrollRange();
    void scrollToCard(const DesktopGalleryItemID& id);
    void paintCard(QPainter& painter, const DesktopGalleryItem& item, const QRectF& rect, bool selected) const;
    void paintTrashZone(QPainter& painter) const;
    void paintDragPreview(QPainter& painter) const;
    [[nodiscard]] int thumbnailPixels() const;

    NoteThumbnailProvider* m_provider;
    QList<DesktopGallerySection> m_sections;
    std::optional<DesktopGalleryItemID> m_selection;
    mutable std::optional<Layout> m_layout;
    mutable QHash<QUuid, QString> m_previews;
    std::optional<qsizetype> m_pressedCard;
    QPoint m_pressPoint;
    std::optional<Drag> m_drag;
    bool m_shown = false;
};

} // namespace pinwharf
