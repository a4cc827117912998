#pragma once

#include "platform/Clock.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/editor/AIInkRevealView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class AIInkRevealView;
class AnimatedValue;

/// Places the AI ink reveal card over the bottom-leading corner of the editor area, 24 points in (above the
/// window's toast where the two would meet), and lets clicks through to the editor. A new reveal id starts a fresh card (from 0); the same id keeps its card
/// and progress; none takes the card away. Cards come and go with a fade and a move from the bottom edge,
/// with the mode motion (its short ease-out with reduce motion).
///
/// Not in a layout: it covers its parent and follows its size.
class AIInkRevealOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;
    /// Between the card and the window's toast when the card has to rest above it.
    static constexpr int kToastGap = 10;

    explicit AIInkRevealOverlay(Clock& clock, QWidget* parent);
    ~AIInkRevealOverlay() override;

    void setReveal(const std::optional<AIInkReveal>& reveal);
    /// The card of the current reveal; null when none.
    [[nodiscard]] AIInkRevealView* card() const { return m_card; }
    /// The card on its way out; null when none.
    [[nodiscard]] AIInkRevealView* leavingCard() const { return m_leaving; }
    [[nodiscard]] const std::optional<AIInkReveal>& reveal() const { return m_reveal; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCards();
    void placeCard(AIInkRevealView* card, double presence);
    void departureMoved();

    Clock& m_clock;
    std::optional<AIInkReveal> m_reveal;
    QPointer<AIInkRevealView> m_card;
    /// 0 … 1: how far the current card has come in.
    AnimatedValue* m_arrival = nullptr;
    /// A card on its way out.
    QPointer<AIInkRevealView> m_leaving;
    /// 1 … 0: how far the leaving card still is in.
    AnimatedValue* m_departure = nullptr;
};

} // namespace pinwharf
