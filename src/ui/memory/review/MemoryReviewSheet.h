#pragma once

#include "ui/memory/review/MemoryReviewModel.h"
#include "ui/memory/review/MemoryReviewRange.h"

#include <QtCore/QSet>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>

#include <memory>

class QPushButton;

namespace pinwharf {

class AppModel;
class MemoryReviewMemoryStore;
class MemoryReviewRangeSection;
class PersonalMemoryStore;

/// The review page: the unlock note and one section per range, in range order, at most 1080 px wide. Its
/// model reloads the entries whenever the note store publishes a new text snapshot or the memory profile
/// moves; only "过去 7 天" is open at first.
class MemoryReviewView : public QScrollArea {
    Q_OBJECT
public:
    explicit MemoryReviewView(MemoryReviewModel::Environment environment, QWidget* parent = nullptr);
    ~MemoryReviewView() override;

    [[nodiscard]] MemoryReviewModel& model() const { return *m_model; }
    [[nodiscard]] MemoryReviewRangeSection* section(MemoryReviewRange range) const;
    [[nodiscard]] const QSet<MemoryReviewRange>& expandedRanges() const { return m_expandedRanges; }

private:
    std::unique_ptr<MemoryReviewModel> m_model;
    QSet<MemoryReviewRange> m_expandedRanges{MemoryReviewRange::sevenDays};
    QList<MemoryReviewRangeSection*> m_sections;
};

/// "时间回顾" as a window-modal sheet: a header with "完成" (Escape closes too) over the review page, on the page
/// background. Everything it shows dies with it.
class MemoryReviewSheet : public QDialog {
    Q_OBJECT
public:
    MemoryReviewSheet(MemoryReviewModel::Environment environment, QWidget* parent = nullptr);
    ~MemoryReviewSheet() override;

    /// Over the app's note store and AI settings and `memory` (none: the shared memory store).
    [[nodiscard]] static MemoryReviewSheet* makeForApp(AppModel& appModel, QWidget* parent,
                                                       PersonalMemoryStore* memory = nullptr);

    [[nodiscard]] MemoryReviewView* view() const { return m_view; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyDoneStyle();

    MemoryReviewView* m_view = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace pinwharf
