#pragma once

#include "ui/memory/hub/AgentContextUsage.h"

#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QDialog>

#include <memory>

namespace pinwharf {

/// The notes a usage row shows as chips: at most three that still exist, in the record's order, and how many
/// more the "+N" pill counts (max(noteCount, resolved) − shown; 0 means no pill). No chip and no pill when no
/// note resolves, whatever the count says.
struct UsageRowNotes {
    struct Chip {
        QUuid id;
        QString title;
    };
    QList<Chip> chips;
    qint64 hiddenCount = 0;

    [[nodiscard]] static UsageRowNotes resolve(const AgentContextUsageEntry& entry,
                                               const std::function<std::optional<NoteRecord>(const QUuid&)>& lookup);
};

/// A chip's text: the title as it is, "未命名随手记" when empty.
[[nodiscard]] QString usageChipTitle(const QString& title);

/// Lays out and paints usage rows (badge, sentence, chips, time); the panel's rows and the history sheet share it.
class UsageRowPainter {
public:
    static constexpr int kChipMaxWidth = 190;
    static constexpr int kChipHeight = 22;

    struct Layout {
        double height = 0;
        QRectF badge;
        QRectF sentence;
        QRectF time;
        QList<std::pair<QRectF, QUuid>> chips;
        QRectF pill;
    };

    UsageRowPainter(const AgentContextUsageEntry& entry, UsageRowNotes notes, Date now, const QTimeZone& zone);
    /// Row geometry for a width, starting at y = 0.
    [[nodiscard]] Layout layout(double width) const;
    void paint(QPainter& p, const Layout& layout, ColorScheme scheme, const QPointF& origin) const;
    [[nodiscard]] const AgentContextUsageEntry& entry() const { return m_entry; }
    [[nodiscard]] const UsageRowNotes& notes() const { return m_notes; }
    [[nodiscard]] QString sentenceText() const;

private:
    AgentContextUsageEntry m_entry;
    UsageRowNotes m_notes;
    AgentIdentity m_identity;
    QString m_action;
    QString m_time;
};

/// Usage rows, thin dividers between them, in sections with optional day headers that stay pinned at the top
/// while their section scrolls. Only visible rows are laid out and painted, so the history of thousands of
/// records stays cheap. A chip click asks for its note. From the keyboard the chips are buttons: Tab (or an
/// arrow key) goes from chip to chip and on out of the list after the last, Return or Space asks for the note.
class UsageListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Section {
        QString header; // empty: no header
        QList<AgentContextUsageEntry> entries;
    };

    explicit UsageListView(QWidget* parent = nullptr);

    void setSections(QList<Section> sections);
    /// Looks notes up; by default the shared note store.
    void setNoteLookup(std::function<std::optional<NoteRecord>(const QUuid&)> lookup);
    void setNowSource(std::function<Date()> now);
    void setTimeZone(const QTimeZone& zone);
    /// Grow to the full content height instead of scrolling (the hub's panel).
    void setFitsContent(bool fits);

    [[nodiscard]] int rowCount() const;
    /// Row geometry in viewport coordinates (at the current scroll position).
    [[nodiscard]] QRectF rowRect(int section, int row) const;
    [[nodiscard]] std::optional<UsageRowPainter::Layout> rowLayout(int section, int row) const;
    [[nodiscard]] double contentHeight() const;
    /// Whether a divider is drawn above the row (never for the first row of a section).
    [[nodiscard]] static bool hasDividerAbove(int row) { return row >= 1; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    /// The chip the keyboard is on, in list order (none while the list has no chip).
    [[nodiscard]] std::optional<QUuid> focusedChip() const;

    /// A chip as assistive technologies see it: a button named by the note's title, where it is in the list.
    struct ChipButton {
        QRect rect;
        QUuid id;
        QString title;
    };
    /// Every chip in list order, in the list's own coordinates.
    [[nodiscard]] QList<ChipButton> chipButtons() const;

Q_SIGNALS:
    void noteRequested(const QUuid& id);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Placed {
        int section;
        int row; // -1: the section header
        double top;
        double height;
        // Rows keep what painting and hit-testing need, made once per layout, not per paint or mouse move.
        std::shared_ptr<const UsageRowPainter> painter;
        UsageRowPainter::Layout layout;
    };
    [[nodiscard]] const Placed* placedRow(int section, int row) const;
    void relayout();
    [[nodiscard]] UsageRowPainter painterFor(int section, int row) const;
    [[nodiscard]] std::optional<QUuid> chipAt(const QPointF& viewportPoint, QRectF* chipRect = nullptr) const;
    [[nodiscard]] double headerHeight() const;
    /// Every chip in list order, in content coordinates.
    [[nodiscard]] QList<std::pair<QRectF, QUuid>> chipsInContent() const;
    void focusChip(int index);
    [[nodiscard]] double contentWidth() const;

    QList<Section> m_sections;
    std::function<std::optional<NoteRecord>(const QUuid&)> m_lookup;
    std::function<Date()> m_now;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    bool m_fits = false;
    QList<Placed> m_placed;
    double m_contentHeight = 0;
    double m_layoutWidth = -1;
    int m_focusedChip = 0;
    bool m_keyboardFocus = false;
};

/// "Agent 用过什么": every record the store holds, by day, newest day first, in a 580 × 620 window-modal sheet.
/// "完成" (Return) and Escape close it; opening a note closes it first, then asks for the note.
class UsageHistorySheet : public QDialog {
    Q_OBJECT
public:
    UsageHistorySheet(const QList<AgentContextUsageEntry>& entries, QWidget* parent = nullptr,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());
    [[nodiscard]] UsageListView* list() const { return m_list; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }
    /// The sections shown for `entries`: "今天" or the long date over each day.
    [[nodiscard]] static QList<UsageListView::Section> sectionsFor(const QList<AgentContextUsageEntry>& entries, Date now,
                                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

Q_SIGNALS:
    void noteRequested(const QUuid& id);

private:
    UsageListView* m_list = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace pinwharf
