#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <optional>

class QPainter;

namespace pinwharf {

class MergeGameModel;

/// Card text font by user-perceived characters: 24 semibold up to 12, 18 medium up to 24, else 13 regular.
[[nodiscard]] QFont mergeCardTextFont(const QString& cardText);
/// 6 lines from 25 characters on, else 4.
[[nodiscard]] int mergeCardTextMaxLines(const QString& cardText);
/// Short texts stand centred; longer ones (over 24 characters) start top leading.
[[nodiscard]] bool mergeCardTextCentred(const QString& cardText);
/// The text shown: the card text, or "（空白便签）" for an empty one. A body that cannot be read
/// (`NoteStore::canReadBody`) only reads as empty: its card says so instead.
[[nodiscard]] QString mergeCardDisplayText(const QString& cardText, bool bodyReadable = true);
/// No title line for an empty title or the quick-note default "随手记".
[[nodiscard]] bool mergeCardShowsTitle(const QString& title);
/// The tags shown as chips: the first two in normal mode, none in practice mode.
[[nodiscard]] QStringList mergeCardChipTags(const MergeGameModel& model, const NoteRecord& note);
/// Palette index by the first tag: 5 without tags, else a stable hash of the tag modulo 5.
[[nodiscard]] int mergeCardTintIndex(const NoteRecord& note);

struct MergeCardFlags {
    bool selected = false;
    bool dropTarget = false;
    bool hovered = false;
};
[[nodiscard]] MergeCardFlags mergeCardFlags(const MergeGameModel& model, const QUuid& id, int slot);
[[nodiscard]] double mergeCardRestingScale(const MergeGameModel& model, const QUuid& id, bool selected, int slot);

/// Ring, shadow and lift by the flags.
struct MergeCardLook {
    double selectionWidth = 0;
    QColor shadowColor;
    double shadowRadius = 6;
    QPointF shadowOffset{0, 4};
    double lift = 0;
};
[[nodiscard]] MergeCardLook mergeCardLook(const MergeCardFlags& flags);
/// 1 or 2 for a selected card, by selection order.
[[nodiscard]] std::optional<int> mergeSelectionOrder(const MergeGameModel& model, const QUuid& id);

/// Where the hover-only preview button sits on a card of `cardRect`.
[[nodiscard]] QRectF mergePreviewButtonRect(const QRectF& cardRect);

/// Pictures of card contents (title, image, text, tags and date), kept per note, content and size.
class MergeCardContentCache {
public:
    /// The content of `note` for a card of `size` at `ratio`; `image` is the card's thumbnail, if loaded.
    [[nodiscard]] QPixmap content(const MergeGameModel& model, const NoteRecord& note, QSizeF size, qreal ratio,
                                  const QPixmap& image);
    [[nodiscard]] qsizetype count() const { return m_pictures.size(); }
    void clear() { m_pictures.clear(); }

    /// Paints the content straight onto `painter` within `rect` (the cache's drawing).
    static void paintContent(QPainter& painter, const QRectF& rect, const MergeGameModel& model,
                             const NoteRecord& note, const QPixmap& image);

private:
    QHash<QString, QPixmap> m_pictures;
};

} // namespace pinwharf
