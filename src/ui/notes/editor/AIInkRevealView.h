#pragma once

#include "platform/Clock.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace pinwharf {

class ClockAnimation;

/// The floating "AI 补充" card: the AI's text sweeps in from the leading edge while it sharpens from a blur
/// and darkens from faint to full, over 1.8 s the first time the card is shown (at once with reduce motion).
///
/// The widget is the card plus room for its shadow (`shadowMargins`); `cardRect` is the card itself.
class AIInkRevealView : public QWidget {
    Q_OBJECT
public:
    /// What the text looks like at progress p.
    struct InkEffects {
        double blurRadius = 0;
        double opacity = 1;
        /// Leading fraction of the text's width that shows.
        double maskFraction = 1;
        friend bool operator==(const InkEffects&, const InkEffects&) = default;
    };
    /// Blur (1 − p) × 5 (none with reduce motion), opacity 0.2 + 0.8 p, mask max(p, 0.01).
    /// p = 0.5 → {2.5, 0.6, 0.5}; p = 0 → {5, 0.2, 0.01}.
    [[nodiscard]] static InkEffects effects(double progress, bool reduceMotion);

    static constexpr double kRevealDuration = 1.8;
    static constexpr int kMaximumWidth = 460;
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 9;
    static constexpr int kMaximumLines = 6;
    static constexpr double kCornerRadius = 6;

    AIInkRevealView(QString text, bool reduceMotion, Clock& clock = Clock::shared(), QWidget* parent = nullptr);
    ~AIInkRevealView() override;

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] double revealProgress() const { return m_progress; }
    /// Sets p directly (clamped to 0…1); the reveal only ever moves p forward by itself.
    void setRevealProgress(double progress);
    /// Whether the reveal has been started (it runs once per card).
    [[nodiscard]] bool hasStartedReveal() const { return m_started; }

    /// The width the card takes when `available` points are free: at most 460.
    void setAvailableWidth(int available);
    /// Coming and going: the whole card is drawn at this opacity (whoever places it moves it).
    void setPresence(double presence);
    [[nodiscard]] double presence() const { return m_presence; }

    [[nodiscard]] static QMargins shadowMargins();
    [[nodiscard]] QRectF cardRect() const;
    /// The frame of the text (its laid-out lines), in widget coordinates.
    [[nodiscard]] QRectF textFrame() const;
    /// Lines shown (at most 6; the sixth ends in "…" when the text goes on).
    [[nodiscard]] QStringList visibleLines() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startReveal();
    void relayout();
    [[nodiscard]] QImage textLayer(qreal devicePixelRatio) const;

    QString m_text;
    bool m_reduceMotion = false;
    Clock& m_clock;
    ClockAnimation* m_animation = nullptr;
    double m_progress = 0;
    double m_presence = 1;
    bool m_started = false;
    int m_availableWidth = kMaximumWidth;

    // Layout, in card coordinates (the card's top-left is 0,0).
    QSizeF m_cardSize;
    QRectF m_labelRect;
    QRectF m_textRect;
    QStringList m_lines;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
};

} // namespace pinwharf
