#pragma once

#include "ui/editor/RichTextFormatAction.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace pinwharf {

/// One icon of the format bar: its symbol drawn 14 points high in a square of the bar's button size, the
/// whole square clickable, no bezel; dimmed while pressed or disabled. Never takes keyboard focus, so a
/// click leaves the caret in the editor.
class FormatBarButton : public QAbstractButton {
    Q_OBJECT
public:
    FormatBarButton(QString symbol, QString label, int side, QWidget* parent = nullptr);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_side;
};

/// The paragraph-style menu: a borderless button without a menu arrow.
class FormatBarMenuButton : public QToolButton {
    Q_OBJECT
public:
    FormatBarMenuButton(QString symbol, QString label, int side, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_side;
};

/// The row of formatting controls above the note editor: a palette of commands, each handing exactly one
/// `RichTextFormatAction` to `onFormat`. It knows nothing of the text or the selection, carries no
/// keyboard shortcuts, and follows the enabled state of its parent (the pane disables it in preview).
class RichTextControlBar : public QWidget {
    Q_OBJECT
public:
    struct Control {
        enum class Kind { menu, button, divider };
        Kind kind = Kind::button;
        /// The symbol name; empty for a divider.
        QString symbol;
        /// Label, hover help and accessibility label (a lookup key).
        QString label;
        /// The action of a button; none for the menu and dividers.
        std::optional<RichTextFormatAction> action;
    };
    struct MenuItem {
        QString label;
        RichTextFormatAction action;
    };
    /// The controls, left to right: the paragraph-style menu, smaller, larger | bold, italic, underline |
    /// bullets, numbers, checklist.
    [[nodiscard]] static const std::vector<Control>& controls();
    /// "标题" → title, "正文" → body, "引用" → quote.
    [[nodiscard]] static const std::vector<MenuItem>& paragraphStyleItems();

    static constexpr int kSpacing = 4;
    static constexpr int kPadding = 2;
    static constexpr int kDividerHeight = 22;
    static constexpr double kIconPointSize = 14;

    /// `buttonSize` is the edge of every control's square, already scaled to the text size.
    RichTextControlBar(std::function<void(RichTextFormatAction)> onFormat, int buttonSize, QWidget* parent = nullptr);

    [[nodiscard]] int buttonSize() const { return m_buttonSize; }
    /// The button that emits `action`; null for menu items and actions the bar does not offer.
    [[nodiscard]] FormatBarButton* button(RichTextFormatAction action) const;
    [[nodiscard]] FormatBarMenuButton* paragraphStyleButton() const { return m_menuButton; }
    [[nodiscard]] QMenu* paragraphStyleMenu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::function<void(RichTextFormatAction)> m_onFormat;
    int m_buttonSize;
    FormatBarMenuButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    std::vector<std::pair<RichTextFormatAction, FormatBarButton*>> m_buttons;
};

} // namespace pinwharf
