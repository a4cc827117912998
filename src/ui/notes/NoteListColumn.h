#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "ui/motion/Motion.h"
#include "ui/notes/NotesViewModel.h"

#include <optional>

class QBoxLayout;
class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pinwharf {

class NoteListModel;
class NoteListMotion;
class NotesViewModel;
class NotesUnavailableView;
class SidebarSearchField;

/// The look shared by the three header icons: the symbol in the primary colour, a 28 × 28 frame, and a faint
/// circle behind it while active.
class NotesToolbarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit NotesToolbarIconButton(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_active = false;
};

/// A small spinning progress indicator.
class SmallProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SmallProgressIndicator(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_timer = 0;
    int m_step = 0;
};

/// The left column of the notes page: the header row (search field, tag filter, new note, selection
/// switch), the flat list of the filtered notes or its empty state, and the batch bar in selection mode.
class NoteListColumn : public QWidget {
    Q_OBJECT
public:
    explicit NoteListColumn(NotesViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] NoteListModel& listModel() const { return *m_rows; }
    [[nodiscard]] QListView* listView() const { return m_list; }
    [[nodiscard]] SidebarSearchField* searchField() const { return m_search; }
    [[nodiscard]] NoteListMotion* motion() const { return m_motion; }
    [[nodiscard]] NotesToolbarIconButton* tagFilterButton() const { return m_tagButton; }
    [[nodiscard]] NotesToolbarIconButton* newNoteButton() const { return m_newButton; }
    [[nodiscard]] NotesToolbarIconButton* selectionButton() const { return m_selectButton; }
    /// The menu the tag button opens, rebuilt from the current tags.
    [[nodiscard]] QMenu* buildTagMenu();
    /// The context menu of a row's note; null when the note is no longer in the store.
    [[nodiscard]] QMenu* buildContextMenu(const QUuid& noteID);
    /// The empty state widget showing now (null when the list has rows).
    [[nodiscard]] QWidget* visibleEmptyState() const;
    [[nodiscard]] QWidget* batchBar() const { return m_batchBar; }
    /// How visible the batch bar is drawn: 0 … 1.
    [[nodiscard]] qreal batchBarOpacity() const;
    [[nodiscard]] QPushButton* selectAllButton() const { return m_selectAll; }
    [[nodiscard]] QLabel* batchCountLabel() const { return m_count; }
    [[nodiscard]] QToolButton* createCollectionButton() const { return m_createCollection; }
    [[nodiscard]] QToolButton* batchDeleteButton() const { return m_batchDelete; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeaderRow();
    /// Pins, removals and the selection marks move on the page's clock.
    void setUpMotion();
    void applyBatchBarPresence();
    /// The search field and the buttons side by side, or `stacked` one above the other.
    void placeHeaderRow(bool stacked);
    void fitBatchBar();
    QWidget* buildBatchBar();
    void refreshHeader();
    void refreshEmptyState();
    void refreshBatchBar();
    void syncListSelection();
    void handleRowClicked(const QModelIndex& index);
    void showContextMenu(const QPoint& pos);

    NotesViewModel& m_model;
    NoteListModel* m_rows = nullptr;
    SidebarSearchField* m_search = nullptr;
    QGridLayout* m_headerRow = nullptr;
    NoteListMotion* m_motion = nullptr;
    /// The motion of the rows' move the user just started, until the notes change.
    std::optional<Motion> m_pendingMove;
    bool m_shownSelecting = false;
    bool m_headerStacked = false;
    QWidget* m_iconGroup = nullptr;
    NotesToolbarIconButton* m_tagButton = nullptr;
    NotesToolbarIconButton* m_newButton = nullptr;
    NotesToolbarIconButton* m_selectButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QListView* m_list = nullptr;
    NotesUnavailableView* m_noNotes = nullptr;
    QWidget* m_fallbackHolder = nullptr;
    QWidget* m_searching = nullptr;
    QWidget* m_batchBar = nullptr;
    QBoxLayout* m_batchRows = nullptr;
    QGraphicsOpacityEffect* m_batchBarOpacity = nullptr;
    QPushButton* m_selectAll = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_createCollection = nullptr;
    QToolButton* m_batchDelete = nullptr;
    bool m_syncingSelection = false;
};

/// "还没有随手记" with the note symbol, centred: the empty list and the editor column without a note. While
/// the notes file cannot be read it says so instead, and, `withDetail`, that the file was kept, where its
/// copy is and how the notes come back.
class NotesUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit NotesUnavailableView(bool withDetail, QWidget* parent = nullptr);
    void setUnreadableFile(std::optional<UnreadableNotesFile> file);
    [[nodiscard]] QString title() const;
    /// Empty unless the file cannot be read and the view has the detail.
    [[nodiscard]] QString detail() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    bool m_withDetail;
    std::optional<UnreadableNotesFile> m_unreadableFile;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace pinwharf
