#pragma once

#include "ui/deleted/RecentlyDeletedListModel.h"

#include <QtCore/QUuid>
#include <QtWidgets/QListView>

#include <optional>

namespace pinwharf {

/// Where the parts of one row lie, in viewport coordinates. Rows sit in a column at most 640 wide, centred,
/// 16 from the edges and 12 apart, with 16 above the explanation and below the last card.
struct RecentlyDeletedRowGeometry {
    /// Empty for the explanation row.
    QRect card;
    QRect title;
    QStringList titleLines;
    QRect preview;
    QStringList previewLines;
    QRect daysLeft;
    QStringList daysLeftLines;
    QRect button;
    /// The explanation row's text.
    QRect explanation;
    QStringList explanationLines;
    /// The whole row with the space after it.
    int height = 0;
};

/// `text` broken into lines of `width` in `font`, at most `maxLines` of them, the last one cut with "…" when
/// text remains. Every line break of the text starts a new line.
[[nodiscard]] QStringList clampedTextLines(const QString& text, const QFont& font, int width, int maxLines);

/// The list of the recently-deleted page: cards painted by a delegate (no widget per note), each with its
/// "恢复" button. Clicking the button, or Return or Space on the current row, asks for the restore.
class RecentlyDeletedListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 640;
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kCardPadding = 14;
    static constexpr int kCardSpacing = 12;
    static constexpr int kTextSpacing = 5;
    static constexpr qreal kCornerRadius = 8;
    static constexpr int kPreviewLines = 2;

    explicit RecentlyDeletedListView(QWidget* parent = nullptr);

    [[nodiscard]] RecentlyDeletedListModel& listModel() { return m_model; }
    [[nodiscard]] const RecentlyDeletedListModel& listModel() const { return m_model; }
    /// Replaces the rows and lays the list out again when anything changed.
    void setRows(QList<RecentlyDeletedRowContent> rows);

    /// The row's geometry when it starts at `top` of a viewport `width` wide.
    [[nodiscard]] RecentlyDeletedRowGeometry rowGeometry(const QModelIndex& index, int top, int width) const;
    /// The note's row as laid out now (empty rectangles when it is not listed).
    [[nodiscard]] RecentlyDeletedRowGeometry geometryOfNote(const QUuid& noteID) const;

    [[nodiscard]] std::optional<QUuid> hoveredButton() const { return m_hovered; }
    [[nodiscard]] std::optional<QUuid> pressedButton() const { return m_pressed; }

Q_SIGNALS:
    void restoreRequested(const QUuid& noteID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// The note whose button is under `point`.
    [[nodiscard]] std::optional<QUuid> buttonAt(QPoint point) const;
    void setHovered(std::optional<QUuid> note);

    RecentlyDeletedListModel m_model;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_pressed;
};

} // namespace pinwharf
