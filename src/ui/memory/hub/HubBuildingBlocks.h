#pragma once

#include "model/PersonalMemory.h"
#include "platform/Clock.h"
#include "ui/memory/hub/AgentContextUsage.h"

#include <QtCore/QList>
#include <QtGui/QRgb>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;

namespace pinwharf {

class AnimatedValue;
class KeyboardButtonBehavior;
struct SchemeColors;

/// A hub section's heading: the title, an optional subtitle (wrapped onto further lines when it does not fit)
/// and an optional text button at the trailing end in the accent colour, which keeps its full text.
class ContextSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit ContextSectionHeader(const QString& titleKey, std::optional<QString> subtitleKey = std::nullopt,
                                  std::optional<QString> trailingKey = std::nullopt, QWidget* parent = nullptr);
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
    /// Null without a trailing button.
    [[nodiscard]] QPushButton* trailingButton() const { return m_trailing; }

Q_SIGNALS:
    void trailingClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_trailing = nullptr;
};

/// The rounded panel behind a hub section's content. Regular: 20/18 padding, as tall as its content.
/// Compact: 16/14 padding, takes the height it is offered.
class ContextPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 18;
    explicit ContextPanel(bool compact, QWidget* parent = nullptr);
    [[nodiscard]] bool isCompact() const { return m_compact; }
    [[nodiscard]] QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLook(QPainter& p, bool dark, const SchemeColors& colors) const;

    bool m_compact;
    QVBoxLayout* m_layout = nullptr;
    /// The panel's look as last drawn, kept while its size and colours stay: the frames of the motions inside
    /// it repaint it often, and its large translucent fills are slow to draw anew.
    QPixmap m_look;
    QList<QRgb> m_lookColors;
};

/// The hub's capsule action button ("复制给新 Agent"): accent text on a material capsule, 0.72 opacity while
/// pressed.
class ContextActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kPressedOpacity = 0.72;
    ContextActionButton(const QString& titleKey, const QString& symbol = {}, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] qreal currentOpacity() const { return isDown() ? kPressedOpacity : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

/// An agent's coloured tile with its initial.
class AgentBadge : public QWidget {
    Q_OBJECT
public:
    AgentBadge(AgentIdentity identity, int size, QWidget* parent = nullptr);
    [[nodiscard]] const AgentIdentity& identity() const { return m_identity; }
    [[nodiscard]] QSize sizeHint() const override { return {m_size, m_size}; }
    /// Draws a badge; the usage rows paint it without a widget.
    static void paint(QPainter& painter, const QRectF& rect, const AgentIdentity& identity, ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentIdentity m_identity;
    int m_size;
};

/// One personal memory: the statement (three lines at most), its source, and a hover fill. The widget includes
/// the fill's 8-px overhang on both sides: place it `kHoverOverhang` beyond the column on each side so the text
/// starts at the column's edge. A click opens it; the context menu offers "查看依据" and "删除" (which only asks).
/// From the keyboard: Tab reaches it, Return or Space opens it, the menu key or Shift+F10 shows the menu.
class MemoryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoverOverhang = 8;
    /// The hover fill moves on `clock` (default the shared one).
    MemoryRow(const PersonalMemoryItem& memory, const QString& sourceText, const QString& sourceSymbol,
              QWidget* parent = nullptr, Clock* clock = nullptr);
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    /// The hover fill's share: 0 … 1, animated.
    [[nodiscard]] double hoverAmount() const;
    [[nodiscard]] QLabel* statementLabel() const { return m_statement; }
    /// The context menu as the row shows it (for tests and the keyboard menu key).
    [[nodiscard]] QMenu* makeContextMenu();

Q_SIGNALS:
    void openRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* m_statement = nullptr;
    QLabel* m_sourceIcon = nullptr;
    QLabel* m_source = nullptr;
    QString m_sourceSymbol;
    bool m_hovering = false;
    AnimatedValue* m_hover;
    KeyboardButtonBehavior* m_keyboard = nullptr;
};

} // namespace pinwharf
