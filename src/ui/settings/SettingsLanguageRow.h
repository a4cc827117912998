#pragma once

#include <QtWidgets/QWidget>

class QComboBox;

namespace pinwharf {

class SettingBinding;
class SettingsRowLabel;
class UserDefaults;

/// "应用语言": the row label and a menu of "跟随系统" and the five languages, each named in its own script.
/// Shows the stored "Pinwharf.appLanguage" (a value that matches no option selects none) and stores the
/// raw value of a choice at once.
class SettingsLanguageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;

    explicit SettingsLanguageRow(UserDefaults& defaults, QWidget* parent = nullptr);
    [[nodiscard]] QComboBox* picker() const { return m_picker; }
    [[nodiscard]] SettingsRowLabel* label() const { return m_label; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showStoredValue();

    SettingBinding* m_binding = nullptr;
    SettingsRowLabel* m_label = nullptr;
    QComboBox* m_picker = nullptr;
};

} // namespace pinwharf
