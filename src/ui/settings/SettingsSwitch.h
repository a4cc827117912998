#pragma once

#include <QtWidgets/QAbstractButton>

class QVariantAnimation;

namespace pinwharf {

class UserDefaults;
class SettingsRowLabel;

/// The on/off switch of the settings pages: a painted capsule with a knob, a checkable button (so Space
/// toggles it and assistive technologies announce it with its name and state).
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize{36, 20};

    explicit SettingsSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return kSize; }
    [[nodiscard]] QSize minimumSizeHint() const override { return kSize; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);
    QVariantAnimation* m_animation = nullptr;
    qreal m_position = 0; // 0 off … 1 on
    bool m_keyboardFocus = false;
};

/// A switch row: its label, a flexible space of at least 12, the switch. The switch is named after the
/// label's title (and follows it when the language changes).
class SettingsSwitchRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumGap = 12;

    /// Takes ownership of `label`.
    explicit SettingsSwitchRow(SettingsRowLabel* label, QWidget* parent = nullptr);
    [[nodiscard]] SettingsRowLabel* label() const { return m_label; }
    [[nodiscard]] SettingsSwitch* toggle() const { return m_switch; }

private:
    SettingsRowLabel* m_label = nullptr;
    SettingsSwitch* m_switch = nullptr;
};

/// Shows the Boolean setting `key` (with the key table's default) in `toggle`, follows its changes from
/// anywhere, and stores the user's clicks.
void bindSwitchToSetting(SettingsSwitch& toggle, UserDefaults& defaults, const QString& key);

} // namespace pinwharf
