#pragma once

#include "app/StatusToastCenter.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>

class QPushButton;
class QVariantAnimation;

namespace pinwharf {

/// The capsule of one toast: the message (at most two lines; a click dismisses) and, when the toast has
/// one, an "撤销" button that first dismisses and then runs the undo. The widget includes room around the
/// capsule for its shadow (`shadowMargins`).
class StatusToastLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxWidth = 320;
    static constexpr qreal kCornerRadius = 22;
    static constexpr qreal kHorizontalPadding = 18;
    static constexpr qreal kVerticalPadding = 12;
    static constexpr qreal kSpacing = 12;
    static constexpr int kMaxLines = 2;

    StatusToastLabel(StatusToastCenter::Toast toast, std::function<void()> dismiss, QWidget* parent = nullptr);

    [[nodiscard]] const StatusToastCenter::Toast& toast() const { return m_toast; }
    /// Lays the capsule out for at most `maxCapsuleWidth` and resizes the widget to fit.
    void layoutFor(qreal maxCapsuleWidth);
    [[nodiscard]] QRectF capsuleRect() const;
    [[nodiscard]] static QMargins shadowMargins();
    /// The widest a capsule may be with `room` across for it.
    [[nodiscard]] static qreal capsuleMaxWidth(qreal room);
    /// The height of a capsule whose text is `textHeight` high, with or without the undo button.
    [[nodiscard]] static qreal capsuleHeight(qreal textHeight, bool withUndo);
    [[nodiscard]] QStringList displayedLines() const { return m_lines; }
    [[nodiscard]] QPushButton* undoButton() const { return m_undo; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StatusToastCenter::Toast m_toast;
    std::function<void()> m_dismiss;
    QPushButton* m_undo = nullptr;
    QStringList m_lines;
    QRectF m_textRect;
    QSizeF m_capsuleSize;
};

/// Shows the toast center's toast as a capsule at the bottom centre of `host`, `bottomPadding` above its
/// bottom edge and at least 24 from the sides. A new toast id gives a new capsule: the old one leaves while
/// the new one enters (fade, scale from 0.92 at the bottom centre, move in from the bottom edge). With several
/// windows on one center, a toast shows in one of them only (`hostFor`).
class StatusToastOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kOuterHorizontalPadding = 24;

    StatusToastOverlay(StatusToastCenter& center, qreal bottomPadding, QWidget* host);

    /// The capsule on screen (null when none).
    [[nodiscard]] StatusToastLabel* currentLabel() const { return m_current; }
    /// The capsule's rectangle in host coordinates (empty when none).
    [[nodiscard]] QRect capsuleGeometryInHost() const;
    /// Ends running transitions at once (for pictures and tests).
    void finishTransitions();
    /// The overlay of `center` that shows a toast arriving now: the one in the active window (or in the window
    /// that a sheet or dialog in front belongs to), else the first one made; null without any.
    [[nodiscard]] static StatusToastOverlay* hostFor(const StatusToastCenter& center);
    /// The overlay that draws the toasts of `window`; null without one.
    [[nodiscard]] static StatusToastOverlay* inWindow(const QWidget* window);
    /// Where a capsule of two lines stands, in global coordinates: what else floats at the bottom of the window
    /// keeps clear of it.
    [[nodiscard]] QRect reservedArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Transition {
        QPixmap snapshot;
        QRect geometryInHost; // of the label widget at rest
        bool entering;
        qreal progress = 0;
        QPointer<StatusToastLabel> label;
    };

    void sync();
    void relayout();
    [[nodiscard]] QRect restingGeometry(const StatusToastLabel* label) const;
    void startTransition(StatusToastLabel* label, bool entering);
    void onAnimationStep(qreal value);

    StatusToastCenter& m_center;
    qreal m_bottomPadding;
    QPointer<QWidget> m_host;
    QPointer<StatusToastLabel> m_current;
    QUuid m_currentID;
    /// The toast whose place was decided last, and whether it shows here.
    QUuid m_decidedID;
    bool m_isHost = false;
    QList<Transition> m_transitions;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace pinwharf
