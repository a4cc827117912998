#pragma once

#include "model/ClipboardHistoryItem.h"
#include "platform/Clock.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QMenu;
class QPainter;
class QToolButton;
class QVariantAnimation;

namespace pinwharf {

class ClipboardImageThumbnail;
class AnimatedValue;
class FadeMotion;
class ScaleEffect;

/// The symbol of a file item by its lower-cased content type; the first matching rule wins.
[[nodiscard]] QString fileSymbolName(const ClipboardHistoryItem& item);

/// Symbol, tint and looked-up label of an item's kind.
struct ClipboardKindLook {
    QString symbol;
    QColor tint;
    QString label;
};
[[nodiscard]] ClipboardKindLook clipboardKindLook(const ClipboardHistoryItem& item, const QWidget* widget);

/// One station item as a card of fixed height: the content preview, a footer with kind, name and age, hover
/// buttons (copy, delete), a selection badge in selection mode, a context menu and the clicks. The card keeps
/// only its own hover and copy-confirmation state and reports everything else through its actions.
class ClipboardItemCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onToggleSelection;
        std::function<void()> onPreview;
        std::function<void()> onCopy;
        std::function<void()> onDelete;
    };

    static constexpr int kHeight = 176;
    static constexpr int kFooterHeight = 34;
    static constexpr qreal kCornerRadius = 16;
    static constexpr qreal kThumbnailSide = 320;
    /// How long the copy check mark stays after the last copy.
    static constexpr double kCopyConfirmationSeconds = 1.2;

    ClipboardItemCard(ClipboardHistoryItem item, Actions actions, Clock& clock = Clock::shared(),
                      QWidget* parent = nullptr);
    ~ClipboardItemCard() override;

    void setItem(const ClipboardHistoryItem& item);
    [[nodiscard]] const ClipboardHistoryItem& item() const { return m_item; }
    void setSelecting(bool selecting);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelecting() const { return m_selecting; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    /// Cards drag their item out of the app only while this is on (the page turns it off in selection mode).
    void setDragEnabled(bool on) { m_dragEnabled = on; }
    [[nodiscard]] bool isDragEnabled() const { return m_dragEnabled; }

    void setHovering(bool hovering);
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    /// Copies through the page and shows the check mark until 1.2 s after the last copy.
    void copyWithFeedback();
    [[nodiscard]] bool didCopy() const { return m_didCopy; }
    /// 0 just swapped … 1 settled: the copy symbol's swap with the check mark and back, and the selection
    /// badge's swap between "circle" and "checkmark.circle.fill".
    [[nodiscard]] double copySymbolSwap() const;
    [[nodiscard]] double badgeSymbolSwap() const;
    /// The hover lift: 1.01 while hovered, 1 in selection mode or with reduce motion (animated).
    static constexpr qreal kHoverScale = 1.01;
    [[nodiscard]] qreal currentScale() const;
    /// The entrance of a card added to the list: from 0.97 about the centre and transparent, to full size.
    static constexpr qreal kEntranceScale = 0.97;
    void playEntrance();
    [[nodiscard]] qreal currentOpacity() const { return m_entrance; }
    /// 0 … 1, the hover buttons fading in and out with the hover.
    [[nodiscard]] qreal actionBarOpacity() const;

    /// The menu the card shows on a right click (the caller owns it).
    [[nodiscard]] QMenu* makeContextMenu(QWidget* parent = nullptr);

    // What the card draws, for the views that test it.
    [[nodiscard]] QStringList previewTextLines() const;
    [[nodiscard]] QString fileTitle() const;
    /// "· " and the name elided in the middle to `width`, for named images; empty otherwise.
    [[nodiscard]] QString footerNameText(qreal width) const;
    [[nodiscard]] QString ageText() const;
    [[nodiscard]] QToolButton* copyButton() const { return m_copyButton; }
    [[nodiscard]] QToolButton* deleteButton() const { return m_deleteButton; }
    [[nodiscard]] QWidget* actionBar() const { return m_actionBar; }
    [[nodiscard]] ClipboardImageThumbnail* thumbnail() const { return m_thumbnail; }
    /// The card's fill for its current scheme.
    [[nodiscard]] QColor fillColor() const;
    /// The border and, in selection mode, the badge; drawn above the content.
    void paintOverlay(QPainter& p) const;

Q_SIGNALS:
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildContent();
    void updateOverlay();
    void updateCopyIcon();
    void swapCopySymbol();
    void placeThumbnail();
    void paintTextPreview(QPainter& p, const QRectF& area) const;
    void paintFilePreview(QPainter& p, const QRectF& area) const;
    void paintFooter(QPainter& p, const QRectF& footer) const;
    void paintBadge(QPainter& p) const;
    void animateHover();

    ClipboardHistoryItem m_item;
    Actions m_actions;
    Clock& m_clock;
    bool m_selecting = false;
    bool m_selected = false;
    bool m_dragEnabled = true;
    bool m_hovering = false;
    bool m_didCopy = false;
    TimerHandle m_copyReset;
    QPoint m_pressPosition;
    bool m_pressed = false;
    ClipboardImageThumbnail* m_thumbnail = nullptr;
    QWidget* m_overlay = nullptr;
    QWidget* m_actionBar = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    ScaleEffect* m_scaleEffect = nullptr;
    QVariantAnimation* m_hoverAnimation = nullptr;
    qreal m_hoverProgress = 0;
    QVariantAnimation* m_entranceAnimation = nullptr;
    qreal m_entrance = 1;
    std::unique_ptr<FadeMotion> m_actionBarFade;
    std::unique_ptr<AnimatedValue> m_copySwap;
    std::unique_ptr<AnimatedValue> m_badgeSwap;
};

} // namespace pinwharf
