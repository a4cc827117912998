#pragma once

#include "capture/ItemProvider.h"
#include "model/ClipboardHistoryItem.h"
#include "model/DateTexts.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/root/SidebarSearchField.h"
#include "ui/station/ClipboardImagePreview.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace pinwharf {

class ClipboardHistoryService;
class AnimatedValue;
class FadeMotion;
class ClipboardItemCard;
class WharfPillSegmentedControl;

/// The station page: the station's items as cards grouped by day, with search, a kind filter, a drop target,
/// a selection mode with batch delete, and the image preview. It keeps only view state; every change goes
/// through the service, and it redraws on every publication of the service's items.
class ClipboardStationView : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, text, image, file };

    struct DaySection {
        Date day;
        QString title;
        QList<ClipboardHistoryItem> items;
    };

    /// Adds dropped providers to the station; the count is not used.
    using Importer = std::function<QCoro::Task<int>(QList<ItemProvider>, ClipboardHistoryService&)>;

    struct Environment {
        /// Required; outlives the page (a running import holds it).
        ClipboardHistoryService* history = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// The window's toolbar area for the search field and the selection button (none: they are not shown).
        QWidget* toolbarArea = nullptr;
        /// Default `CaptureDropImporter::importToClipboardHistory`.
        Importer importer;
        /// Default `ClipboardHistoryService::copyToPasteboard`.
        std::function<void(const ClipboardHistoryItem&)> copy;
    };

    explicit ClipboardStationView(Environment environment, QWidget* parent = nullptr);
    ~ClipboardStationView() override;

    /// The items of `items` (service order) that pass the kind filter and contain `search` in their text or
    /// file name, letter case ignored (NFC forms, no folding of diacritics or widths, no trimming).
    [[nodiscard]] static QList<ClipboardHistoryItem> filterItems(const QList<ClipboardHistoryItem>& items,
                                                                 Filter filter, const QString& search);
    /// Items grouped by the start of their local day, newest day first, newest item first inside a day
    /// (ties keep their order); titles "今天", "昨天" or the long date with weekday and no year.
    [[nodiscard]] static QList<DaySection> makeDaySections(const QList<ClipboardHistoryItem>& items, Date now,
                                                           const ZonedCalendar& calendar,
                                                           const DateTextLocale& where = DateTextLocale::current());
    [[nodiscard]] static QString filterTitle(Filter filter);

    // View state and actions.
    [[nodiscard]] QList<ClipboardHistoryItem> filteredItems() const;
    [[nodiscard]] QList<DaySection> daySections() const;
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    [[nodiscard]] bool isSelectingItems() const { return m_selecting; }
    [[nodiscard]] const QSet<QUuid>& selectedItemIDs() const { return m_selected; }
    void setSelecting(bool selecting);
    void toggleSelection(const QUuid& id);
    void toggleSelectAll(const QSet<QUuid>& ids);
    void deleteSelected(const QSet<QUuid>& ids);
    /// Starts the import when something can be imported; answers whether the drop is taken.
    bool handleDrop(const QList<ItemProvider>& providers);
    void previewIfImage(const ClipboardHistoryItem& item);
    /// Opens the batch-delete confirmation.
    void confirmBatchDelete();
    [[nodiscard]] bool isDropTargeted() const { return m_dropTargeted; }

    // Parts of the page, for tests and screenshots.
    [[nodiscard]] SidebarSearchField* searchField() const { return m_search; }
    [[nodiscard]] QToolButton* selectButton() const { return m_selectButton; }
    [[nodiscard]] QLabel* countLabel() const { return m_count; }
    [[nodiscard]] QWidget* emptyPanel() const { return m_emptyPanel; }
    [[nodiscard]] QWidget* filterRow() const { return m_filterRow; }
    [[nodiscard]] WharfPillSegmentedControl* filterControl() const { return m_filterControl; }
    [[nodiscard]] QWidget* noResultsView() const { return m_noResults; }
    [[nodiscard]] QWidget* selectionBar() const { return m_selectionBar; }
    [[nodiscard]] QPushButton* selectAllButton() const { return m_selectAll; }
    [[nodiscard]] QLabel* selectedCountLabel() const { return m_selectedCount; }
    [[nodiscard]] QPushButton* deleteSelectedButton() const { return m_deleteSelected; }
    [[nodiscard]] QMessageBox* batchDeleteAlert() const { return m_alert; }
    [[nodiscard]] ClipboardImagePreview* preview() const { return m_preview; }
    /// The card of an item, once it has been built (cards are built as they scroll into view).
    [[nodiscard]] ClipboardItemCard* card(const QUuid& id) const;
    [[nodiscard]] QStringList sectionTitles() const;
    /// Builds the cards of every section at once (a picture of the whole page).
    void buildAllCards();

    // The page's motion, for tests: the drawn counts move through the numbers between the old and the new.
    [[nodiscard]] double drawnCount() const;
    /// A card moving to a new cell after the list changed: 1 where it started … 0 in its cell.
    [[nodiscard]] double cardMoveShare(const QUuid& id) const;
    [[nodiscard]] double drawnSelectedCount() const;
    /// The empty panel's tray symbol scale: 1 at rest, larger during the bounce a drop-target change plays.
    [[nodiscard]] double trayScale() const;
    /// 0 just swapped … 1 settled: the select button's "checkmark.circle" / "xmark" swap.
    [[nodiscard]] double selectSymbolSwap() const;
    /// Removed cards on their way out: 1 fully there … 0 gone (scale 0.97 + 0.03 p about the centre, opacity p).
    [[nodiscard]] QList<double> leavingCards() const;

    /// "%lld 项"-style texts: the looked-up format with the number in the app language's locale.
    [[nodiscard]] static QString countText(const QString& format, qsizetype count);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class SectionsView;
    class EmptyPanel;
    class DropHighlight;
    class LeavingCard;

    void buildToolbar();
    void refresh();
    void placeOverlays();
    void setDropTargeted(bool on);
    void updateSelectIcon();
    void leaveCard(ClipboardItemCard* card);
    [[nodiscard]] ClipboardItemCard* makeCard(const ClipboardHistoryItem& item);
    [[nodiscard]] const QList<ClipboardHistoryItem>& items() const;

    Environment m_env;
    QString m_searchText;
    Filter m_filter = Filter::all;
    bool m_selecting = false;
    QSet<QUuid> m_selected;
    bool m_dropTargeted = false;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_emptyPanel = nullptr;
    QWidget* m_filterRow = nullptr;
    WharfPillSegmentedControl* m_filterControl = nullptr;
    QWidget* m_noResults = nullptr;
    SectionsView* m_sections = nullptr;
    QWidget* m_selectionBar = nullptr;
    QPushButton* m_selectAll = nullptr;
    QLabel* m_selectedCount = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    DropHighlight* m_dropHighlight = nullptr;
    std::unique_ptr<FadeMotion> m_selectionBarMotion;
    // Ids of the last published list, and those added since, whose cards make an entrance.
    QSet<QUuid> m_knownIds;
    QSet<QUuid> m_enteringIds;
    bool m_knowsItems = false;
    std::unique_ptr<FadeMotion> m_dropHighlightMotion;
    std::unique_ptr<AnimatedValue> m_countValue;
    std::unique_ptr<AnimatedValue> m_selectedCountValue;
    std::unique_ptr<AnimatedValue> m_dropBounce;
    std::unique_ptr<AnimatedValue> m_selectSwap;
    QList<QPointer<LeavingCard>> m_leavingCards;
    QPointer<SidebarSearchField> m_search;
    QPointer<QToolButton> m_selectButton;
    QPointer<QMessageBox> m_alert;
    QPointer<ClipboardImagePreview> m_preview;
};

} // namespace pinwharf
