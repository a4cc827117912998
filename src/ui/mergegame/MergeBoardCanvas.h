#pragma once

#include "ui/mergegame/MergeCardCell.h"
#include "ui/mergegame/MergeGameGeometry.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

namespace pinwharf {

class MergeGameModel;

/// Paints the slots and cards in table coordinates over the whole table, so a lifted card can pass over the
/// header and footer; takes no mouse input.
class MergeBoardCanvas : public QWidget {
    Q_OBJECT
public:
    MergeBoardCanvas(MergeGameModel& model, QWidget* table);

    void setGeometryOfBoard(const MergeBoardGeometry& geometry) { m_geometry = geometry; }
    [[nodiscard]] const MergeBoardGeometry& boardGeometry() const { return m_geometry; }
    void setDrawn(const MergeDrawnValues& drawn) { m_drawn = drawn; }
    [[nodiscard]] const MergeDrawnValues& drawn() const { return m_drawn; }
    [[nodiscard]] MergeCardContentCache& contentCache() { return m_contents; }

    /// Slots in drawing order, bottom first.
    [[nodiscard]] QList<int> drawingOrder() const;
    /// Paints the board onto `painter` (table coordinates).
    void paintBoard(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCard(QPainter& painter, int slot, const NoteRecord& note);
    [[nodiscard]] QPixmap cardImage(const NoteRecord& note);
    [[nodiscard]] QPixmap cardSprite(const NoteRecord& note, QSizeF size, const MergeCardFlags& flags,
                                     const MergeCardLook& look, double faceScale, bool withBadges = true);
    /// The merge badge in the middle and the order badge on the top leading corner of `rect`, each shown by its share.
    void paintBadges(QPainter& painter, const QRectF& rect, double mergeShare, double orderShare, int order) const;
    [[nodiscard]] static double cardSpriteMargin(QSizeF size);
    /// The hover-only preview button on the card at `rect`, faded by its share.
    void paintPreviewButton(QPainter& painter, const QRectF& rect, double share) const;

    MergeGameModel& m_model;
    MergeBoardGeometry m_geometry;
    MergeDrawnValues m_drawn;
    MergeCardContentCache m_contents;
    QSet<QString> m_requestedImages;
    QHash<QString, QPixmap> m_sprites;
};

} // namespace pinwharf
