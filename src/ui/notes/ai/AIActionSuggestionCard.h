#pragma once

#include "model/NoteAnalysis.h"
#include "ui/design/PressScaleButton.h"
#include "ui/notes/ai/SuggestionCardLabel.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class AIActionFlow;

/// The card's button: "AI 识别到能办" over "点击执行：<action>", on a faint accent fill.
class AIActionSuggestionButton : public PressScaleButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 11;
    static constexpr int kVerticalPadding = 8;
    static constexpr qreal kCornerRadius = 6;

    explicit AIActionSuggestionButton(QWidget* parent = nullptr);

    void setActionTitle(const QString& title);
    [[nodiscard]] const QString& actionTitle() const { return m_title; }
    /// Running: the progress indicator takes the place of the play symbol.
    void setRunning(bool running);
    [[nodiscard]] QWidget* progressIndicator() const { return m_progress; }
    /// The second line as drawn at the current width.
    [[nodiscard]] QString shownDetail() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] SuggestionCardLabel label() const;
    void placeProgress();

    QString m_title;
    bool m_running = false;
    QWidget* m_progress = nullptr;
};

/// The AI action card of the editor pane: the button that runs the note's pending AI action, and over its
/// top-trailing corner a close button that dismisses the suggestion for good. It hides itself while the
/// selected note has no pending action. While an action runs the button is disabled and shows progress;
/// the close button stays usable.
class AIActionSuggestionCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseSymbolSide = 14;
    static constexpr int kClosePadding = 4;

    explicit AIActionSuggestionCard(AIActionFlow& flow, QWidget* parent = nullptr);

    [[nodiscard]] AIActionSuggestionButton* actionButton() const { return m_button; }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_close; }
    /// The suggestion shown (none while hidden).
    [[nodiscard]] const std::optional<NoteAIActionSuggestion>& suggestion() const { return m_suggestion; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeCloseButton();

    AIActionFlow& m_flow;
    AIActionSuggestionButton* m_button = nullptr;
    QAbstractButton* m_close = nullptr;
    std::optional<NoteAIActionSuggestion> m_suggestion;
};

} // namespace pinwharf
