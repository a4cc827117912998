#pragma once

#include "ui/mergegame/MergeGameGeometry.h"
#include "ui/mergegame/MergeGameModel.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

class QDialog;
class QPainter;

namespace pinwharf {

class AnimatedValue;
class MergeBoardCanvas;
class MergeBoardInput;
class MergedBanner;
class MergeFooterRow;
class MergeNotePreview;
class MergePairBar;
class MergeTableHeader;
class MergeTrashArea;
class NotesViewModel;

/// The merge table: background, header row, board area and footer row, with the board painted over the
/// whole table. A new table is made per presentation; the opening deal runs when it is first shown.
class MergeGameView : public QWidget {
    Q_OBJECT
public:
    /// Small enough to hang inside the main window at its smallest.
    static constexpr QSize kMinimumSize{760, 560};

    MergeGameView(MergeGameModel::Environment environment, std::optional<qint64> practiceRemainingCount,
                  QWidget* parent = nullptr);
    ~MergeGameView() override;

    [[nodiscard]] MergeGameModel& model() { return *m_model; }
    [[nodiscard]] MergeTableHeader* header() const { return m_header; }
    [[nodiscard]] MergeBoardInput* boardInput() const { return m_input; }
    [[nodiscard]] MergeBoardCanvas* canvas() const { return m_canvas; }
    [[nodiscard]] MergeFooterRow* footerRow() const { return m_footer; }
    [[nodiscard]] MergeTrashArea* trashArea() const { return m_trash; }
    [[nodiscard]] MergePairBar* pairBar() const { return m_pairBar; }
    [[nodiscard]] MergedBanner* mergedBanner() const { return m_banner; }
    [[nodiscard]] MergeNotePreview* notePreview() const { return m_preview; }
    /// The values drawn now.
    [[nodiscard]] MergeDrawnValues drawnValues() const;
    /// Something still moves.
    [[nodiscard]] bool isAnimating() const;

    /// The notes page's sheet: a table on the page's store, without practice cards.
    [[nodiscard]] static QDialog* makeSheet(NotesViewModel& notes, QWidget* parent);

Q_SIGNALS:
    /// The exit button was pressed.
    void exitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutBoard();
    /// Shows, hides and places the trash area, the bars and the preview by the state.
    void layoutOverlays();
    void paintBackground(QPainter& painter);
    void stateChanged();
    void animate(MergeGameModel::Animated field, int slot, double target, const Motion& motion);
    [[nodiscard]] AnimatedValue* drawnValue(MergeGameModel::Animated field, int slot) const;

    std::unique_ptr<MergeGameModel> m_model;
    /// The background at the current size; the board repaints over it every frame.
    QPixmap m_background;
    TimerHandle m_redraw;
    MergeTableHeader* m_header = nullptr;
    MergeBoardInput* m_input = nullptr;
    MergeFooterRow* m_footer = nullptr;
    MergeBoardCanvas* m_canvas = nullptr;
    MergeTrashArea* m_trash = nullptr;
    MergePairBar* m_pairBar = nullptr;
    MergedBanner* m_banner = nullptr;
    MergeNotePreview* m_preview = nullptr;
    std::array<AnimatedValue*, MergeGameModel::kSlotCount> m_dealProgress{};
    AnimatedValue* m_revealPop = nullptr;
    AnimatedValue* m_revealShine = nullptr;
    AnimatedValue* m_discard = nullptr;
    QSizeF m_discardFrom{0, 0};
    AnimatedValue* m_swap = nullptr;
    AnimatedValue* m_pulse = nullptr;
    std::array<QPointF, MergeGameModel::kSlotCount> m_pulsePull{};
    std::array<double, MergeGameModel::kSlotCount> m_pulseTilt{};
    AnimatedValue* m_snap = nullptr;
    int m_snapSlot = -1;
    QSizeF m_snapFrom{0, 0};
    /// Each slot's card look, following hover, drag and selection with the card motion.
    struct CardLookValues {
        AnimatedValue* restingScale = nullptr;
        AnimatedValue* lift = nullptr;
        AnimatedValue* ring = nullptr;
        AnimatedValue* orderBadge = nullptr;
        AnimatedValue* mergeBadge = nullptr;
        AnimatedValue* previewButton = nullptr;
        std::optional<QUuid> id;
        int order = 0;
    };
    std::array<CardLookValues, MergeGameModel::kSlotCount> m_cardLooks{};
    void followCardLooks();
};

} // namespace pinwharf
