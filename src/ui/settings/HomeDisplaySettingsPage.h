#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QPushButton;

namespace pinwharf {

class HomeWeatherService;
class SettingsSecondaryText;
class SettingsSwitchRow;
class SettingsView;

/// "首页显示": the weather switch with its hint (the location settings while access is refused, else the
/// weather's error), and the five home modules' switches, each bound to its setting.
class HomeDisplaySettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit HomeDisplaySettingsPage(SettingsView& view, QWidget* parent = nullptr);

    [[nodiscard]] SettingsSwitchRow* weatherRow() const { return m_weather; }
    [[nodiscard]] QPushButton* locationSettingsButton() const { return m_locationButton; }
    [[nodiscard]] SettingsSecondaryText* weatherErrorText() const { return m_error; }
    /// In order: reminders, random review, yesterday's echo, follow-up, collections.
    [[nodiscard]] const QList<SettingsSwitchRow*>& moduleRows() const { return m_modules; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    SettingsView& m_view;
    QPointer<HomeWeatherService> m_weatherService;
    SettingsSwitchRow* m_weather = nullptr;
    QWidget* m_locationRow = nullptr;
    QPushButton* m_locationButton = nullptr;
    SettingsSecondaryText* m_error = nullptr;
    QList<SettingsSwitchRow*> m_modules;
};

} // namespace pinwharf
