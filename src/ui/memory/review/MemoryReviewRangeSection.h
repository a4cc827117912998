#pragma once

#include "platform/KeyedTask.h"
#include "ui/memory/review/MemoryReviewEntry.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;

namespace pinwharf {

class MemoryReviewIndexRow;
class MemoryReviewPopup;
class MemoryReviewSectionState;
class MemoryReviewSummaryArea;
class NoteStore;

/// The always-visible line of an unlocked range; clicking it (or Space) toggles the range.
class MemoryReviewSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit MemoryReviewSectionHeader(QWidget* parent = nullptr);
    void setContent(const QString& title, qsizetype indexCount, bool expanded);
    [[nodiscard]] const QString& countText() const { return m_count; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_count;
    bool m_expanded = false;
};

/// One range of the memory review. A locked range is a single row saying it unlocks later. An unlocked one
/// toggles open to the summary card and the index by month, built only while open; while open it keeps the
/// range's summary prepared through a task keyed by the range's entries and the expansion.
class MemoryReviewRangeSection : public QWidget {
    Q_OBJECT
public:
    MemoryReviewRangeSection(MemoryReviewSectionState& state, NoteStore* noteStore, bool expanded,
                             QWidget* parent = nullptr);
    ~MemoryReviewRangeSection() override;

    [[nodiscard]] MemoryReviewSectionState& state() const { return m_state; }
    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    /// A locked range stays collapsed.
    void setExpanded(bool expanded);

    [[nodiscard]] const std::optional<MemoryReviewEntry>& selectedReference() const { return m_selectedReference; }
    [[nodiscard]] const std::optional<MemoryReviewEntry>& selectedCitation() const { return m_selectedCitation; }

    /// A click on a link of the summary, as written: only "pinwharf-review://N" with N cited opens the
    /// citation's preview (true). Anything else is refused here and goes nowhere else either.
    bool handleCitationLink(const QString& rawLink);
    /// Opens the preview of an index row's entry, closing any other row's.
    void selectReference(const MemoryReviewEntry& entry);
    /// Closes the citation preview, then asks the notes page to open the entry's note (origin first).
    void openCitationNote(const MemoryReviewEntry& entry);
    void openReferenceNote(const MemoryReviewEntry& entry);

    [[nodiscard]] MemoryReviewSectionHeader* header() const { return m_header; }
    /// Only while expanded.
    [[nodiscard]] MemoryReviewSummaryArea* summaryArea() const { return m_summary; }
    [[nodiscard]] QList<MemoryReviewIndexRow*> indexRows() const;
    [[nodiscard]] QWidget* emptyIndexView() const { return m_emptyIndex; }
    [[nodiscard]] MemoryReviewPopup* referencePopup() const { return m_referencePopup; }
    [[nodiscard]] MemoryReviewPopup* citationPopup() const { return m_citationPopup; }
    /// The key of the summary task last started, if any.
    [[nodiscard]] const std::optional<QString>& runningTaskKey() const { return m_task.key(); }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    void rebuild();
    void buildContent();
    void dropContent();
    void refreshHeader();
    void updateTask();
    void regenerate();
    void openNote(const MemoryReviewEntry& entry);

    MemoryReviewSectionState& m_state;
    QPointer<NoteStore> m_noteStore;
    bool m_expanded;
    bool m_builtUnlocked = false;
    bool m_builtOnce = false;
    std::optional<MemoryReviewEntry> m_selectedReference;
    std::optional<MemoryReviewEntry> m_selectedCitation;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_row = nullptr;
    MemoryReviewSectionHeader* m_header = nullptr;
    QWidget* m_content = nullptr;
    MemoryReviewSummaryArea* m_summary = nullptr;
    QWidget* m_emptyIndex = nullptr;
    QPointer<MemoryReviewPopup> m_referencePopup;
    QPointer<MemoryReviewPopup> m_citationPopup;
    KeyedTask m_task;
    KeyedTask m_regenerateTask;
    int m_regenerations = 0;
};

} // namespace pinwharf
