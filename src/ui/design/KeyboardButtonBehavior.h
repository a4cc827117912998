#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>

#include <functional>

class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

namespace pinwharf {

/// The keys that open the menu of the focused control: the menu key, or Shift+F10.
[[nodiscard]] bool isContextMenuKey(const QKeyEvent& event);
/// The keys that press the focused button: Return, Enter or Space, without Ctrl, Alt or Meta.
[[nodiscard]] bool isActivationKey(const QKeyEvent& event);
/// The ring around a control that has the focus from the keyboard, inside `rect`.
void paintKeyboardFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

/// Makes a drawn row usable as a button from the keyboard: Tab reaches it, Return, Enter or Space run
/// `activate`, and the menu key or Shift+F10 run `openMenu` (when given) with the point under the row's
/// leading corner where the menu goes. The row paints `paintKeyboardFocusRing` while `showsFocusRing`.
/// Assistive technologies see the row as a button whose press action runs `activate`.
class KeyboardButtonBehavior : public QObject {
public:
    KeyboardButtonBehavior(QWidget& target, std::function<void()> activate,
                           std::function<void(const QPoint& globalPosition)> openMenu = {});

    /// How the press action is read out: a text key, looked up when read.
    void setActionName(const QString& key);
    /// The row has the focus, and it came from the keyboard.
    [[nodiscard]] bool showsFocusRing() const { return m_keyboardFocus; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_target;
    std::function<void()> m_activate;
    std::function<void(const QPoint&)> m_openMenu;
    bool m_keyboardFocus = false;
};

} // namespace pinwharf
