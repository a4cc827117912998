#pragma once

#include "collections/DailyTopicCollection.h"

#include "ui/design/EmptyStateView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class CollectionFolderCard;
class CollectionHandoffStore;
class EmptyStateView;
class NoteStore;

/// The library's folder cards in equal columns, filtered by a search text that matches titles ignoring case,
/// diacritics and width. A card keeps the tint of its place in the whole list. Without matches it shows the
/// search placeholder, without collections "暂无合集".
class TopicCollectionFolderGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumColumnWidth = 220;
    static constexpr int kSpacing = 16;

    TopicCollectionFolderGrid(const NoteStore& notes, const CollectionHandoffStore& handoffs, QWidget* parent = nullptr);

    void setCollections(QList<DailyTopicCollection> collections);
    void setSearchText(const QString& text);
    [[nodiscard]] const QList<DailyTopicCollection>& collections() const { return m_collections; }

    /// The positions in `collections` whose titles contain the trimmed `searchText` (all for an empty one).
    [[nodiscard]] static QList<qsizetype> filteredPositions(const QList<DailyTopicCollection>& collections,
                                                            const QString& searchText);
    /// max(1, ⌊(width + 16) / (220 + 16)⌋).
    [[nodiscard]] static int columnCount(int width);
    /// "下一步 · <next step>" of the collection's latest handoff, else its preview.
    [[nodiscard]] std::optional<QString> cardSubtitle(const DailyTopicCollection& collection) const;

    /// The shown cards in order (empty while an empty state is shown).
    [[nodiscard]] const QList<CollectionFolderCard*>& cards() const { return m_cards; }
    [[nodiscard]] EmptyStateView* emptyState() const { return m_emptyState; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    void collectionOpened(const DailyTopicCollection& collection);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void placeCards();

    const NoteStore& m_notes;
    const CollectionHandoffStore& m_handoffs;
    QList<DailyTopicCollection> m_collections;
    QString m_searchText;
    QList<CollectionFolderCard*> m_cards;
    QPointer<EmptyStateView> m_emptyState;
};

} // namespace pinwharf
