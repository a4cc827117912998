#pragma once

#include "ui/collections/DailyTopicCollectionContent.h"
#include "ui/design/WharfPanel.h"

#include <QtWidgets/QAbstractButton>

class QLabel;

namespace pinwharf {

/// One count of the header: the grouped value over its caption on the tint at 10 %; one accessible element
/// read as its accessibility title.
class CollectionMetricView : public QWidget {
    Q_OBJECT
public:
    explicit CollectionMetricView(CollectionMetric metric, QWidget* parent = nullptr);
    [[nodiscard]] const CollectionMetric& metric() const { return m_metric; }
    /// The value as drawn: "1,234" in English.
    [[nodiscard]] QString valueText() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CollectionMetric m_metric;
};

/// The "Agent 提示词" row: symbol, text, a flexible space and a chevron, in the accent colour, at least 44
/// high and clickable across its whole width.
class CollectionPromptEntry : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 44;
    explicit CollectionPromptEntry(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The first card: the latest progress (or the newest note), the three counts and the prompt entry.
class CollectionHeaderCard : public WharfCard {
    Q_OBJECT
public:
    explicit CollectionHeaderCard(QWidget* parent = nullptr);
    void setHeader(const CollectionHeader& header);

    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    /// Null when no date is known.
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
    [[nodiscard]] QList<CollectionMetricView*> metricViews() const;
    [[nodiscard]] CollectionPromptEntry* promptEntry() const { return m_entry; }

Q_SIGNALS:
    void promptRequested();

private:
    QWidget* m_summary = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_metrics = nullptr;
    CollectionPromptEntry* m_entry = nullptr;
};

} // namespace pinwharf
