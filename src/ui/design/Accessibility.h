#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/qnamespace.h>
#include <QtGui/QAccessible>

#include <functional>

class QWidget;

namespace pinwharf {

/// Marks `widget` as a heading for assistive technologies; it is announced by its accessible name, which
/// the caller keeps equal to its text.
void markAsHeading(QWidget* widget);
[[nodiscard]] bool isMarkedAsHeading(const QWidget* widget);

/// Keeps `widget` (a decoration, or a label that the control beside it already announces) out of what
/// assistive technologies read: its interface reports itself invisible.
void hideFromAccessibility(QWidget* widget);

/// Announces `widget` (a drawn row that a click or the keyboard opens) to assistive technologies as a button whose
/// press action runs `press`; `actionKey`, when given, is how the action is read out (a text key, looked up when
/// read, so it follows a language switch). The name stays the widget's accessible name.
void markAsButton(QWidget* widget, std::function<void()> press, QString actionKey = {});

/// An action a marked button offers besides its press (what its context menu offers). Its name, how it is read
/// out and its description are the two text keys looked up when read, so they follow a language switch.
struct AccessibleAction {
    QString key;
    QString descriptionKey;
    std::function<void()> run;
};
/// Replaces the further actions of `widget`, which `markAsButton` marked.
void setAccessibleActions(QWidget* widget, QList<AccessibleAction> actions);

/// A drawn part of a widget (a chip painted among others) that assistive technologies see as a button of its
/// own: named `name`, at `rect` in the widget's coordinates, with a press action that runs `press`. The widget's
/// own interface lists these as its children.
class AccessibleDrawnButton : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleDrawnButton(QWidget* owner, QString name, QRect rect, std::function<void()> press);

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Button; }
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] void* interface_cast(QAccessible::InterfaceType type) override;

    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

    /// Keeps the interface (it is registered once and reused) up to date with a new layout.
    void update(QString name, QRect rect, std::function<void()> press);

private:
    QPointer<QWidget> m_owner;
    QString m_name;
    QRect m_rect;
    std::function<void()> m_press;
};

/// Focus rings are drawn only for focus that came from the keyboard, not for a click or a window opening.
[[nodiscard]] constexpr bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace pinwharf
