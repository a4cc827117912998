#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

class SettingBinding;
class SettingsFormSection;
class SettingsRowLabel;
class SettingsSecondaryText;
class SettingsView;
class UserDefaults;
class WharfPillSegmentedControl;

/// "外观": the row label and the segmented choice of "自动", "浅色" and "深色", tagged with the raw values.
/// Shows the stored "Pinwharf.appearance" (a value of no option selects none); a choice stores its raw value at
/// once, and the windows follow the setting.
class SettingsAppearanceRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;

    explicit SettingsAppearanceRow(UserDefaults& defaults, QWidget* parent = nullptr);
    [[nodiscard]] WharfPillSegmentedControl* picker() const { return m_picker; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    SettingBinding* m_binding = nullptr;
    WharfPillSegmentedControl* m_picker = nullptr;
};

/// A navigation row's content with a trailing status: the row label, at least 12 of space, the summary in the
/// secondary colour. `summary` is asked again at `refresh()` and at every language change.
class SettingsSummaryRowContent : public QWidget {
    Q_OBJECT
public:
    SettingsSummaryRowContent(const QString& symbolName, const QString& titleKey, std::function<QString()> summary,
                              QWidget* parent = nullptr);
    void refresh();
    [[nodiscard]] SettingsSecondaryText* summaryLabel() const { return m_summary; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::function<QString()> m_text;
    SettingsSecondaryText* m_summary = nullptr;
};

/// The rows of the "个性化" and "常用功能" places: appearance, quick capture (with the shortcut summary) and
/// notifications (with the permission summary). Each summary is recomputed whenever a setting, the app model or
/// the language changes.
void addSettingsAppearanceRow(SettingsView& view, SettingsFormSection& section);
void addSettingsQuickCaptureRow(SettingsView& view, SettingsFormSection& section);
void addSettingsNotificationsRow(SettingsView& view, SettingsFormSection& section);

/// Reads the notification permission into the view's app model (nothing without one). The result is stored
/// even when the view has gone meanwhile.
void refreshNotificationPermission(SettingsView& view);

/// Registers the general rows, the home display, quick-capture and notification pages, the profile row and the
/// root page's permission refresh.
void registerGeneralSettingsPages();

} // namespace pinwharf
