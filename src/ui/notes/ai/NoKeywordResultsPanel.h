#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;

namespace pinwharf {

class AISearchFlow;

/// Shown in place of the empty list when a keyword search found nothing: a magnifying glass, "未找到关键词结果",
/// the caption of the AI search and, under it, the button "使用 AI 搜索", a progress indicator while the AI
/// searches, or nothing once it found nothing. Centred, 10 points between the elements.
class NoKeywordResultsPanel : public QWidget {
    Q_OBJECT
public:
    explicit NoKeywordResultsPanel(AISearchFlow& flow, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* captionLabel() const { return m_caption; }
    [[nodiscard]] QPushButton* searchButton() const { return m_button; }
    [[nodiscard]] QWidget* progressIndicator() const { return m_progress; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshSymbol();

    AISearchFlow& m_flow;
    QLabel* m_symbol = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_button = nullptr;
    QWidget* m_progress = nullptr;
};

} // namespace pinwharf
