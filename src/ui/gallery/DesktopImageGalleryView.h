#pragma once

#include "ui/gallery/GalleryModel.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;

namespace pinwharf {

class AnimatedValue;
class DesktopGalleryGrid;
class GalleryDetailPane;
class NoteThumbnailProvider;
class SidebarSearchField;
class SmallProgressIndicator;
class WharfPillSegmentedControl;

/// The gallery sheet: a header (title, mode switch, search, "完成"), the day-grouped grid of the feed on the
/// left and the resolved entry in full on the right, keyboard moves, the full-size preview and undoable
/// deletes.
class DesktopImageGalleryView : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        GalleryModel::Environment model;
        /// Default `NoteThumbnailProvider::shared()`.
        NoteThumbnailProvider* thumbnails = nullptr;
    };

    static constexpr QSize kMinimumSize{760, 540};
    static constexpr QSize kIdealSize{980, 700};

    explicit DesktopImageGalleryView(Environment environment, QWidget* parent = nullptr);
    ~DesktopImageGalleryView() override;

    /// Opens a note in the notes page (which closes the gallery).
    std::function<void(const QUuid& noteID)> onOpenNote;

    /// max(H − 118, 180) for a content area H high.
    [[nodiscard]] static int detailImageHeight(int contentHeight);

    [[nodiscard]] GalleryModel& model() const { return *m_model; }
    [[nodiscard]] DesktopGalleryGrid* grid() const { return m_grid; }
    [[nodiscard]] SidebarSearchField* searchField() const { return m_search; }
    [[nodiscard]] WharfPillSegmentedControl* modeSwitch() const { return m_modeSwitch; }
    /// The pane of the resolved entry; null while the empty state shows.
    [[nodiscard]] GalleryDetailPane* detailPane() const { return m_detail; }
    [[nodiscard]] QWidget* emptyState() const { return m_empty; }
    [[nodiscard]] QLabel* emptyTitle() const { return m_emptyTitle; }
    [[nodiscard]] SmallProgressIndicator* busyIndicator() const { return m_busy; }
    [[nodiscard]] QWidget* undoBar() const { return m_undoBar; }
    [[nodiscard]] QPushButton* undoButton() const { return m_undoButton; }
    /// 0 gone … 1 in place: the undo bar's opacity, and how far it has come up from the bottom edge.
    [[nodiscard]] double undoBarPresence() const;
    [[nodiscard]] QDialog* preview() const;

    /// Opens the full-size preview on `attachment` with the feed's preview list.
    void previewAttachment(const NoteAttachment& attachment);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void placeContent();
    void placeUndoBar();
    void showDetail(const std::optional<DesktopGalleryItem>& entry);

    Environment m_env;
    GalleryModel* m_model = nullptr;
    SidebarSearchField* m_search = nullptr;
    WharfPillSegmentedControl* m_modeSwitch = nullptr;
    QWidget* m_content = nullptr;
    DesktopGalleryGrid* m_grid = nullptr;
    QWidget* m_divider = nullptr;
    QScrollArea* m_detailScroll = nullptr;
    GalleryDetailPane* m_detail = nullptr;
    std::optional<std::pair<DesktopGalleryItemID, qint64>> m_detailKey;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    SmallProgressIndicator* m_busy = nullptr;
    QWidget* m_undoBar = nullptr;
    QGraphicsOpacityEffect* m_undoBarOpacity = nullptr;
    std::unique_ptr<AnimatedValue> m_undoBarPresence;
    QPushButton* m_undoButton = nullptr;
    QShortcut* m_undoShortcut = nullptr;
    quint64 m_shownGeneration = 0;
    bool m_preselected = false;
};

} // namespace pinwharf
