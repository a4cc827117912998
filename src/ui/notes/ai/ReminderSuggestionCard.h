#pragma once

#include "model/NoteAnalysis.h"
#include "ui/notes/ai/SuggestionCardLabel.h"

#include <QtWidgets/QAbstractButton>

#include <optional>

namespace pinwharf {

class ReminderSuggestionFlow;

/// The reminder card of the editor pane: one button, on the glass control background, that offers the
/// suggestion's headline (a time as found in the text stays as it is; the app's own wording follows the
/// language, `NoteReminderSuggestion::shownText`) over "点击添加：<title>". A click asks the page to
/// confirm the reminder. It hides itself while there is nothing to offer; it has no close button.
class ReminderSuggestionCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kVerticalPadding = 8;
    static constexpr qreal kCornerRadius = 8;

    explicit ReminderSuggestionCard(ReminderSuggestionFlow& flow, QWidget* parent = nullptr);

    /// The suggestion shown (none while hidden).
    [[nodiscard]] const std::optional<NoteReminderSuggestion>& suggestion() const { return m_suggestion; }
    /// The second line as drawn at the current width.
    [[nodiscard]] QString shownDetail() const;
    /// The label as drawn.
    [[nodiscard]] SuggestionCardLabel label() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ReminderSuggestionFlow& m_flow;
    std::optional<NoteReminderSuggestion> m_suggestion;
};

} // namespace pinwharf
