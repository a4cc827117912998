/*
 * Lays out one card per matching collection and turns a click into `collectionOpened`. A new list,
 * a new search text or a palette change discards all cards and builds them again, while a resize
 * only moves them. `heightForWidth` and `placeCards` must agree on columns, spacing and card
 * height, or the last row would be cut off. At any time there are either cards or an empty state,
 * never both.
 */
#include "ui/collections/TopicCollectionFolderGrid.h"

#include "collections/CollectionHandoffStore.h"
#include "platform/AppLanguage.h"
#include "relationships/Topics.h"
#include "storage/NoteStore.h"
#include "ui/collections/CollectionFolderCard.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyStateView.h"

#include <QtCore/QEvent>

#include <algorithm>

namespace pinwharf {

// Both stores are held by reference and read on each rebuild, so they must outlive the grid.
TopicCollectionFolderGrid::TopicCollectionFolderGrid(const NoteStore& notes, const CollectionHandoffStore& handoffs,
                                                     QWidget* parent)
    : QWidget(parent)
    , m_notes(notes)
    , m_handoffs(handoffs)
{
    setObjectName(QStringLiteral("topicCollectionFolderGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult `heightForWidth` only when the size policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void TopicCollectionFolderGrid::setCollections(QList<DailyTopicCollection> collections)
{
    // There is no test for an equal list, because the subtitles also depend on the stores and may
    // differ for the same collections.
    m_collections = std::move(collections);
    rebuild();
}

void TopicCollectionFolderGrid::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    rebuild();
}

// The results index the whole list, not the filtered one: titles "A", "B", "AB" searched for "b"
// give 1 and 2. `rebuild` needs these positions for the tints.
QList<qsizetype> TopicCollectionFolderGrid::filteredPositions(const QList<DailyTopicCollection>& collections,
                                                              const QString& searchText)
{
    const QString query = searchText.trimmed();
    const QString folded = query.isEmpty() ? QString() : foldForComparison(query);
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < collections.size(); ++i)
        if (query.isEmpty() || foldForComparison(collections[i].title).contains(folded))
            positions.push_back(i);
    return positions;
}

int TopicCollectionFolderGrid::columnCount(int width)
{
    // One spacing is added to the width because n columns have only n - 1 gaps. Four columns need
    // 4 × 220 + 3 × 16 = 928: (928 + 16) / 236 is 4, while 927 gives 3. The maximum keeps a very
    // narrow grid at one column, so later divisions never meet zero.
    return std::max(1, (width + kSpacing) / (kMinimumColumnWidth + kSpacing));
}

std::optional<QString> TopicCollectionFolderGrid::cardSubtitle(const DailyTopicCollection& collection) const
{
    QList<NoteRecord> notes;
    notes.reserve(collection.noteIDs.size());
    // Ids the store no longer knows are skipped, so the handoff is resolved over existing notes
    // only.
    for (const QUuid& id : collection.noteIDs)
        if (std::optional<NoteRecord> note = m_notes.noteByID(id))
            notes.push_back(std::move(*note));
    const std::optional<ProjectHandoff> handoff = m_handoffs.resolveLatestHandoff(collection.id, notes);
    // A handoff without a next step counts as none here and the preview is used.
    if (handoff && !handoff->nextStep.isEmpty())
        return fillPlaceholders(L(QStringLiteral("下一步 · %@")), {handoff->nextStep});
    return collection.preview;
}

void TopicCollectionFolderGrid::rebuild()
{
    // Old children are deleted right away, so they can't show beneath the new ones. Deleting the
    // empty state also nulls its guarded pointer, which the size and layout code tests.
    qDeleteAll(m_cards);
    m_cards.clear();
    delete m_emptyState;

    const QList<qsizetype> positions = filteredPositions(m_collections, m_searchText);
    if (positions.isEmpty()) {
        // Trimmed as in the filter, so a search of spaces over an empty list says there are no
        // collections rather than no results.
        const QString query = m_searchText.trimmed();
        m_emptyState = query.isEmpty()
                           ? new EmptyStateView(QStringLiteral("folder"), L(QStringLiteral("暂无合集")),
                                                L(QStringLiteral("在随手记里选中几条，点「创建合集」；星图也会把相关的随手记自动整理成合集。")),
                                                this)
                           : new EmptyStateView(QStringLiteral("magnifyingglass"),
                                                fillPlaceholders(L(QStringLiteral("无“%@”的结果")), {query}),
                                                L(QStringLiteral("请检查拼写或尝试新的搜索。")), this);
        // A child created after its parent became visible stays hidden until it is shown; the same
        // holds for the cards.
        m_emptyState->show();
    }
    const ColorScheme scheme = colorSchemeOf(this);
    for (const qsizetype position : positions) {
        const DailyTopicCollection& collection = m_collections[position];
        // The tint follows the place in the full list, so a card does not change colour while the
        // user types. The count is that of the ids, including any the store can't find.
        auto* card = new CollectionFolderCard(collection.id, collection.title, cardSubtitle(collection),
                                              collection.noteIDs.size(), collectionTint(position, scheme), this);
        // The id is captured instead of a reference into the list, and the click looks the
        // collection up in the current list.
        const QString id = collection.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] {
            for (const DailyTopicCollection& c : m_collections)
                if (c.id == id) {
                    Q_EMIT collectionOpened(c);
                    return;
                }
        });
        card->show();
        m_cards.push_back(card);
    }
    // A different number of cards changes the wanted height, so the layout is told. The cards are
    // also placed here, because no resize event comes if the size stays the same.
    updateGeometry();
    placeCards();
}

int TopicCollectionFolderGrid::heightForWidth(int width) const
{
    // The placeholder gets at least 320 pixels of height, and more if its text needs it.
    if (m_cards.isEmpty())
        return m_emptyState ? std::max(320, m_emptyState->heightForWidth(width)) : 0;
    const int columns = columnCount(width);
    // Rounds up: 7 cards in 4 columns give (7 + 3) / 4 = 2 rows, with one gap between them.
    const int rows = int((m_cards.size() + columns - 1) / columns);
    return rows * CollectionFolderCard::cardHeight() + (rows - 1) * kSpacing;
}

QSize TopicCollectionFolderGrid::sizeHint() const
{
    // At this preferred width the grid has (1160 + 16) / 236 = 4 columns.
    return {1160, heightForWidth(1160)};
}

QSize TopicCollectionFolderGrid::minimumSizeHint() const
{
    return {kMinimumColumnWidth, 0};
}

void TopicCollectionFolderGrid::placeCards()
{
    if (m_emptyState)
        m_emptyState->setGeometry(rect());
    if (m_cards.isEmpty())
        return;
    const int columns = columnCount(width());
    // Kept as a real number; rounding it here would add up to a visible error at the right edge.
    const qreal cardWidth = qreal(width() - (columns - 1) * kSpacing) / columns;
    const int cardHeight = CollectionFolderCard::cardHeight();
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const int row = int(i / columns);
        const int column = int(i % columns);
        const int x = qRound(column * (cardWidth + kSpacing));
        // Both edges are rounded, not the width. At 930 pixels a card is 220.5 wide: the first
        // spans 0 to 221, the second 237 to 457, and the last ends exactly at 930. Widths differ
        // by at most a pixel.
        const int right = qRound(column * (cardWidth + kSpacing) + cardWidth);
        m_cards[i]->setGeometry(x, row * (cardHeight + kSpacing), right - x, cardHeight);
    }
}

void TopicCollectionFolderGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void TopicCollectionFolderGrid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tints differ between schemes.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

} // namespace pinwharf
