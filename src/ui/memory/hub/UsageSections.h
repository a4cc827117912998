#pragma once

#include "ui/memory/hub/AgentContextUsage.h"

#include <QtWidgets/QWidget>

class QLabel;
class QVBoxLayout;

namespace pinwharf {

class NoteStore;
class ContextSectionHeader;
class ContextPanel;
class UsageChart;
class UsageListView;

/// Opens a note from any usage view: the notes page takes the request, told it came from the memory tab.
void openNoteFromContextHub(NoteStore& store, const QUuid& id);

/// "Agent 用过什么": the 14-day chart and the four newest uses in a panel, or the empty state; "全部记录" only
/// while the store holds any record. The page places it and presents the history sheet.
class UsageSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecentRows = 4;
    explicit UsageSection(QWidget* parent = nullptr);

    /// `all`: every record of the store; the window is taken from it at `now`.
    void setEntries(const QList<AgentContextUsageEntry>& all, Date now,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
    void setNoteLookup(std::function<std::optional<NoteRecord>(const QUuid&)> lookup);

    [[nodiscard]] ContextSectionHeader* header() const { return m_header; }
    [[nodiscard]] UsageChart* chart() const { return m_chart; }
    [[nodiscard]] UsageListView* rows() const { return m_rows; }
    [[nodiscard]] bool showsEmptyState() const;
    [[nodiscard]] bool showsAllRecordsButton() const;

Q_SIGNALS:
    void showAllRequested();
    void noteRequested(const QUuid& id);

private:
    ContextSectionHeader* m_header = nullptr;
    ContextPanel* m_panel = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    UsageChart* m_chart = nullptr;
    UsageListView* m_rows = nullptr;
};

/// "最常被用到": the notes agents used most, with their counts and a bar against the highest; a click opens
/// the note. Hidden by the page when the list is empty.
class MostUsedSection : public QWidget {
    Q_OBJECT
public:
    explicit MostUsedSection(QWidget* parent = nullptr);
    void setItems(const QList<NoteUsageCount>& items);
    [[nodiscard]] int rowCount() const;
    /// The bar's filled width for a row `barWidth` wide: max(4, width × count / highest).
    [[nodiscard]] static double filledWidth(double barWidth, int count, double highest);

Q_SIGNALS:
    void noteRequested(const QUuid& id);

private:
    QVBoxLayout* m_rows = nullptr;
};

} // namespace pinwharf
